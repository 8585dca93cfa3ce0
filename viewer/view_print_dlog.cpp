/*
 * Keeps three linked values, print resolution, height and width, in step with the picture's
 * proportions and with the room the current printer page leaves for it. The printer has to be
 * prepared by SetupPrinter before RefreshPage reads the page size, and the size limits must be
 * computed before a size is set. After that, an edit runs one path: the typed digits become the
 * value's text, a Changed method derives the other two values, ShowTexts shows them and Apply
 * stores them in the settings shared with the view. Painting then lets the view draw its print
 * page, scaled down, from those settings.
 */
#include "viewer/view_print_dlog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdint>

#include "base/edit_text.h"
#include "base/geometry.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "resources/string_table.h"
#include "ui/content_qfont.h"
#include "ui/owner_draw_button.h"
#include "ui/printer_dc.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"
#include "viewer/viewer_view.h"

namespace {

constexpr unsigned kMsgResolutionTooLow = 6293;

// The integer value of an edit's digits, saturated (the edits keep digits only).
int TextValue(const QString& text) {
    // Capping after every digit keeps the 64-bit product from overflowing however long the text
    // is. An empty text gives 0, and "12a" gives 12.
    int64_t value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = std::min<int64_t>(value * 10 + (c.unicode() - '0'), INT32_MAX);
    }
    return static_cast<int>(value);
}

// The product is formed in 64 bits before dividing, and the quotient is truncated towards zero,
// not rounded. A zero divisor gives 0, which the callers rely on when there is no image or no room
// for it.
int MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(a * b / c, INT32_MIN, INT32_MAX));
}

// A resolution of 0 or less becomes an empty text, which TextValue reads back as 0.
QString DpiText(int dpi) {
    return dpi > 0 ? QString::asprintf("%d", dpi) : QString();
}

// Setting a line edit's text moves its cursor to the end and drops its undo history, so the edit
// being typed in is left alone when its text already matches.
void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit && edit->text() != text)
        edit->setText(text);
}

void MoveAll(const QList<QWidget*>& widgets, const QPoint& delta) {
    for (QWidget* w : widgets) w->move(w->pos() + delta);
}

}  // namespace

