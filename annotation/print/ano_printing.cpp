/*
 * Joins the print settings, the page code and the choice of photo into one print job or one
 * exported page. The pages hold only a pointer to the photo, so the steps that change or use the
 * choice hand GetSourceImage's result to them again. A job runs MatchPrintColors, BeginPrinting,
 * PrintPage for each page and EndPrinting, which drops the matched copy. The export lays the same
 * pages out again at 96 dpi, so a later job depends on the new set-up in BeginPrinting.
 */
#include "annotation/print/ano_printing.h"

#include "annotation/print/page_metafile.h"
#include "base/file_helpers.h"
#include "platform/framework/application.h"
#include "platform/framework/printing.h"
#include "resources/string_table.h"
#include "ui/printer_dc.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>

namespace kv {

namespace {

constexpr unsigned kWriteFailedMessage = 6131;

// One matcher serves all annotation windows; it stays empty, meaning no printer matching, until
// SetPrintMatcher fills it.
AnoPrinting::PrintMatcher& Matcher() {
    static AnoPrinting::PrintMatcher matcher;
    return matcher;
}

}  // namespace

AnoPrinting::AnoPrinting() : pages_(settings_) {}

void AnoPrinting::SetPrintMatcher(PrintMatcher matcher) {
    Matcher() = std::move(matcher);
}

void AnoPrinting::SetSources(const CAPhotoTree* tree, const CRawImage* mainImage,
                             const CRawImage* inputMatched, const std::vector<uint8_t>* profile) {
    tree_ = tree;
    profile_ = profile;
    main_ = mainImage;
    inputMatched_ = inputMatched;
    pages_.SetContents(tree_, title_, GetSourceImage(), detailed_);
}

void AnoPrinting::SetDocumentText(const QString& title, const QFont& paneFont, bool detailed) {
    title_ = title;
    paneFont_ = paneFont;
    detailed_ = detailed;
    pages_.SetContents(tree_, title_, GetSourceImage(), detailed_);
}

// The result may point at the member printMatched_, so it holds an image only until that copy is
// cleared. An invalid image counts as absent and the next choice is tried.
const CRawImage* AnoPrinting::GetSourceImage() const {
    if (printMatched_.IsValid()) {
        return &printMatched_;
    }
    if (inputMatched_ != nullptr && inputMatched_->IsValid()) {
        return inputMatched_;
    }
    return main_ != nullptr && main_->IsValid() ? main_ : nullptr;
}

// Starts from the input-matched or main image, not from an earlier print-matched copy, so repeated
// calls don't convert the colours twice. The matcher works in place, hence the full-size copy that
// leaves the caller's image untouched. Without a matcher no copy is made and the source itself is
// printed.
bool AnoPrinting::MatchPrintColors(QWidget* parent) {
    printMatched_.Clear();
    const CRawImage* source = inputMatched_ != nullptr && inputMatched_->IsValid()
                                  ? inputMatched_
                                  : (main_ && main_->IsValid() ? main_ : nullptr);
    if (source == nullptr) {
        return false;
    }
    if (Matcher()) {
        if (!printMatched_.CreateFromRect(*source, ImageRect{0, 0, source->Width(), source->Height()}) ||
            !Matcher()(parent, printMatched_, profile_ ? *profile_ : std::vector<uint8_t>())) {
            printMatched_.Clear();
            return false;
        }
    }
    pages_.SetSource(GetSourceImage());
    return true;
}

int AnoPrinting::SetupPrinting(QPrinter& printer, bool newMargins, fw::PrintInfo* info) {
    PrintPageGeometry geometry;
    GetPrintablePageSize(&printer, &geometry.pageSize, 0);
    GetPrintingOffset(&printer, &geometry.offset);
    geometry.dpiX = printer.logicalDpiX();
    geometry.dpiY = printer.logicalDpiY();
    pages_.SetSource(GetSourceImage());
    const int count = pages_.SetupPrinting(geometry, newMargins, paneFont_);
    if (info != nullptr) {
        info->maxPage = count;
    }
    return count;
}

// The geometry keeps its defaults, offset 0 and 96 dpi, to agree with the page size requested at
// 96 units per inch.
int AnoPrinting::SetupMetafilePage(QPrinter& printer, int page) {
    PrintPageGeometry geometry;
    GetPrintablePageSize(&printer, &geometry.pageSize, 96);
    pages_.SetSource(GetSourceImage());
    pages_.SetupPrinting(geometry, true, paneFont_);
    pages_.SetCurrentPage(page);
    return page;
}

void AnoPrinting::DrawPrintPage(QPainter& painter, const QRect& page) {
    pages_.DrawPrintPage(painter, page);
}

void AnoPrinting::BeginPrinting(QPrinter& printer, fw::PrintInfo& info) {
    SetupPrinting(printer, true, &info);
}

void AnoPrinting::PrintPage(QPainter& painter, fw::PrintInfo& info) {
    pages_.SetCurrentPage(info.currentPage);
    // The painter's origin is the paint rectangle's corner and the margins hold the printing offset:
    // the page drawn from that corner sits on the paper as the preview shows it, equal margins
    // left and right.
    DrawPrintPage(painter, QRect(QPoint(0, 0), pages_.PageSize()));
}

// The pages may still point at the matched copy, so they must get the input-matched or main image
// once it is cleared.
void AnoPrinting::EndPrinting() {
    printMatched_.Clear();
    pages_.SetSource(GetSourceImage());
}

QImage AnoPrinting::RenderMetafilePage() {
    const QSize page = pages_.PageSize();
    QImage image(page * 2, QImage::Format_RGB32);
    // 192 dpi is 192 / 0.0254 = 7559 dots per metre.
    image.setDotsPerMeterX(7559);
    image.setDotsPerMeterY(7559);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setWindow(QRect(QPoint(0, 0), page));
    painter.setViewport(QRect(QPoint(0, 0), page * 2));
    DrawPrintPage(painter, QRect(QPoint(0, 0), page));
    painter.end();
    return image;
}

bool AnoPrinting::ExportPageMetafile(QWidget* owner, const QString& path, int page) {
    const std::string target = path.toStdString();
    // WarnIfReadOnly has already told the user, so this path leaves without the write-failed
    // message.
    if (QFileInfo::exists(path) && WarnIfReadOnly(target)) {
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CPrinterDC printer;
    bool written = false;
    if (printer.HasDevice()) {
        SetupMetafilePage(*printer.Printer(), page);
        written = WritePageMetafile(target, BuildPageMetafile(RenderMetafilePage(), pages_.PageSize()));
    }
    // Restored before the message box, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
        fw::MessageBoxRequest request;
        request.owner = owner;
        request.text = QString::fromStdString(LoadResString(kWriteFailedMessage));
        request.type = fw::MB_OK | fw::MB_ICONEXCLAMATION;
        fw::ShowMessageBox(request);
    }
    return written;
}

}  // namespace kv
