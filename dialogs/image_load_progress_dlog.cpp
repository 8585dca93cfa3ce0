/*
 * Loads an image file on a worker while the dialog shows progress. The constructor reads the
 * file's colour information, OnInitDialog hands the importer its settings and callback, and Work
 * loads the pixels and then matches their colours if that is still to be done. Progress comes back
 * through LoadProgressProc, which updates the widgets on the UI thread and answers with the cancel
 * flag. Work leaves its outcome in result_ and importerStatus_, from which DoModal and
 * FailureMessageId draw their answers.
 */
#include "dialogs/image_load_progress_dlog.h"

#include <QProgressBar>

#include <algorithm>

#include "base/path_helpers.h"
#include "camproc/byte_stream.h"
#include "image/raw_image.h"
#include "imageio/image_importer.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
#include "resources/string_table.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/ui_thread.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrOpening = 6127;  // "画像 \"%s\" を開いています..."
// Stands in when the opening text cannot be loaded.
constexpr int kStrProcessing = 6143;
// Shown while the colours are matched after the load.
constexpr int kStrProcessingData = 6250;

}  // namespace

// matcher_ is given the address of engine_, so engine_ must stay declared before it in the class:
// it is then built first and destroyed last.
CImageLoadProgressDlog::CImageLoadProgressDlog(QWidget* parent, int templateId,
                                               const std::string& installFolder, bool colorMatch,
                                               bool optionFlag, const std::string& path, kv::CRawImage& image,
                                               int passValue, bool fullLoad, bool cancellable)
    : CProgressDlog(templateId, &CImageLoadProgressDlog::WorkProc, parent),
      path_(path),
      image_(image),
      colorMatch_(colorMatch),
      optionFlag_(optionFlag),
      passValue_(passValue),
      fullLoad_(fullLoad),
      cancellable_(cancellable),
      importer_(std::make_unique<kv::CImageImporter>(
          kv::JoinPath(kv::JoinPath(installFolder, "Importer"), "*.ipl")))
#if defined(KV_WITH_COLOR_MATCHING)
      ,
      matcher_(&engine_)
#endif
{
    // The file's colour information; a file that cannot be read loads as one without any.
    fileKind_ = ExifFileKindOf(path_);
    FileByteStream stream;
    if (stream.Open(path_, FileByteStream::kRead)) {
        CExifTags tags;
        // Zero means success here, unlike the bool of the stream's Open.
        if (tags.Open(&stream, fileKind_) == 0) {
            cameraModel_ = GetCameraModelText(tags);
            embeddedProfile_.FromExif(tags);
        }
    }
}

CImageLoadProgressDlog::~CImageLoadProgressDlog() {
    // The importer's callback is process-wide: it must not outlive the dialog it points at.
    kv::CImageImporter::SetProgressCallback(nullptr, nullptr);
}

bool CImageLoadProgressDlog::OnInitDialog() {
    CProgressDlog::OnInitDialog();
    QPalette palette = ProgressBar()->palette();
    palette.setColor(QPalette::Base, GetThemeSysColor(COLOR_MENU));
    ProgressBar()->setPalette(palette);

    kv::CImageImporter::SetProgressCallback(&CImageLoadProgressDlog::LoadProgressProc, this);
    importer_->SetPassValue(passValue_);
    importer_->SetOptionFlag(optionFlag_);
#if defined(KV_WITH_COLOR_MATCHING)
    // The plug-ins that match colours themselves learn the spaces whether or not the caller asked
    // for matching.
    matcher_.BuildInputSpecs(embeddedProfile_, fileKind_, cameraModel_, inputSource_, inputTarget_);
    // Only receives an output that BuildDisplaySpecs insists on; the importer is given monitor_
    // alone.
    ColorSpaceSpec displaySource;
    matcher_.BuildDisplaySpecs(embeddedProfile_, displaySource, monitor_);
    // Members rather than locals, because the blocks below hold pointers into these strings.
    // Assigning to them again would leave those pointers stale.
    sourcePath_ = inputSource_.GetPath();
    targetPath_ = inputTarget_.GetPath();
    monitorPath_ = monitor_.GetPath();
    const ImportColorSource source{static_cast<int16_t>(MapColorSpaceToProfileId(inputSource_.GetCode())),
                                   {0, 0},
                                   sourcePath_.empty() ? nullptr : sourcePath_.c_str(),
                                   inputSource_.GetProfile().Data(),
                                   inputSource_.GetProfile().Length()};
    const ImportColorTarget working{static_cast<int16_t>(MapColorSpaceToProfileId(inputTarget_.GetCode())),
                                    {0, 0},
                                    targetPath_.empty() ? nullptr : targetPath_.c_str()};
    const ImportColorTarget monitor{static_cast<int16_t>(MapColorSpaceToProfileId(monitor_.GetCode())),
                                    {0, 0},
                                    monitorPath_.empty() ? nullptr : monitorPath_.c_str()};
    // Source and working space go together, both or neither, by the input switch; the monitor
    // depends on the display switch alone.
    importer_->SetColorMatchParams(matcher_.IsInputMatchingOn() ? &source : nullptr,
                                   matcher_.IsInputMatchingOn() ? &working : nullptr,
                                   matcher_.IsDisplayMatchingOn() ? &monitor : nullptr);
#endif
    importer_->SetFullLoad(fullLoad_);

    const std::string text = LoadResString(kStrOpening);
    if (text.empty()) {
        SetStatusTextId(kStrProcessing);
    } else {
        std::string name;
        kv::GetFileTitlePart(path_, name, true);
        QString status = QString::fromStdString(text);
        // A plain text replacement, not printf formatting, so a percent sign in the file name is
        // shown as it is.
        status.replace(QStringLiteral("%s"), QString::fromStdString(name));
        SetStatusText(status);
    }
    CancelButton()->setVisible(cancellable_);
    CancelButton()->setEnabled(cancellable_);
    return true;
}