// The view and the settings are held as plain pointers and not owned, so both must outlive the
// dialog. The settings are used without a null check; a null view makes SetupPrinter fail.
CViewPrintDlog::CViewPrintDlog(QWidget* parent, CViewerView* view, ViewPrintSettings* settings)
    : CDialogEx(3053, parent), view_(view), settings_(settings) {
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    SetDialogStyle(true, true, true);
    SetClientSizeDu(QSize(300, 222));

    // A placeholder that contributes only its geometry: the dialog paints the page itself in that
    // rectangle.
    preview_ = new QWidget(this);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    PlaceControl(preview_, QRect(7, 7, 170, 190), kIdPrintPreviewArea);

    sizeGroup_ = new QGroupBox(QStringLiteral("印刷サイズ"), this);
    PlaceControl(sizeGroup_, QRect(190, 7, 103, 94), kIdPrintSizeGroup);
    atResolution_ = new QRadioButton(QStringLiteral("解像度"), this);
    PlaceControl(atResolution_, QRect(198, 20, 60, 10), kIdPrintAtResolution);
    dpiEdit_ = new QLineEdit(this);
    PlaceControl(dpiEdit_, QRect(222, 33, 40, 13), kIdPrintDpi);
    auto* dpiUnit = new QLabel(QStringLiteral("dpi"), this);
    PlaceControl(dpiUnit, QRect(266, 35, 20, 8), kIdPrintDpiUnit);
    auto* heightLabel = new QLabel(QStringLiteral("高さ"), this);
    PlaceControl(heightLabel, QRect(202, 51, 20, 8), kIdPrintHeightLabel);
    heightEdit_ = new QLineEdit(this);
    PlaceControl(heightEdit_, QRect(222, 49, 40, 13), kIdPrintHeight);
    auto* heightUnit = new QLabel(QStringLiteral("mm"), this);
    PlaceControl(heightUnit, QRect(266, 51, 20, 8), kIdPrintHeightUnit);
    auto* widthLabel = new QLabel(QStringLiteral("幅"), this);
    PlaceControl(widthLabel, QRect(202, 67, 20, 8), kIdPrintWidthLabel);
    widthEdit_ = new QLineEdit(this);
    PlaceControl(widthEdit_, QRect(222, 65, 40, 13), kIdPrintWidth);
    auto* widthUnit = new QLabel(QStringLiteral("mm"), this);
    PlaceControl(widthUnit, QRect(266, 67, 20, 8), kIdPrintWidthUnit);
    fitToPaper_ = new QRadioButton(QStringLiteral("用紙サイズに合わせる"), this);
    PlaceControl(fitToPaper_, QRect(198, 83, 92, 10), kIdPrintFitToPaper);

    infoGroup_ = new QGroupBox(QStringLiteral("画像情報表示"), this);
    PlaceControl(infoGroup_, QRect(190, 106, 103, 32), kIdPrintInfoGroup);
    infoYes_ = new QRadioButton(QStringLiteral("あり"), this);
    PlaceControl(infoYes_, QRect(198, 120, 40, 10), kIdPrintInfoYes);
    infoNo_ = new QRadioButton(QStringLiteral("なし"), this);
    PlaceControl(infoNo_, QRect(244, 120, 40, 10), kIdPrintInfoNo);

    font_ = new CButtonEx(this);
    font_->setText(QStringLiteral("フォント"));
    PlaceControl(font_, QRect(190, 176, 50, 14), kIdPrintFont);
    setup_ = new CButtonEx(this);
    setup_->setText(QStringLiteral("プリンタ設定"));
    PlaceControl(setup_, QRect(133, 203, 54, 14), kIdPrintSetup);
    print_ = new CButtonEx(this);
    print_->setText(QStringLiteral("印刷"));
    print_->setDefault(true);
    PlaceControl(print_, QRect(190, 203, 50, 14), kIdPrintPrint);
    close_ = new CButtonEx(this);
    close_->setText(QStringLiteral("終了"));
    PlaceControl(close_, QRect(243, 203, 50, 14), kIdPrintClose);

    // Two radio groups: each pair excludes only its partner.
    for (QRadioButton* r : {atResolution_, fitToPaper_, infoYes_, infoNo_}) r->setAutoExclusive(false);
    // These are enabled only while printing at a size is selected; the radios themselves stay
    // usable.
    sizeFields_ = {dpiEdit_,   dpiUnit,    heightLabel, heightEdit_,
                   heightUnit, widthLabel, widthEdit_,  widthUnit};

    // Only the user's own edits count: the texts the dialog shows itself start nothing.
    connect(heightEdit_, &QLineEdit::textEdited, this, &CViewPrintDlog::OnHeightEdited);
    connect(widthEdit_, &QLineEdit::textEdited, this, &CViewPrintDlog::OnWidthEdited);
    connect(dpiEdit_, &QLineEdit::textEdited, this, &CViewPrintDlog::OnResolutionEdited);
    // With automatic exclusion off, clicking a radio that is already checked would uncheck it, so
    // each handler sets its own button again after clearing the partner. setChecked does not emit
    // clicked, so the handlers do not call one another.
    connect(atResolution_, &QRadioButton::clicked, this, [this] {
        fitToPaper_->setChecked(false);
        atResolution_->setChecked(true);
        OnPrintSizeRadio();
    });
    connect(fitToPaper_, &QRadioButton::clicked, this, [this] {
        atResolution_->setChecked(false);
        fitToPaper_->setChecked(true);
        OnPrintSizeRadio();
    });
    connect(infoYes_, &QRadioButton::clicked, this, [this] {
        infoNo_->setChecked(false);
        infoYes_->setChecked(true);
        OnImageInfoRadio();
    });
    connect(infoNo_, &QRadioButton::clicked, this, [this] {
        infoYes_->setChecked(false);
        infoNo_->setChecked(true);
        OnImageInfoRadio();
    });
    connect(font_, &QPushButton::clicked, this, &CViewPrintDlog::OnFont);
    connect(setup_, &QPushButton::clicked, this, &CViewPrintDlog::OnPrinterSetup);
    connect(print_, &QPushButton::clicked, this, &CViewPrintDlog::OnPrint);
    connect(close_, &QPushButton::clicked, this, &CViewPrintDlog::reject);
}

