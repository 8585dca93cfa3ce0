#pragma once

// The progress dialog through which the windows open an image file: its worker imports the file
// through the importer plug-ins into the caller's deep image and then, when the caller asks for it
// and the plug-in did not do it already, converts the pixels in place with input colour matching.
// The file's own colour information (kind, camera model, embedded profile) is read when the dialog
// is made. The dialog shows no message itself: FailureMessageId() tells the caller which one fits.

#include <atomic>
#include <memory>
#include <string>

#include "metadata/icc_profile.h"
#include "ui/progress_dlog.h"

#if defined(KV_WITH_COLOR_MATCHING)
#include "colormatch/color_matcher.h"
#include "colormatch/dsc_color_engine.h"
#endif

namespace kv {
class CImageImporter;
class CRawImage;
}  // namespace kv

// Messages after a load.
enum LoadMessageId : int {
    kStrLoadOutOfMemory = 6066,
    kStrLoadFailed = 6129,
    kStrColorMatchingFailed = 6256,
};

class CImageLoadProgressDlog : public CProgressDlog {
    Q_OBJECT
public:
    // `installFolder` holds the "Importer" folder. `colorMatch` asks for input colour matching;
    // `optionFlag` and `fullLoad` go to the importer host, `passValue` unchanged to the plug-in.
    // Without `cancellable` there is no Cancel button.
    CImageLoadProgressDlog(QWidget* parent, int templateId, const std::string& installFolder, bool colorMatch,
                           bool optionFlag, const std::string& path, kv::CRawImage& image, int passValue,
                           bool fullLoad, bool cancellable);
    ~CImageLoadProgressDlog() override;

    // IDOK when the load (and the colour matching asked for) succeeded, else IDCANCEL.
    int DoModal() override;

    bool Succeeded() const { return result_; }
    // The importer host's last status: 0, 7 (cancelled or busy) or a negative load error.
    int ImporterStatus() const { return importerStatus_; }
    // 0 JPEG, 1 TIFF, 2 VRW raw file, 3 other.
    int SourceFileKind() const { return fileKind_; }
    const std::string& CameraModel() const { return cameraModel_; }
    const CIccProfile& EmbeddedProfile() const { return embeddedProfile_; }

    // The message for the outcome: none after success or the user's cancel, 6256 when the file
    // loaded but its colour matching failed, none for a busy importer (status 7), 6066 when memory
    // ran out, 6129 for any other failure.
    int FailureMessageId() const;
    static int FailureMessageIdFor(bool succeeded, bool cancelled, int importerStatus);

    // The progress callback of the importer and the colour matcher; the context is the dialog.
    // Returns the cancel flag.
    static int LoadProgressProc(int current, int total, void* context);

protected:
    bool OnInitDialog() override;

private:
    enum class BarMode { Whole, FirstHalf, SecondHalf };

    static unsigned WorkProc(void* dialog);
    void Work();

    std::string path_;
    kv::CRawImage& image_;
    bool colorMatch_;
    bool optionFlag_;
    int passValue_;
    bool fullLoad_;
    bool cancellable_;
    bool result_ = false;
    int importerStatus_ = 0;
    int fileKind_ = 3;
    std::string cameraModel_;
    CIccProfile embeddedProfile_;
    std::unique_ptr<kv::CImageImporter> importer_;
#if defined(KV_WITH_COLOR_MATCHING)
    CDscColorEngine engine_;
    CColorMatcher matcher_;
    ColorSpaceSpec inputSource_;
    ColorSpaceSpec inputTarget_;
    ColorSpaceSpec monitor_;
    // The profile paths the importer's colour blocks point at.
    std::string sourcePath_;
    std::string targetPath_;
    std::string monitorPath_;
#endif
    // Read by the progress callback on the worker, set by the worker.
    std::atomic<BarMode> barMode_{BarMode::Whole};
};
