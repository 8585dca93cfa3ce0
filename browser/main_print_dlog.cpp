/*
 * Shows a contact sheet as it will print and lets the user change its grid, captions, page numbers
 * and printer. The controls write straight into the sheet's settings, and closing with Cancel does
 * not put the old values back. A switch change only repaints, while a grid or font change goes
 * through Repaginate, which prepares the sheet again for the printer and pulls the current page
 * back into range. A printer must be obtained through PreparePrinter first; without one,
 * Repaginate does nothing and the preview stays an empty ground.
 */
#include "browser/main_print_dlog.h"

#include "base/geometry.h"
#include "platform/commands.h"
#include "platform/cp932.h"
#include "platform/framework/application.h"
#include "platform/framework/printing.h"
#include "platform/framework/view.h"
#include "resources/string_table.h"
#include "ui/owner_draw_button.h"
#include "ui/printer_dc.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The preview area: the dialog draws into it.
class PreviewArea : public QWidget {
public:
    // The dialog is also the Qt parent, so it owns this widget. An update() on the widget leads
    // through paintEvent to PaintPreview.
    explicit PreviewArea(CMainPrintDlog* dialog) : QWidget(dialog), dialog_(dialog) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        dialog_->PaintPreview(painter);
    }

private:
    CMainPrintDlog* dialog_;
};

// Radio buttons with the same parent exclude each other, so each on/off pair needs its own group
// box as parent.
QRadioButton* MakeRadio(const QString& text, QWidget* parent, int x, int y) {
    auto* radio = new QRadioButton(text, parent);
    radio->setGeometry(x, y, 60, 20);
    return radio;
}

// Only the size is set here; Layout gives the position.
CButtonEx* MakeButton(const QString& text, QWidget* parent, int width = 88) {
    auto* button = new CButtonEx(parent);
    button->setText(text);
    button->resize(width, 26);
    return button;
}

}  // namespace