CViewPrintDlog::~CViewPrintDlog() = default;

// An inch is 25.4 mm, written as 10 / 254 to stay in integers. 100 mm at 600 dpi is 600000 / 254,
// truncated to 2362 pixels.
int CViewPrintDlog::MmToPixels(int mm, int resolution) {
    return static_cast<int>(int64_t{mm} * resolution * 10 / 254);
}

// Adding 0.3 before truncating makes up for the fraction of a pixel lost in MmToPixels: 2362
// pixels at 600 dpi are 99.99 mm, which would otherwise show as 99 instead of 100. Fractions from
// 0.7 up are thus raised to the next millimetre.
QString CViewPrintDlog::PixelsToMmText(int pixels, int resolution) {
    if (resolution <= 0)
        return QStringLiteral("0");
    return QString::asprintf("%d", static_cast<int>(pixels * 25.4 / resolution + 0.3));
}

// Preparing the printer before the base class runs means that a failure returns without starting
// the dialog. OnInitDialog finds prepared_ set and does not prepare it a second time.
int CViewPrintDlog::DoModal() {
    if (!prepared_ && !SetupPrinter(1))
        return Rejected;
    return CDialogEx::DoModal();
}

// Starts from a fresh PrintInfo, so the page to show has to be handed in; being passed by value,
// it survives the reset even when it comes from info_ itself. On failure prepared_ is false and
// the caller has to end the dialog.
bool CViewPrintDlog::SetupPrinter(int page) {
    info_ = fw::PrintInfo();
    info_.direct = true;
    prepared_ = view_ && view_->OnPreparePrinting(info_) && info_.printer;
    if (!prepared_)
        return false;
    view_->OnBeginPrinting(*info_.printer, info_);
    info_.currentPage = page;
    return true;
}

// Needs a successful SetupPrinter, as the printer is used unchecked. The page size and offset are
// read before Recompute, which lays out the caption with them, and the current page is lowered if
// the document now has fewer pages.
void CViewPrintDlog::RefreshPage() {
    QPrinter* printer = info_.printer;
    GetPrintablePageSize(printer, &pageSize_, 0);
    GetPrintingOffset(printer, &pageOffset_);
    view_->OnBeginPrinting(*printer, info_);
    info_.currentPage = std::min(info_.currentPage, info_.maxPage);
    Recompute();
    update();
}

int CViewPrintDlog::Resolution() const {
    return settings_->printerResolution;
}

// Finds the largest image size in printer pixels: the caption is laid out on the page, and the
// image is fitted into the rectangle that layout returns. Depends on the page size and offset, the
// caption's font and content, and the image size, so it must run again when one of them changes.
void CViewPrintDlog::ComputeMaximumSize() {
    const QRect area(QPoint(0, 0), pageSize_);
    QRect above;
    {
        // Measuring only: any painter on the printer's resolution measures the same text.
        QImage scratch(1, 1, QImage::Format_RGB32);
        // Dots per inch to dots per metre: 600 dpi becomes 600 * 10000 / 254 = 23622.
        scratch.setDotsPerMeterX(MulDiv(info_.printer->logicalDpiX(), 10000, 254));
        scratch.setDotsPerMeterY(MulDiv(info_.printer->logicalDpiY(), 10000, 254));
        QPainter painter(&scratch);
        above = view_->LayoutPrintCaption(painter, area, pageOffset_.x(), pageOffset_.y(), true);
    }
    const QRect image(0, 0, settings_->imageWidth, settings_->imageHeight);
    const QRect fitted = above.isEmpty() || image.isEmpty() ? QRect() : kv::StretchRectToFit(above, image, 0);
    maxWidth_ = std::max(0, fitted.width());
    maxHeight_ = std::max(0, fitted.height());
    // The resolution at which the image just fills the largest width; a lower one would need more
    // room than there is. An image 3000 pixels wide on a 600 dpi printer with 4500 pixels of room
    // gives 3000 * 600 / 4500 = 400 dpi. Without room the result is 0.
    minResolution_ = MulDiv(settings_->imageWidth, Resolution(), maxWidth_);
}

