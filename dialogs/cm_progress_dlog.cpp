/*
 * Runs up to three colour-matching steps behind a progress bar and turns the engine's progress
 * reports into bar positions. WorkProc enters Work, which runs the input step first, then copies
 * the input image into the display and printer records and matches each copy; a failed step ends
 * the run. RunStep picks the pixels out of a record and hands them to the matcher. CMProgressProc
 * drives the bar and passes a cancel back to the engine.
 */
#include "dialogs/cm_progress_dlog.h"

#include <QProgressBar>

#include <algorithm>

#include "colormatch/color_matcher.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/ui_thread.h"
#include "ui/window_metrics.h"

namespace {

constexpr int kStrColorMatchingFailed = 6256;

}  // namespace

CCMProgressDlog::CCMProgressDlog(QWidget* parent, CColorMatcher& matcher, ColorMatchImage* input,
                                 ColorMatchImage* display, ColorMatchImage* printer)
    : CProgressDlog(912, &CCMProgressDlog::WorkProc, parent),
      matcher_(matcher),
      input_(input),
      display_(display),
      printer_(printer) {
    matcher_.SetEngineProgress(&CCMProgressDlog::CMProgressProc, this);
}

CCMProgressDlog::~CCMProgressDlog() {
    // The controller outlives the dialog: its engine must not report to a dialog that is gone.
    matcher_.SetEngineProgress(nullptr, nullptr);
    matcher_.SetProgress(nullptr, nullptr);
}

bool CCMProgressDlog::OnInitDialog() {
    CProgressDlog::OnInitDialog();
    QPalette palette = ProgressBar()->palette();
    palette.setColor(QPalette::Base, GetThemeSysColor(COLOR_MENU));
    ProgressBar()->setPalette(palette);
    // Without a context the controller's own reports move nothing: only the engine's do.
    matcher_.SetProgress(&CCMProgressDlog::CMProgressProc, nullptr);
    return true;
}

unsigned CCMProgressDlog::WorkProc(void* dialog) {
    static_cast<CCMProgressDlog*>(dialog)->Work();
    return 0;
}

void CCMProgressDlog::Work() {
    // Starts true, so a skipped step counts as a success and the next one still gets its turn.
    bool ok = true;
    if (input_ && matcher_.IsInputMatchingOn()) {
        ok = RunStep(input_, Step::Input);
    }
    if (ok && display_ && matcher_.IsDisplayMatchingOn()) {
        // Has to come before the step, which converts the target in place. The copy does not
        // depend on input matching being on: with it off, display matching starts from the
        // unmatched input pixels.
        CopyInput(display_);
        ok = RunStep(display_, Step::Display);
    }
    if (ok && printer_ && matcher_.IsPrintMatchingOn()) {
        CopyInput(printer_);
        ok = RunStep(printer_, Step::Printer);
    }
    if (!ok) {
        ReportFailure();
    }
    // Runs on success, failure and cancel alike, and only after ReportFailure has returned.
    SetFinished();
}

bool CCMProgressDlog::RunStep(ColorMatchImage* record, Step step) {
    void* pixels = nullptr;
    // The bitmap branch below leaves this default in place, which is why it accepts 24-bit bitmaps
    // only.
    kv::ImageTypeCode type = kv::kTypeBgr24;
    int32_t width = 0, height = 0, stride = 0;
    if (record->image) {
        kv::CRawImage& image = *record->image;
        pixels = image.GetPixels();
        type = image.Type();
        width = image.Width();
        height = image.Height();
        stride = static_cast<int32_t>(image.Stride());
    } else if (record->bitmap && record->bitmap->IsValid() && record->bitmap->GetBitsPerPixel() == 24) {
        // Rows bottom-up do not matter: every pixel is converted on its own.
        kv::CDibBitmap& bitmap = *record->bitmap;
        pixels = bitmap.GetBits();
        width = bitmap.Width();
        height = bitmap.Height();
        stride = static_cast<int32_t>(bitmap.GetStride());
    } else {
        // Neither an image nor a valid 24-bit bitmap: the step fails, and Work skips the steps
        // after it.
        return false;
    }
    switch (step) {
        case Step::Input:
            return matcher_.MatchInput(record->embeddedProfile, type, record->sourceFileKind,
                                       record->cameraModel, pixels, width, height, stride);
        case Step::Display:
            return matcher_.MatchForDisplay(record->embeddedProfile, type, pixels, width, height, stride);
        case Step::Printer:
            return matcher_.MatchForPrinter(record->embeddedProfile, type, pixels, width, height, stride);
    }
    return false;
}

void CCMProgressDlog::CopyInput(ColorMatchImage* target) {
    if (input_ && input_->image && target->image) {
        const kv::CRawImage& from = *input_->image;
        target->image->CreateFromRect(from, kv::ImageRect{0, 0, from.Width(), from.Height()});
    }
}

void CCMProgressDlog::ReportFailure() {
    // A cancel is no failure to report.
    if (!IsCancelled()) {
        ShowMessageId(kStrColorMatchingFailed);
        // Comes after the message, since a flag set earlier would make the test above suppress it.
        SetCancel();
    }
}

int CCMProgressDlog::CMProgressProc(int current, int total, void* context) {
    auto* dlg = static_cast<CCMProgressDlog*>(context);
    // The matcher's own reports arrive with the null context given in OnInitDialog; the 0 lets the
    // matching go on.
    if (!dlg) {
        return 0;
    }
    // A total of 100 gives a head of 20: the range becomes 0 to 120, a report of 0 stands at 20
    // and one of 50 at 70. A negative total counts as 0. The sums are 64-bit because a total of
    // 2,000,000,000 grows to 2,400,000,000, past the range of int.
    const int64_t head = std::max(total, 0) / 5;
    int64_t upper = int64_t(std::max(total, 0)) + head;
    int64_t position = int64_t(current) + head;
    FitToBar(upper, position);
    const bool show = current != 0;
    // The numbers are captured by value, so the lambda does not depend on this call's locals.
    RunOnUiThread([dlg, show, upper, position] {
        dlg->ProgressBar()->setVisible(show);
        dlg->ProgressBar()->setRange(0, static_cast<int>(upper));
        dlg->ProgressBar()->setValue(static_cast<int>(position));
        dlg->CancelButton()->setEnabled(true);
    });
    return dlg->IsCancelled() ? 1 : 0;
}
