#pragma once

// The image-save front end: every place that writes an image file goes through it. It builds the
// metadata blocks that travel with the pixels, exports through an exporter plug-in on the worker of
// a progress dialog, writes the ".THM" thumbnail beside TIFF files, and keeps the old file safe:
// every save is written to a temporary "Exp" file in the target's folder and renamed over the target
// only once the export and its thumbnail are complete and the user did not cancel. On cancel or
// failure only the files the save made itself are removed.

#include <string>
#include <system_error>
#include <vector>

#include "imageio/image_exporter.h"
#include "ui/progress_dlog.h"

class CIccProfile;
class MemByteStream;
namespace kv {
class CRawImage;
}

// Messages of the save.
enum SaveMessageId : int {
    kStrDiskFull = 6046,
    kStrOutOfMemory = 6066,
    kStrUnexpectedError = 6071,
    kStrWriteFailed = 6131,
    kStrTwinNameClash = 6190,
    kStrCannotOverwrite = 6248,
};

// The progress dialog whose worker runs the export. One exists at a time; the exporter's progress
// callback finds it through Current().
class CImageSaveProgressDlog : public CProgressDlog {
    Q_OBJECT
public:
    // The three blocks (any may be null) stay the caller's; they are rewound here and their contents
    // handed to the exporter. `actualPath` is the file the exporter writes, `targetName` the path the
    // user asked for (shown in the status text). `index` of `total` counts the images of a batch.
    CImageSaveProgressDlog(QWidget* parent, kv::CRawImage& image, const std::string& exporterPattern,
                           const std::string& targetName, MemByteStream* exif, MemByteStream* profile,
                           MemByteStream* tags, const std::string& actualPath, int index, int total,
                           int statusTextId);
    ~CImageSaveProgressDlog() override;

    // Runs the dialog, then reports a failure the worker recorded. Returns the base result.
    int DoModal() override;
    // The same in two steps, so that the caller can remove what the failed save left first.
    int RunExport();
    void ReportFailure();

    // The message the worker recorded (0 for none).
    int ErrorMessageId() const { return errorId_; }

    static CImageSaveProgressDlog* Current();

protected:
    bool OnInitDialog() override;

private:
    static unsigned WorkProc(void* dialog);
    void Work();

    kv::CRawImage& image_;
    std::string targetName_;
    std::string actualPath_;
    kv::CImageExporter exporter_;
    std::string pattern_;
    int index_;
    int total_;
    int statusTextId_;
    MemByteStream* exif_;
    MemByteStream* profile_;
    MemByteStream* tags_;
    int errorId_ = 0;
    // A file error without a message of its own, reported in its own words after the dialog.
    std::string fileErrorText_;
};

// The exporter's progress callback: a fifth of the bar stands for the preparation already done.
// Returns the cancel flag of the current dialog (0 without one).
int SaveProgressProc(int current, int total, void* context);

namespace kv {

// What the user reads of a failed file call: our Japanese text for its system error, and for a
// failure of any other kind only that the file could not be written; never the exception's own
// (English) words.
std::string SaveErrorText(const std::system_error& e);

// The message for an error code of the exporter host; a plug-in's failure status shows as a full
// disk.
int MessageForExportError(int code);

// The Save filter of all exporter plug-ins of the installation.
std::string GetExporterFilter();
// Appends every exporter's display name and its first extension.
void GetExporterNamesAndExtensions(std::vector<std::string>& names, std::vector<std::string>& extensions);

// A TIFF file and a VRW file of one name would share their ".THM" companion, so neither is written
// beside the other. These show message 6190 and return true when the target's folder holds the
// twin (any letter case).
bool HasTiffTwinOfVrw(const std::string& vrwTarget);
bool HasVrwTwinOfTiff(const std::string& tiffTarget);
// False (after message 6190) when a source copied into `folder` would stand beside its twin.
bool CheckTwinNameClashes(const std::vector<std::string>& sources, const std::string& folder);

// "<folder>/<name>.THM" of an image path.
std::string GetThumbnailCompanionPath(const std::string& imagePath);
// Replaces the image's companion with the bytes (nothing without bytes); an existing companion keeps
// its name, whatever its letter case. Write failures are not reported.
void WriteThumbnailCompanion(const std::string& imagePath, const uint8_t* bytes, int64_t length);
// Writes a 160 x 120 JPEG thumbnail of the image as the companion; false when none was made.
bool CreateThumbnailCompanion(const CRawImage& image, const std::string& imagePath);
// Deletes the image's companion (any letter case); errors are ignored.
void DeleteThumbnailCompanion(const std::string& imagePath);

// Saves the image to `target` with the metadata of `source` (its Exif data in the form the target
// takes, its application data with `profile`, its text and resolution tags). `exifOption` goes to
// the Exif builder; `turned` says the pixels were turned after reading (the saved Orientation is
// then 1, else the source's). Returns 0 when saved, 1 when not (the message has been shown, unless
// the user cancelled). `replacedSource`, when given, tells whether the target was the source file
// itself.
int SaveImageWithMetadata(QWidget* parent, CRawImage& image, const CIccProfile& profile,
                          const std::string& source, const std::string& target, bool* replacedSource,
                          int index = 1, int total = 1, int exifOption = -1, int statusTextId = 0,
                          bool turned = false);
// The same with blocks the caller built (any may be null).
int SaveImageViaTempFile(QWidget* parent, CRawImage& image, MemByteStream* exif, MemByteStream* profile,
                         MemByteStream* tags, const std::string& source, const std::string& target,
                         bool* replacedSource, int index = 1, int total = 1, int statusTextId = 0);
// Runs the export dialog on `actualPath`, a file this save made for itself, and writes its companion
// for TIFF files. On cancel or failure the file and its companion are deleted, and so is
// `reservedPath` when given (another file of this save), before any message. 0 saved, 1 not.
int SaveImageWithProgress(QWidget* parent, CRawImage& image, const std::string& targetName,
                          MemByteStream* exif, MemByteStream* profile, MemByteStream* tags,
                          const std::string& actualPath, int index = 1, int total = 1, int statusTextId = 0,
                          const std::string& reservedPath = std::string());

}  // namespace kv