// Changes the pixels and their millimetre text together, but neither shows nor stores them;
// ShowTexts and Apply have to follow.
void CViewPrintDlog::SetWidth(int pixels) {
    width_ = pixels;
    widthText_ = PixelsToMmText(pixels, Resolution());
}

void CViewPrintDlog::SetHeight(int pixels) {
    height_ = pixels;
    heightText_ = PixelsToMmText(pixels, Resolution());
}

void CViewPrintDlog::ShowTexts() {
    SetTextIfChanged(dpiEdit_, dpiText_);
    SetTextIfChanged(heightEdit_, heightText_);
    SetTextIfChanged(widthEdit_, widthText_);
}

// Takes the texts as the authority: the pixel sizes are derived again from the whole millimetres,
// so what is stored matches what the edits show. A width of 2361 pixels at 600 dpi shows as 100 mm
// and is stored as 2362.
void CViewPrintDlog::Apply() {
    settings_->printResolution = TextValue(dpiText_);
    width_ = MmToPixels(TextValue(widthText_), Resolution());
    height_ = MmToPixels(TextValue(heightText_), Resolution());
    settings_->printedWidth = width_;
    settings_->printedHeight = height_;
    update();
}

// Brings the chosen size back within new limits after the page, font or caption has changed. It
// shrinks a size that no longer fits but does not enlarge one when room is gained. HeightChanged
// also adjusts the width, so the width test sees the already reduced value.
void CViewPrintDlog::Recompute() {
    ComputeMaximumSize();
    if (height_ > maxHeight_) {
        SetHeight(maxHeight_);
        HeightChanged();
    }
    if (width_ > maxWidth_) {
        SetWidth(maxWidth_);
        WidthChanged();
    }
    ShowTexts();
    Apply();
}

// Printer pixels for the image height at a resolution, between 1 and the maximum. A resolution of
// 0 or less means the maximum. 2000 image pixels at 400 dpi on a 600 dpi printer take 2000 * 600 /
// 400 = 3000 pixels.
int CViewPrintDlog::HeightFromDpi(int dpi) const {
    if (dpi <= 0)
        return maxHeight_;
    const int h = MulDiv(settings_->imageHeight, Resolution(), dpi);
    return h <= 0 ? 1 : std::min(h, maxHeight_);
}

int CViewPrintDlog::WidthFromDpi(int dpi) const {
    if (dpi <= 0)
        return maxWidth_;
    const int w = MulDiv(settings_->imageWidth, Resolution(), dpi);
    return w <= 0 ? 1 : std::min(w, maxWidth_);
}

// Makes the height text the leading value. For a 3000 x 2000 image at 600 dpi with enough room,
// 100 mm gives 2362 pixels, a width of 3000 * 2362 / 2000 = 3543 pixels shown as 150 mm, and 2000
// * 600 / 2362 = 508 dpi.
void CViewPrintDlog::HeightChanged() {
    int height = MmToPixels(TextValue(heightText_), Resolution());
    if (height > 0) {
        // An entry beyond the page is cut to the maximum, and SetHeight rewrites the text to
        // match, so the edit changes under the user's typing.
        height = std::min(height, maxHeight_);
        SetHeight(height);
        SetWidth(MulDiv(settings_->imageWidth, height, settings_->imageHeight));
        const int dpi = std::max(MulDiv(settings_->imageHeight, Resolution(), height), minResolution_);
        dpiText_ = DpiText(dpi);
    } else {
        // An emptied or zero entry sets all three values to 0 rather than keeping the previous
        // size.
        SetHeight(0);
        SetWidth(0);
        dpiText_ = QStringLiteral("0");
    }
    ShowTexts();
    Apply();
}

