#pragma once

// The window-free rules of the annotation document: which files it opens and how, how it names a
// save, how a save reaches the disk, and the geometry of a composition with a parent image.

#include "annotation/document/photo_doc_body.h"

#include <QRect>
#include <QSize>

#include <functional>
#include <string>

namespace kv {

class CAtomicTarget;

// ".pvn" in any case.
bool IsPvnFile(const std::string& path);
// ANN*.TXT (any case) inside a folder of the same name (any case): a camera's description.
bool IsCameraAnnotationFile(const std::string& path);
// The annotation template's confidence for a path: 4 for documents and the images it opens
// natively, 3 for anything else.
int MatchAnoDocType(const std::string& path);

// A document's title taken from a file: the name without extension, with every character CP932
// cannot hold replaced by "?" (the document must stay saveable), cut to 64 characters.
std::string DocTitleFromFile(const std::string& path);
// Text CP932 cannot hold, each such character replaced by "?".
std::string ToCp932Storable(const std::string& utf8);

// The name a save proposes before its dialog (see CAPhotoDoc::DoSave).
struct SaveProposal {
    std::string docPath;          // the document's path, empty when untitled
    std::string docTitle;         // the document's title
    std::string paneTitle;        // the title typed in the comment pane
    std::string sourceImagePath;  // the image the document was made from
    bool replace = true;
};
std::string ProposeSaveName(const SaveProposal& p);

// Stores the body and writes it through a temporary file renamed over `path` only when complete:
// a failed save leaves the old file as it was and nothing under a new name. False on failure, with
// the system's reason in Japanese in `error` (empty when the body itself did not store).
bool SavePhotoDocFile(const PhotoDocBody& body, const std::string& path, std::string* error);
// Tests inject a failing write here; an empty function restores the plain one.
using SaveWriteHook = std::function<bool(CAtomicTarget& target, const std::vector<uint8_t>& bytes)>;
void SetSaveWriteHook(SaveWriteHook hook);

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Where the main image and the parent image go in a composition, and how the areas follow.
struct CompositionLayout {
    QSize total;
    QRect mainRect;
    QRect parentRect;
    int scaleFrom = 1;  // areas are scaled by scaleTo / scaleFrom
    int scaleTo = 1;
};
CompositionLayout ComputeComposition(QSize main, QSize parent);

}  // namespace kv
