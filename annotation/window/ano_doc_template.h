#pragma once

// The annotation window's single-document template: one document and one frame reused for every
// file, opened either in place of the current document or into it (as a parent image).

#include "annotation/window/ano_main_frame.h"
#include "annotation/window/aphoto_doc.h"
#include "annotation/window/aphoto_view.h"
#include "platform/framework/doc_template.h"

#include <QString>

class CViewerDocTemplate;

class CAnoDocTemplate : public fw::DocTemplate {
public:
    CAnoDocTemplate(unsigned pathListFormat, bool openReadOnly);

    void SetViewerTemplate(CViewerDocTemplate* viewer) { viewerTemplate_ = viewer; }
    CViewerDocTemplate* ViewerTemplate() const { return viewerTemplate_; }
    CAnoMainFrame* CurrentFrame() const { return static_cast<CAnoMainFrame*>(GetFrame()); }
    unsigned PathListFormat() const { return pathListFormat_; }
    // Handed to the document's checked open; 0 except during one open of the application's.
    int32_t OpenOption() const { return openOption_; }
    void SetOpenOption(int32_t option) { openOption_ = option; }

    // 4 for ".pvn" and the images ".jpg", ".jpeg", ".jpe", ".bmp", ".tif", ".tiff"; else 3.
    bool MatchesPath(const QString& path) const override;
    fw::Document* OpenDocumentFile(const QString& path, bool visible = true) override;
    // The open into the current document (an image becomes its parent image); null on failure.
    fw::Document* OpenIntoCurrentDocument(const QString& path, bool visible = true);
    fw::Document* OpenDocumentFileEx(const QString& path, bool visible, bool intoCurrent);
    fw::FrameWindow* CreateNewFrame(fw::Document* document, fw::FrameWindow* other) override;
    // "document - window", or the window title alone while the document has no title.
    QString FrameTitle(const fw::Document* document) const override;
    // True without a document; otherwise stores the frame's settings, activates it and asks the
    // save question.
    bool CanCloseCurrentDocument();
    // Whether `path` can be read, asked before a shown document is closed for it: a PVN document
    // whose body reads (one that ends early counts, its readable part is shown), any other file
    // that opens for reading.
    static bool CanReadFile(const QString& path);
    // Before a handed-over file replaces the shown document: one that cannot be read says so
    // ("ファイルの読み込みに失敗しました。") and the shown document stays; otherwise the save question,
    // as CanCloseCurrentDocument.
    bool CanReplaceCurrentDocumentWith(const QString& path);
    QString GetImportedAnnotationPath() const;
    void ClearImportedAnnotationPath();
    // The open filter of 314 and 165: the importers' types without movies (and documents for 165).
    static QString BuildOpenFilter(bool addParent);

protected:
    fw::Document* NewDocument() override { return new CAPhotoDoc; }
    fw::FrameWindow* NewFrame() override { return new CAnoMainFrame; }
    fw::View* NewView() override { return new CAPhotoView; }

private:
    unsigned pathListFormat_;
    bool openReadOnly_;
    int32_t openOption_ = 0;
    CViewerDocTemplate* viewerTemplate_ = nullptr;
};