// The mirror of HeightChanged with the width leading; the height follows from the image's
// proportions.
void CViewPrintDlog::WidthChanged() {
    int width = MmToPixels(TextValue(widthText_), Resolution());
    if (width > 0) {
        width = std::min(width, maxWidth_);
        SetWidth(width);
        SetHeight(MulDiv(settings_->imageHeight, width, settings_->imageWidth));
        const int dpi = std::max(MulDiv(settings_->imageWidth, Resolution(), width), minResolution_);
        dpiText_ = DpiText(dpi);
    } else {
        SetWidth(0);
        SetHeight(0);
        dpiText_ = QStringLiteral("0");
    }
    ShowTexts();
    Apply();
}

// The sizes are capped here but the entered resolution is not raised, so that a number can be
// typed digit by digit. With a minimum of 400, typing 300 shows the maximum size and leaves 300
// standing until OnPrint checks it.
void CViewPrintDlog::ResolutionChanged() {
    const int dpi = TextValue(dpiText_);
    if (dpi > 0) {
        SetHeight(HeightFromDpi(dpi));
        SetWidth(WidthFromDpi(dpi));
    } else {
        SetHeight(0);
        SetWidth(0);
    }
    ShowTexts();
    Apply();
}

void CViewPrintDlog::OnHeightEdited() {
    kv::LineEditControl<QLineEdit> control(*heightEdit_);
    heightText_ = kv::KeepDigitsInEdit(control);
    HeightChanged();
}

void CViewPrintDlog::OnWidthEdited() {
    kv::LineEditControl<QLineEdit> control(*widthEdit_);
    widthText_ = kv::KeepDigitsInEdit(control);
    WidthChanged();
}

void CViewPrintDlog::OnResolutionEdited() {
    kv::LineEditControl<QLineEdit> control(*dpiEdit_);
    dpiText_ = kv::KeepDigitsInEdit(control);
    ResolutionChanged();
}

bool CViewPrintDlog::OnInitDialog() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CDialogEx::OnInitDialog();
    sizeList_ = {sizeGroup_, atResolution_, fitToPaper_};
    sizeList_ += sizeFields_;
    infoList_ = {infoGroup_, infoYes_, infoNo_};
    buttonList_ = {setup_, print_, close_};
    (settings_->printAtSize == 1 ? atResolution_ : fitToPaper_)->setChecked(true);
    (settings_->imageInformation == 1 ? infoYes_ : infoNo_)->setChecked(true);
    // Checking the radios from code does not emit clicked, so the fields are enabled here instead
    // of through OnPrintSizeRadio.
    for (QWidget* w : sizeFields_) w->setEnabled(settings_->printAtSize == 1);

    if (!prepared_ && !SetupPrinter(1)) {
        QApplication::restoreOverrideCursor();
        // Queued so that the rejection arrives once the dialog's event loop handles events, not in
        // the middle of its initialisation.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return false;
    }
    // On the first showing the texts are still empty, so this stores sizes of 0; the steps below
    // replace them with the largest size that fits.
    RefreshPage();
    ComputeMaximumSize();
    SetWidth(maxWidth_);
    SetHeight(maxHeight_);
    int dpi = width_ > 0 ? MulDiv(settings_->imageWidth, Resolution(), width_) : 0;
    dpi = std::max(dpi, minResolution_);
    dpiText_ = DpiText(dpi);
    // The truncated resolution can stand for slightly more than the available room, and the caps
    // in these two methods bring it back. 3000 image pixels in 4400 at 600 dpi give 409 dpi, and
    // 3000 * 600 / 409 is 4400 again.
    SetWidth(WidthFromDpi(dpi));
    SetHeight(HeightFromDpi(dpi));
    ShowTexts();
    Apply();

    const QMargins nc = NonClientMargins();
    const auto buttonsWidth = setup_->width() + print_->width() + close_->width();
    // Keeps the three buttons side by side and the two groups above them from overlapping when the
    // window is made small; the 80 pixels leave room for the margins.
    setMinimumSize(
        nc.left() + nc.right() + buttonsWidth + 80,
        nc.top() + nc.bottom() + sizeGroup_->height() + infoGroup_->height() + close_->height() + 80);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);  // the template's size is only the start
    LayoutControls();
    QApplication::restoreOverrideCursor();
    return true;
}