int CImageLoadProgressDlog::DoModal() {
    // The base class's return value is dropped: a load that completes in spite of a late Cancel
    // still gives IDOK.
    CProgressDlog::DoModal();
    return result_ ? IDOK : IDCANCEL;
}

unsigned CImageLoadProgressDlog::WorkProc(void* dialog) {
    static_cast<CImageLoadProgressDlog*>(dialog)->Work();
    return 0;
}

void CImageLoadProgressDlog::Work() {
#if defined(KV_WITH_COLOR_MATCHING)
    // The bar is split only when a second pass is expected after the load. The mode is set before
    // LoadRawImage, so the first report is already scaled for it.
    if (colorMatch_ && matcher_.IsInputMatchingOn() && !importer_->PluginDoesColorMatching(path_)) {
        // The engine reports too, so that the conversion moves the bar and Cancel stops it.
        matcher_.SetProgress(&CImageLoadProgressDlog::LoadProgressProc, this);
        matcher_.SetEngineProgress(&CImageLoadProgressDlog::LoadProgressProc, this);
        barMode_ = BarMode::FirstHalf;
    }
#endif
    result_ = importer_->LoadRawImage(path_, image_, nullptr, -1);
    if (result_ && importer_->LastLoadKind() != kv::kKindPlugin) {
        // No plug-in reads the file: the host leaves the image as it was, which is no load.
        result_ = false;
        importerStatus_ = kv::kImportFile;
    } else {
        importerStatus_ = importer_->GetLastStatus();
    }
#if defined(KV_WITH_COLOR_MATCHING)
    // Asks what the plug-in did during this load, whereas the test above asked beforehand what it
    // is able to do.
    if (colorMatch_ && result_ && !importer_->PluginDidColorMatching()) {
        SetStatusTextId(kStrProcessingData);
        barMode_ = BarMode::SecondHalf;
        // Only result_ is overwritten. A failure here leaves it false beside the loader's status
        // of 0, the pair FailureMessageIdFor reads as failed colour matching.
        result_ =
            matcher_.MatchInput(embeddedProfile_, image_.Type(), fileKind_, cameraModel_, image_.GetPixels(),
                                image_.Width(), image_.Height(), static_cast<int32_t>(image_.Stride()));
    }
#else
    (void)colorMatch_;
#endif
    // Comes last, since result_ and importerStatus_ must be final before the dialog learns that
    // the work is over.
    SetFinished();
}

int CImageLoadProgressDlog::LoadProgressProc(int current, int total, void* context) {
    auto* dlg = static_cast<CImageLoadProgressDlog*>(context);
    if (!dlg) {
        return 0;
    }
    // Read once, so that the range and the position below are worked out for the same mode.
    const BarMode mode = dlg->barMode_.load();
    int64_t upper = total;
    int64_t position = current;
    // A report of 40 out of 100 shows as 40 of 100 in Whole, 40 of 200 in FirstHalf and 140 of 200
    // in SecondHalf. The 64-bit values keep the doubling from overflowing; they return to int only
    // after FitToBar.
    if (mode != BarMode::Whole) {
        upper = 2 * int64_t(total);
        if (mode == BarMode::SecondHalf) {
            position += total;
        }
    }
    FitToBar(upper, position);
    // A report of 0 hides the bar, except in the second half, where 0 already stands for a
    // half-full bar.
    const bool show = current != 0 || mode == BarMode::SecondHalf;
    // Widgets belong to the UI thread. The numbers are captured by value, so the lambda does not
    // depend on this call's locals.
    RunOnUiThread([dlg, show, upper, position] {
        dlg->ProgressBar()->setVisible(show);
        dlg->ProgressBar()->setRange(0, static_cast<int>(upper));
        dlg->ProgressBar()->setValue(static_cast<int>(position));
        // After a cancel the next report enables the button again until the work stops.
        dlg->CancelButton()->setEnabled(dlg->cancellable_);
    });
    // Cancel reaches the importer and the colour engine through this value, so it takes hold at
    // their next report.
    return dlg->IsCancelled() ? 1 : 0;
}

int CImageLoadProgressDlog::FailureMessageId() const {
    return FailureMessageIdFor(result_, IsCancelled(), importerStatus_);
}

int CImageLoadProgressDlog::FailureMessageIdFor(bool succeeded, bool cancelled, int importerStatus) {
    // Cancel is tested before the status, because a cancelled load may also carry an error that
    // would otherwise bring up a failure message.
    if (succeeded || cancelled) {
        return 0;
    }
    // Success has already returned, so status 0 here can only mean that a later step failed. A
    // file no plug-in reads, marked kImportFile by Work, falls to the default.
    switch (importerStatus) {
        case 0:
            return kStrColorMatchingFailed;  // the file loaded; its colour matching failed
        case 7:
            return 0;
        case kv::kImportMemory:
            return kStrLoadOutOfMemory;
        default:
            return kStrLoadFailed;
    }
}