CMainPrintDlog::CMainPrintDlog(QWidget* view, CContactSheet* sheet, PreviewPrinterSource printerSource)
    : CDialogEx(3054, view), view_(view), sheet_(sheet), printerSource_(std::move(printerSource)) {
    // An empty source falls back to the application's current printer, so PreparePrinter has a
    // function to call.
    if (!printerSource_)
        printerSource_ = [] { return &fw::CurrentPrinter(); };
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    SetDialogStyle(true, true, true);
    SetBackgroundColor(GetThemeSysColor(COLOR_APPWORKSPACE));
    resize(760, 560);

    preview_ = new PreviewArea(this);
    previous_ = MakeButton(QStringLiteral("前へ"), this, 64);
    indicator_ = new QLabel(QStringLiteral("1000/1000"), this);
    indicator_->setAlignment(Qt::AlignCenter);
    indicator_->resize(80, 26);
    next_ = MakeButton(QStringLiteral("次へ"), this, 64);

    const ContactSheetSettings& s = sheet_->Settings();
    gridGroup_ = new QGroupBox(QStringLiteral("行x列"), this);
    gridGroup_->resize(180, 88);
    auto* rowsLabel = new QLabel(QStringLiteral("行"), gridGroup_);
    rowsLabel->setGeometry(16, 26, 30, 22);
    rows_ = new QSpinBox(gridGroup_);
    rows_->setGeometry(52, 24, 60, 24);
    auto* columnsLabel = new QLabel(QStringLiteral("列"), gridGroup_);
    columnsLabel->setGeometry(16, 56, 30, 22);
    columns_ = new QSpinBox(gridGroup_);
    columns_->setGeometry(52, 54, 60, 24);
    // The edits take any number typed; values outside 1..9 get the range message.
    for (QSpinBox* edit : {rows_, columns_}) {
        edit->setRange(0, 99);
        // With tracking on, each keystroke is reported. Typing 12 into an empty edit first applies
        // 1, then 12 is refused and the edit returns to 1.
        edit->setKeyboardTracking(true);
    }
    // Stored counts are clamped for display, so 0 shows as 1 and 12 as 9. The clamped values are
    // also what a refused edit falls back to.
    lastRows_ = std::clamp(s.rows, 1, 9);
    lastColumns_ = std::clamp(s.columns, 1, 9);
    rows_->setValue(lastRows_);
    columns_->setValue(lastColumns_);

    infoGroup_ = new QGroupBox(QStringLiteral("画像情報表示"), this);
    infoGroup_->resize(180, 56);
    infoOn_ = MakeRadio(QStringLiteral("あり"), infoGroup_, 16, 24);
    infoOff_ = MakeRadio(QStringLiteral("なし"), infoGroup_, 96, 24);
    (s.imageInfo ? infoOn_ : infoOff_)->setChecked(true);
    pageGroup_ = new QGroupBox(QStringLiteral("ページ番号"), this);
    pageGroup_->resize(180, 56);
    pageOn_ = MakeRadio(QStringLiteral("あり"), pageGroup_, 16, 24);
    pageOff_ = MakeRadio(QStringLiteral("なし"), pageGroup_, 96, 24);
    (s.pageNumbers ? pageOn_ : pageOff_)->setChecked(true);

    font_ = MakeButton(QStringLiteral("フォント"), this);
    setup_ = MakeButton(QStringLiteral("プリンタ設定"), this);
    print_ = MakeButton(QStringLiteral("印刷"), this);
    close_ = MakeButton(QStringLiteral("終了"), this);

    // Connected after the controls have their starting values, so filling them in does not trigger
    // the handlers.
    connect(previous_, &QPushButton::clicked, this, &CMainPrintDlog::OnPrevious);
    connect(next_, &QPushButton::clicked, this, &CMainPrintDlog::OnNext);
    connect(rows_, &QSpinBox::valueChanged, this,
            [this] { OnGridEdited(rows_, &sheet_->Settings().rows, &lastRows_); });
    connect(columns_, &QSpinBox::valueChanged, this,
            [this] { OnGridEdited(columns_, &sheet_->Settings().columns, &lastColumns_); });
    // Listening to the "on" button is enough: choosing "off" unchecks it and sends toggled(false).
    connect(pageOn_, &QRadioButton::toggled, this, [this](bool on) {
        sheet_->Settings().pageNumbers = on ? 1 : 0;
        preview_->update();
    });
    connect(infoOn_, &QRadioButton::toggled, this, [this](bool on) {
        sheet_->Settings().imageInfo = on ? 1 : 0;
        preview_->update();
    });
    connect(font_, &QPushButton::clicked, this, &CMainPrintDlog::OnFont);
    connect(setup_, &QPushButton::clicked, this, &CMainPrintDlog::OnPrinterSetup);
    connect(print_, &QPushButton::clicked, this, &QDialog::accept);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

CMainPrintDlog::~CMainPrintDlog() = default;

bool CMainPrintDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // With the sizes set in the constructor this is 64 + 64 + 88 + 88 + 128 = 432 by 88 + 56 + 56
    // + 26 + 26 + 128 = 380, plus the frame margins.
    setMinimumSize(NonClientMargins().left() + NonClientMargins().right() + previous_->width() +
                       next_->width() + font_->width() + setup_->width() + 128,
                   NonClientMargins().top() + NonClientMargins().bottom() + gridGroup_->height() +
                       infoGroup_->height() + pageGroup_->height() + close_->height() + font_->height() +
                       128);
    if (!PreparePrinter(1)) {
        // Ends as cancelled once the dialog runs; nothing is printed.
        preparationFailed_ = true;
        // Queued, so reject runs from the event loop after this function has returned.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
    // From here on OnGridEdited accepts changes; the printer is ready by now.
    initialised_ = true;
    Layout();
    UpdatePageControls();
    return true;
}

// Asks the source anew each time and replaces printer_ even on failure, leaving it null and the
// current page unchanged. The page is not checked against the page count; callers with an old page
// number follow up with Repaginate.
bool CMainPrintDlog::PreparePrinter(int page) {
    printer_ = printerSource_ ? printerSource_() : nullptr;
    if (!printer_)
        return false;
    sheet_->OnBeginPrinting(printer_);
    currentPage_ = page;
    return true;
}

QString CMainPrintDlog::PageIndicatorText() const {
    return QString::asprintf("%d/%d", currentPage_, sheet_->Settings().pageCount);
}

// Call after any change of page or page count. On page 3 of 3, Previous is enabled and Next is
// not.
void CMainPrintDlog::UpdatePageControls() {
    indicator_->setText(PageIndicatorText());
    previous_->setEnabled(currentPage_ > 1);
    next_->setEnabled(currentPage_ < sheet_->Settings().pageCount);
    preview_->update();
}

void CMainPrintDlog::Repaginate() {
    if (!printer_)
        return;
    sheet_->OnBeginPrinting(printer_);
    // If a denser grid cuts 5 pages to 3 while page 5 is shown, page 3 is shown next.
    currentPage_ = std::min(currentPage_, sheet_->Settings().pageCount);
    UpdatePageControls();
}

void CMainPrintDlog::OnPrevious() {
    if (currentPage_ > 1)
        --currentPage_;
    UpdatePageControls();
}

void CMainPrintDlog::OnNext() {
    if (currentPage_ < sheet_->Settings().pageCount)
        ++currentPage_;
    UpdatePageControls();
}

// `field` points into the sheet's settings and `lastValid` to the dialog's own copy. Both change
// only for a value in 1..9, so a refused number never reaches the sheet.
void CMainPrintDlog::OnGridEdited(QSpinBox* edit, int32_t* field, int* lastValid) {
    if (!initialised_)
        return;
    const int value = edit->value();
    if (value < 1 || value > 9) {
        fw::MessageBoxRequest request;
        request.owner = this;
        request.text = QString::fromStdString(LoadResString(61714)).arg(1).arg(9);
        request.type = fw::MB_OK | fw::MB_ICONEXCLAMATION;
        fw::ShowMessageBox(request);
        // Without the blocker, putting the old value back would call this handler again and
        // repaginate for nothing.
        const QSignalBlocker blocker(edit);
        edit->setValue(*lastValid);
        return;
    }
    *lastValid = value;
    *field = value;
    Repaginate();
}

void CMainPrintDlog::OnFont() {
    const kv::ContentFont& current = sheet_->Settings().captionFont;
    bool ok = false;
    QFont start = ContactSheetFont(current, 96);
    // Heights are pixels at 96 per inch and points are 72 per inch, so a height of -16 starts the
    // font dialog at 12 points.
    start.setPointSizeF(std::abs(current.height) * 72.0 / 96.0);
    const QFont chosen = QFontDialog::getFont(&ok, start, this, QString(), QFontDialog::ScalableFonts);
    if (!ok)
        return;
    kv::ContentFont font{};
    // The reverse conversion, stored as a negative height: 12 points give 12 * 96 / 72 = 16,
    // stored as -16.
    font.height = -static_cast<int32_t>(std::lround(chosen.pointSizeF() * 96.0 / 72.0));
    font.weight = chosen.weight() == QFont::Normal ? 400 : static_cast<int32_t>(chosen.weight());
    font.italic = chosen.italic() ? 1 : 0;
    font.underline = chosen.underline() ? 1 : 0;
    font.strikeOut = chosen.strikeOut() ? 1 : 0;
    font.charSet = 1;
    std::string face;
    try {
        face = kv::Utf8ToCp932(chosen.family().toStdString());
    } catch (const std::exception&) {
        // When the family name cannot be converted, the old face stays but the new size and style
        // still apply. strnlen stops at the array's end should the name have no terminator.
        face =
            std::string(current.faceName.data(), strnlen(current.faceName.data(), current.faceName.size()));
    }
    // Copies at most one byte less than the array holds; the font was zeroed above, so the name
    // stays terminated.
    std::memcpy(font.faceName.data(), face.data(), std::min(face.size(), font.faceName.size() - 1));
    sheet_->Settings().captionFont = font;
    Repaginate();
}

void CMainPrintDlog::OnPrinterSetup() {
    // view_ becomes null if the view is destroyed; the cast then yields null and the command is
    // skipped.
    if (auto* view = qobject_cast<fw::View*>(view_.data()))
        kv::SendCommand(view, kPrintSetupCommand);
    // The printer is fetched again after the setup command, keeping the page; Repaginate below
    // then limits it to the new page count.
    if (!PreparePrinter(currentPage_)) {
        reject();
        return;
    }
    Repaginate();
}

// Works from the bottom right corner inwards, each position building on the ones before, so the
// order matters. The + 1 is needed because QRect's right() and bottom() are the last pixel inside.
// In a 760 by 560 client area the buttons start at y = 560 - 8 - 26 = 526 and Close at x = 760 -
// 16 - 88 = 656.
void CMainPrintDlog::Layout() {
    const QRect client = rect().marginsRemoved(NonClientMargins());
    // Buttons: Close 16 px from the right and 8 from the bottom.
    const int buttonsTop = client.bottom() + 1 - 8 - close_->height();
    close_->move(client.right() + 1 - 16 - close_->width(), buttonsTop);
    print_->move(close_->x() - 8 - print_->width(), buttonsTop);
    setup_->move(print_->x() - 8 - setup_->width(), buttonsTop);
    // Settings: right edge 16 px from the right, top 16 from the top.
    const int settingsLeft = client.right() + 1 - 16 - gridGroup_->width();
    gridGroup_->move(settingsLeft, client.top() + 16);
    infoGroup_->move(settingsLeft, gridGroup_->geometry().bottom() + 1 + 8);
    pageGroup_->move(settingsLeft, infoGroup_->geometry().bottom() + 1 + 8);
    font_->move(settingsLeft, buttonsTop - 48 - font_->height());
    // Preview from (16, 16) to 32 px left of the settings and 16 px above the Font button.
    const QRect frame(QPoint(client.left() + 16, client.top() + 16),
                      QPoint(settingsLeft - 32 - 1, font_->y() - 16 - previous_->height() - 16 - 1));
    // The widget is 4 px larger on each side to leave room for outline and shadow. PaintPreview
    // takes the same 4 px off again, so change both together.
    preview_->setGeometry(frame.adjusted(-4, -4, 4, 4));
    const int pageTop = frame.bottom() + 1 + 16;
    indicator_->move(frame.center().x() - indicator_->width() / 2, pageTop);
    previous_->move(indicator_->x() - 8 - previous_->width(), pageTop);
    next_->move(indicator_->geometry().right() + 1 + 8, pageTop);
}

void CMainPrintDlog::resizeEvent(QResizeEvent* event) {
    CDialogEx::resizeEvent(event);
    // close_ is the last control the constructor creates, so once it is set all the others that
    // Layout moves exist too.
    if (close_)
        Layout();
}

void CMainPrintDlog::paintEvent(QPaintEvent* event) {
    CDialogEx::paintEvent(event);
    QPainter painter(this);
    // The strip of the buttons in the face colour; the rest keeps the workspace colour.
    const QRect client = rect().marginsRemoved(NonClientMargins());
    // The strip reaches from 8 px above the buttons to the client's bottom edge: 8 + 26 + 8 = 42
    // px.
    const int stripTop = close_->y() - 8;
    painter.fillRect(QRect(client.left(), stripTop, client.width(), client.bottom() + 1 - stripTop),
                     GetThemeSysColor(COLOR_BTNFACE));
}

void CMainPrintDlog::PaintPreview(QPainter& painter) {
    const QRect area = preview_->rect();
    painter.fillRect(area, GetSteelBlueColor());
    if (!printer_)
        return;
    const QRect frame = area.adjusted(4, 4, -4, -4);
    QSize pageSize;
    GetPrintablePageSize(printer_, &pageSize, 0);
    if (pageSize.isEmpty())
        return;
    // The page size is in printer units; only its proportions matter for fitting the paper into
    // the frame.
    const QRect paper = kv::FitRectCentered(frame, QRect(QPoint(0, 0), pageSize), 1);
    // The paper: outline, shadow along the right and bottom, white face.
    painter.fillRect(QRect(paper.right() - 2, paper.top() + 3, 4, paper.height()),
                     GetThemeSysColor(COLOR_BTNSHADOW));
    painter.fillRect(QRect(paper.left() + 3, paper.bottom() - 2, paper.width(), 4),
                     GetThemeSysColor(COLOR_BTNSHADOW));
    painter.setPen(QPen(GetThemeSysColor(COLOR_WINDOWFRAME), 2));
    painter.drawRect(paper);
    painter.fillRect(paper.adjusted(1, 1, -2, -2), Qt::white);

    // The page as the printer draws it, mapped onto the paper.
    painter.save();
    // From here drawing uses page coordinates, which Qt scales to the paper. With a page 2000
    // units wide on paper 400 px wide, x = 1000 lands 200 px from the paper's left edge.
    painter.setWindow(QRect(QPoint(0, 0), pageSize));
    painter.setViewport(paper);
    painter.setBackgroundMode(Qt::TransparentMode);
    QPoint offset;
    GetPrintingOffset(printer_, &offset);
    // The draw call takes no page number, so the sheet has to be told the page here first.
    sheet_->OnPrepareDC(currentPage_);
    sheet_->DrawContactSheetPage(painter, QRect(QPoint(0, 0), pageSize), offset.x(), offset.y());
    painter.restore();
}