// Switches the mode without touching the entered sizes, so they are there again when the user
// switches back.
void CViewPrintDlog::OnPrintSizeRadio() {
    const bool atSize = atResolution_->isChecked();
    settings_->printAtSize = atSize ? 1 : 0;
    for (QWidget* w : sizeFields_) w->setEnabled(atSize);
    update();
}

// The caption's content changes the room left for the image, hence the new limits.
void CViewPrintDlog::OnImageInfoRadio() {
    settings_->imageInformation = infoYes_->isChecked() ? 1 : 0;
    Recompute();
    update();
}

void CViewPrintDlog::OnFont() {
    QFont font = kv::ContentQFont(settings_->font);
    // The stored height is in 96 dpi pixels, and its sign is dropped: 16 or -16 becomes 12 points.
    // The floor of 1 keeps the point size positive, as Qt requires.
    font.setPointSizeF(std::max(1, std::abs(settings_->font.height)) * 72.0 / 96.0);
    if (!fw::ChooseFont(this, font))
        return;
    settings_->font = kv::ContentFontFromQFont(font);
    // A larger caption font leaves less room for the image, so the size may have to shrink.
    Recompute();
}

// Sends the setup command to the owner's frame or, without one, to the application. No result is
// read, so the printer is prepared again in any case, keeping the current page.
void CViewPrintDlog::OnPrinterSetup() {
    QWidget* owner = parentWidget();
    auto* frame = owner ? qobject_cast<fw::FrameWindow*>(owner->window()) : nullptr;
    if (frame)
        kv::SendCommand(frame, ID_FILE_PRINT_SETUP);
    else if (fw::Application* app = fw::Application::Instance())
        app->OnCommand(ID_FILE_PRINT_SETUP);
    if (SetupPrinter(info_.currentPage))
        RefreshPage();
    else
        reject();
}

void CViewPrintDlog::OnPrint() {
    // The edits cap the sizes but can leave too low a resolution in place, so it is checked last
    // here. The user gets a message, the minimum is entered with its sizes, and the dialog stays
    // open for another press of Print.
    if (TextValue(dpiText_) < minResolution_) {
        if (fw::Application* app = fw::Application::Instance())
            app->MessageBox(QString::fromStdString(LoadResString(kMsgResolutionTooLow)));
        dpiText_ = DpiText(minResolution_);
        ResolutionChanged();
        return;
    }
    accept();
}

// The frame and caption are drawn inside the widget's own rectangle, so they are taken off here.
QRect CViewPrintDlog::ClientRect() const {
    return rect().marginsRemoved(NonClientMargins());
}

// Resize events can arrive before the controls exist or OnInitDialog has filled the lists; nothing
// is moved until then. Groups are shifted by the distance to their target, so their inner
// arrangement is kept and repeated calls do not add up.
void CViewPrintDlog::LayoutControls() {
    if (!close_ || sizeList_.isEmpty())
        return;
    const QRect client = ClientRect();
    // The buttons: Close 16 from the right, 8 from the bottom.
    MoveAll(buttonList_, QPoint(client.right() - 16 - close_->geometry().right(),
                                client.bottom() - 8 - close_->geometry().bottom()));
    // The print-size group 16 from the right and the top; the image-information group 16 from the
    // right, shifted down as much.
    const QPoint sizeShift(client.right() - 16 - sizeGroup_->geometry().right(),
                           client.top() + 16 - sizeGroup_->y());
    // Order matters from here: the font button takes its place from the info group and the Close
    // button, and the preview takes its size from the print-size group and the font button, so
    // each must already have moved.
    MoveAll(sizeList_, sizeShift);
    MoveAll(infoList_, QPoint(client.right() - 16 - infoGroup_->geometry().right(), sizeShift.y()));
    font_->move(infoGroup_->x(), close_->y() - 48);
    const int left = client.left() + 16, top = client.top() + 16;
    // Starting 16 from the left and 42 narrower than the space before the size group, the preview
    // leaves 26 pixels between them, room for the two frames that paintEvent draws 10 pixels
    // outside each. Its bottom edge lines up with the font button's.
    preview_->setGeometry(left, top, std::max(0, sizeGroup_->x() - client.left() - 42),
                          std::max(0, font_->geometry().bottom() + 1 - client.top() - 16));
    UpdateControlColors();
    update();
}

void CViewPrintDlog::resizeEvent(QResizeEvent* event) {
    CDialogEx::resizeEvent(event);
    LayoutControls();
}

QRect CViewPrintDlog::PreviewRect() const {
    return preview_ ? preview_->geometry() : QRect();
}

// The page's proportions fitted into the preview area, or an empty rectangle while no page size is
// known, in which case DrawPreview paints just the background.
QRect CViewPrintDlog::PaperRect() const {
    if (pageSize_.isEmpty())
        return QRect();
    return kv::StretchRectToFit(PreviewRect(), QRect(QPoint(0, 0), pageSize_), 1);
}

void CViewPrintDlog::DrawPreview(QPainter& painter) {
    if (!view_ || !info_.printer)
        return;
    painter.fillRect(PreviewRect().adjusted(-4, -4, 4, 4), GetSteelBlueColor());
    const QRect paper = PaperRect();
    if (paper.isEmpty())
        return;
    painter.fillRect(paper.adjusted(-1, -1, 1, 1), GetSysColor(COLOR_WINDOWFRAME));
    painter.fillRect(QRect(paper.right() + 2, paper.top() + 1, 2, paper.height() + 1),
                     GetSysColor(COLOR_BTNSHADOW));
    painter.fillRect(QRect(paper.left() + 1, paper.bottom() + 2, paper.width() + 1, 2),
                     GetSysColor(COLOR_BTNSHADOW));
    painter.fillRect(paper, Qt::white);
    painter.save();
    // Set before the window and viewport, while coordinates are still those of the dialog;
    // afterwards the same numbers would mean printer pixels.
    painter.setClipRect(paper);
    painter.setBackgroundMode(Qt::TransparentMode);
    // Maps printer pixels to the paper rectangle, so the view draws in page coordinates. A page
    // 4800 pixels wide shown 240 wide is reduced 20 to 1.
    painter.setWindow(QRect(QPoint(0, 0), pageSize_));
    painter.setViewport(paper);
    view_->DrawPrintPage(painter, QRect(QPoint(0, 0), pageSize_), pageOffset_.x(), pageOffset_.y());
    painter.restore();
}

// Painted from back to front: workspace, button band, bevelled frames, page, group boxes, then the
// window's own border and caption.
void CViewPrintDlog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = ClientRect();
    const QRect band(client.left(), close_->y() - 8, client.width(), client.bottom() + 1 - (close_->y() - 8));
    p.fillRect(client, GetThemeSysColor(COLOR_APPWORKSPACE));
    p.fillRect(band, GetThemeSysColor(COLOR_BTNFACE));
    const QColor workspace = GetThemeSysColor(COLOR_APPWORKSPACE);
    // One frame encloses both groups and the font button, so the panel follows wherever
    // LayoutControls puts them.
    QRect panel = sizeGroup_->geometry().united(infoGroup_->geometry()).united(font_->geometry());
    for (const QRect& r : {PreviewRect(), panel})
        DrawBevelFrame(p, r.adjusted(-10, -10, 10, 10), GetThemeSysColor(COLOR_BTNFACE), workspace, workspace,
                       GetThemeSysColor(COLOR_MENU), QColor(), GetAccentColor());
    DrawPreview(p);
    PaintGroupBoxes(p);
    PaintNonClient(p);
}
