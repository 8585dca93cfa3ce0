/*
 * Runs the print dialog: a preview of the current page beside a tree of top-level contents and the
 * page options. DoModal matches the colours and prepares the printer, then OnInitDialog fills the
 * controls from the settings shared with AnoPrinting. Option handlers write to those settings and
 * call Repaginate, which recounts the pages, keeps the current page within the count and repaints.
 * The preview uses the printer's own page drawing, scaled to the paper rectangle. Two flags guard
 * this: prepared_ is true only with a usable printer, and initialised_ holds back handlers during
 * set-up.
 */
#include "annotation/print/aphoto_print_dlog.h"

#include "ui/zel_frame_wnd.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "annotation/contents/aphoto_tree.h"
#include "annotation/print/ano_printing.h"
#include "base/edit_text.h"
#include "base/geometry.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "ui/content_qfont.h"
#include "ui/draw_helpers.h"
#include "ui/owner_draw_button.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

constexpr unsigned kSaveText = 6281;
constexpr unsigned kPrintText = 6282;
constexpr unsigned kRangeMessage = 61714;
constexpr char kHeaderValue[] = "AnoPrintHeader";
constexpr char kFooterValue[] = "AnoPrintFooter";

void MoveAll(const QList<QWidget*>& widgets, const QPoint& delta) {
    for (QWidget* w : widgets) w->move(w->pos() + delta);
}

}  // namespace

// Creates the controls at their template positions in dialog units; LayoutControls later moves
// them in pixels. The tree is left to OnInitDialog, so code that can run earlier, such as a
// resize, must allow for a null tree_.
CAPhotoPrintDlog::CAPhotoPrintDlog(QWidget* owner, kv::AnoPrinting& printing, bool metafileMode)
    : CDialogEx(kTemplateId, owner), printing_(printing), metafileMode_(metafileMode) {
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    setWindowIcon(DrawAnnotationIcon());
    SetDialogStyle(true, true, true);
    SetClientSizeDu(QSize(420, 252));
    header_ = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, kHeaderValue));
    footer_ = QString::fromStdString(kv::GetRegString(kv::kPreferenceSection, kFooterValue));

    // Only reserves the preview's place: the page is painted by the dialog itself in DrawPreview,
    // using this widget's geometry.
    preview_ = new QWidget(this);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    PlaceControl(preview_, QRect(7, 7, 170, 206), kIdAnoPreview);

    auto* columnsLabel = new QLabel(QStringLiteral("列数"), this);
    PlaceControl(columnsLabel, QRect(300, 9, 28, 8), kIdAnoColumnsLabel);
    columns_ = new QLineEdit(this);
    PlaceControl(columns_, QRect(330, 7, 24, 13), kIdAnoColumns);
    spin_ = new QScrollBar(Qt::Vertical, this);
    spin_->setRange(1, 3);
    // A vertical scroll bar has its minimum at the top; inverted, the larger column counts lie
    // upwards.
    spin_->setInvertedAppearance(true);
    spin_->setInvertedControls(true);
    PlaceControl(spin_, QRect(354, 7, 9, 13), kIdAnoColumnsSpin);
    auto* columnsUnit = new QLabel(QStringLiteral("(1～3)"), this);
    PlaceControl(columnsUnit, QRect(368, 9, 40, 8), kIdAnoColumnsUnit);
    optionList_ = {columnsLabel, spin_, columns_, columnsUnit};

    struct GroupSpec {
        const char* title;
        int group, on, off;
    };
    const GroupSpec specs[4] = {
        {"抽出画像", kIdAnoExtractedGroup, kIdAnoExtractedOn, kIdAnoExtractedOff},
        {"コンテンツエリア", kIdAnoAreaGroup, kIdAnoAreaOn, kIdAnoAreaOff},
        {"ページ番号", kIdAnoPageNumberGroup, kIdAnoPageNumberOn, kIdAnoPageNumberOff},
        {"日付", kIdAnoDateGroup, kIdAnoDateOn, kIdAnoDateOff}};
    // Group i owns radios_[2 * i] for on and radios_[2 * i + 1] for off. The order of specs must
    // match the flags arrays in OnInitDialog and OnRadio, or a button would switch another option.
    for (int i = 0; i < 4; ++i) {
        const int top = 26 + 30 * i;
        auto* group = new QGroupBox(QString::fromUtf8(specs[i].title), this);
        PlaceControl(group, QRect(300, top, 110, 26), specs[i].group);
        groups_.append(group);
        radios_[2 * i] = AddRadio(QStringLiteral("あり"), QRect(310, top + 11, 40, 10), specs[i].on);
        radios_[2 * i + 1] = AddRadio(QStringLiteral("なし"), QRect(356, top + 11, 40, 10), specs[i].off);
        optionList_ << group << radios_[2 * i] << radios_[2 * i + 1];
    }
    headerLabel_ = new QLabel(QStringLiteral("ヘッダー"), this);
    PlaceControl(headerLabel_, QRect(300, 148, 50, 8), kIdAnoHeaderLabel);
    headerEdit_ = new QLineEdit(this);
    PlaceControl(headerEdit_, QRect(300, 158, 110, 16), kIdAnoHeader);
    footerLabel_ = new QLabel(QStringLiteral("フッター"), this);
    PlaceControl(footerLabel_, QRect(300, 178, 50, 8), kIdAnoFooterLabel);
    footerEdit_ = new QLineEdit(this);
    PlaceControl(footerEdit_, QRect(300, 188, 110, 16), kIdAnoFooter);
    // Set before the textChanged connections below, so loading the stored texts doesn't run
    // OnHeaderEdited.
    headerEdit_->setText(header_);
    footerEdit_->setText(footer_);

    font_ = new CButtonEx(this);
    font_->setText(QStringLiteral("フォント"));
    PlaceControl(font_, QRect(300, 210, 50, 14), kIdAnoFont);

    previous_ = new CButtonEx(this);
    previous_->setText(QStringLiteral("前ページ"));
    PlaceControl(previous_, QRect(40, 216, 40, 12), kIdAnoPrevious);
    pageText_ = new QLabel(this);
    pageText_->setAlignment(Qt::AlignCenter);
    PlaceControl(pageText_, QRect(82, 218, 30, 8), kIdAnoPageText);
    next_ = new CButtonEx(this);
    next_->setText(QStringLiteral("次ページ"));
    PlaceControl(next_, QRect(114, 216, 40, 12), kIdAnoNext);

    setup_ = new CButtonEx(this);
    setup_->setText(QStringLiteral("プリンタ設定"));
    PlaceControl(setup_, QRect(250, 234, 54, 14), kIdAnoSetup);
    print_ = new CButtonEx(this);
    print_->setText(kv::ResText(metafileMode_ ? kSaveText : kPrintText));
    print_->setDefault(true);
    PlaceControl(print_, QRect(307, 234, 50, 14), kIdAnoPrint);
    close_ = new CButtonEx(this);
    close_->setText(QStringLiteral("終了"));
    PlaceControl(close_, QRect(360, 234, 50, 14), kIdAnoClose);

    // textEdited reports typing only, not setText, so putting back a refused value doesn't call
    // the handler again. The spin bar's handler therefore has to call OnColumnsEdited itself.
    connect(columns_, &QLineEdit::textEdited, this, &CAPhotoPrintDlog::OnColumnsEdited);
    connect(spin_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!initialised_ || value == lastColumns_)
            return;
        columns_->setText(QString::number(value));
        OnColumnsEdited();
    });
    connect(headerEdit_, &QLineEdit::textChanged, this, [this] { OnHeaderEdited(headerEdit_, header_); });
    connect(footerEdit_, &QLineEdit::textChanged, this, [this] { OnHeaderEdited(footerEdit_, footer_); });
    connect(font_, &QPushButton::clicked, this, &CAPhotoPrintDlog::OnFont);
    connect(setup_, &QPushButton::clicked, this, &CAPhotoPrintDlog::OnPrinterSetup);
    // Nothing is printed or saved here; the button only ends the dialog with IDOK, and the caller
    // acts on the result.
    connect(print_, &QPushButton::clicked, this, [this] { done(fw::IDOK); });
    connect(close_, &QPushButton::clicked, this, [this] { done(fw::IDCANCEL); });
    connect(previous_, &QPushButton::clicked, this, [this] {
        kv::AnoPrintPages& pages = printing_.Pages();
        pages.SetCurrentPage(std::max(1, pages.CurrentPage() - 1));
        UpdatePageControls();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        kv::AnoPrintPages& pages = printing_.Pages();
        pages.SetCurrentPage(std::min(printing_.Settings().pageCount, pages.CurrentPage() + 1));
        UpdatePageControls();
    });
}

CAPhotoPrintDlog::~CAPhotoPrintDlog() {
    // Header and footer are kept across runs, whichever button closed the dialog.
    kv::SetRegString(kv::kPreferenceSection, kHeaderValue, header_.toStdString());
    kv::SetRegString(kv::kPreferenceSection, kFooterValue, footer_.toStdString());
}

QRadioButton* CAPhotoPrintDlog::AddRadio(const QString& text, const QRect& du, int id) {
    auto* radio = new QRadioButton(text, this);
    // All eight radios are children of the dialog, and Qt would let only one of them be checked.
    // The click handler pairs them instead.
    radio->setAutoExclusive(false);
    PlaceControl(radio, du, id);
    connect(radio, &QRadioButton::clicked, this, [this, radio] {
        for (int i = 0; i < 8; ++i) {
            if (radios_[i] == radio) {
                // i ^ 1 is the other button of the pair: 4 gives 5 and 5 gives 4. Without
                // auto-exclusion a click on a checked radio unchecks it, so it is checked again
                // here. setChecked doesn't emit clicked, so this can't recurse.
                radios_[i ^ 1]->setChecked(false);
                radio->setChecked(true);
            }
        }
        OnRadio();
    });
    return radio;
}

// A failed match or a missing printer returns IDCANCEL before the dialog is ever shown. On success
// prepared_ is set, and OnInitDialog doesn't repeat the two steps.
int CAPhotoPrintDlog::DoModal() {
    if (!printing_.MatchPrintColors(parentWidget()) || !PreparePrinter(1))
        return fw::IDCANCEL;
    return CDialogEx::DoModal();
}

int CAPhotoPrintDlog::GetCurrentPage() const {
    return prepared_ ? printing_.Pages().CurrentPage() : 1;
}

// Also called again after the printer set-up, so info_ starts afresh each time. On failure
// prepared_ stays false, which stops Repaginate and DrawPreview from using a printer that isn't
// there. The page is taken as given; the Repaginate that follows brings it down to the page count.
bool CAPhotoPrintDlog::PreparePrinter(int page) {
    info_ = fw::PrintInfo();
    info_.direct = true;
    prepared_ = fw::DoPreparePrinting(this, info_) && info_.printer != nullptr;
    if (!prepared_)
        return false;
    printing_.SetupPrinting(*info_.printer, true, &info_);
    printing_.Pages().SetCurrentPage(page);
    return true;
}

bool CAPhotoPrintDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    buttonList_ = {setup_, print_, close_};
    navigationList_ = {previous_, pageText_, next_};

    // The tree lists the top-level contents only, all ticked.
    tree_ = new kv::CAPhotoTree(this);
    PlaceControl(tree_, QRect(185, 7, 100, 206), kIdAnoTree);
    tree_->SetShowDateTime(false);
    tree_->SetReadOnly(true);
    tree_->SetHotTracking(false);
    // One item per root, in root order, so the rows of this tree match the root indexes that
    // ReadPrintList stores.
    if (const kv::CAPhotoTree* source = printing_.Tree()) {
        std::vector<kv::ContentTreeItem> items;
        for (int n = 0; n < source->GetRootCount(); ++n)
            items.push_back({0, source->GetContent(source->GetRootAt(n))});
        tree_->LoadContents(items);
    }
    tree_->CheckAll(false);
    tree_->show();
    ReadPrintList();
    connect(tree_, &kv::CAPhotoTree::Notify, this, [this](int code) {
        if (code == kv::CAPhotoTree::kNotifyCheck) {
            ReadPrintList();
            Repaginate(false);
        }
    });

    // The header and footer must be in the settings before the first Repaginate below, since their
    // bands take height from the page body.
    kv::AnoPrintSettings& settings = printing_.Settings();
    settings.header = header_;
    settings.footer = footer_;
    lastColumns_ = settings.columnCount;
    columns_->setText(QString::number(settings.columnCount));
    // initialised_ is still false, so the spin bar's handler ignores this change and the clamp to
    // 1 to 3 isn't written back to the column count.
    spin_->setValue(std::clamp(settings.columnCount, 1, 3));
    const int32_t flags[4] = {settings.extractedImage, settings.contentArea, settings.pageNumber,
                              settings.date};
    for (int i = 0; i < 4; ++i) radios_[flags[i] ? 2 * i : 2 * i + 1]->setChecked(true);

    // Reached unprepared only when the dialog wasn't started through DoModal. The cancel is queued
    // so that it runs after this set-up has returned.
    if (!prepared_ && (!printing_.MatchPrintColors(parentWidget()) || !PreparePrinter(1))) {
        QMetaObject::invokeMethod(
            this, [this] { done(fw::IDCANCEL); }, Qt::QueuedConnection);
        return false;
    }
    const QMargins nc = NonClientMargins();
    int groupsHeight = 0;
    for (QGroupBox* g : groups_) groupsHeight += g->height();
    // The smallest window leaves room for half the template's preview width beside the tree and
    // the options, and for the groups, font button and bottom buttons stacked above each other.
    setMinimumSize(
        nc.left() + nc.right() + preview_->width() / 2 + tree_->width() + groups_.front()->width() + 80,
        nc.top() + nc.bottom() + groupsHeight + close_->height() + font_->height() + 148);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    initialised_ = true;
    Repaginate(false);
    LayoutControls();
    return true;
}

// The tree counts rows from 1 and the print list contents from 0: with rows 1 and 3 ticked the
// list is {0, 2}. With nothing ticked it is empty.
void CAPhotoPrintDlog::ReadPrintList() {
    std::vector<int32_t>& list = printing_.Settings().printList;
    list.clear();
    for (int index = 1; index <= tree_->GetCount(); ++index)
        if (tree_->IsChecked(index))
            list.push_back(index - 1);
}

// Called after each change that can move a page break. The current page is only ever lowered: on
// page 5 of a plan that shrinks to 3 pages the preview goes to page 3, otherwise it stays.
// newMargins is passed as true only after the printer set-up, since the options don't affect the
// margins.
void CAPhotoPrintDlog::Repaginate(bool newMargins) {
    if (!prepared_)
        return;
    const int count = printing_.SetupPrinting(*info_.printer, newMargins, &info_);
    kv::AnoPrintPages& pages = printing_.Pages();
    if (pages.CurrentPage() > count)
        pages.SetCurrentPage(count);
    UpdatePageControls();
}

// Both the page buttons and Repaginate end here. The closing update() is what redraws the preview,
// because the page is part of the dialog's own painting.
void CAPhotoPrintDlog::UpdatePageControls() {
    const int current = printing_.Pages().CurrentPage();
    const int count = printing_.Settings().pageCount;
    pageText_->setText(QStringLiteral("%1/%2").arg(current).arg(count));
    previous_->setEnabled(current > 1);
    next_->setEnabled(current < count);
    update();
}

// Reads only the on button of each pair, at 0, 2, 4 and 6; AddRadio has already made the off
// button its opposite.
void CAPhotoPrintDlog::OnRadio() {
    kv::AnoPrintSettings& s = printing_.Settings();
    int32_t* flags[4] = {&s.extractedImage, &s.contentArea, &s.pageNumber, &s.date};
    for (int i = 0; i < 4; ++i) *flags[i] = radios_[2 * i]->isChecked() ? 1 : 0;
    Repaginate(false);
}

// Handles typing and the spin bar alike. An empty field is left alone so that a digit can be
// replaced; anything else outside 1 to 3, such as 12 or a letter, brings the message and the last
// accepted count, and the settings stay unchanged.
void CAPhotoPrintDlog::OnColumnsEdited() {
    if (!initialised_)
        return;
    const QString text = columns_->text().trimmed();
    if (text.isEmpty())
        return;  // still typing
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 3) {
        fw::MessageBoxRequest request;
        request.owner = this;
        request.text = kv::ResText(kRangeMessage).arg(1).arg(3);
        request.type = fw::MB_OK | fw::MB_ICONEXCLAMATION;
        fw::ShowMessageBox(request);
        columns_->setText(QString::number(lastColumns_));
        return;
    }
    lastColumns_ = value;
    printing_.Settings().columnCount = value;
    {
        // Blocked so that following the typed value doesn't start the spin bar's handler, which
        // would come back here.
        const QSignalBlocker blocker(spin_);
        spin_->setValue(value);
    }
    Repaginate(false);
}

// `text` is header_ or footer_, and is read back after the limit has been applied, so it holds
// what the field really shows. During set-up only the member changes; OnInitDialog copies both to
// the settings.
void CAPhotoPrintDlog::OnHeaderEdited(QLineEdit* edit, QString& text) {
    kv::LineEditControl<QLineEdit> control(*edit);
    kv::LimitEditTextAtCaret(control, kv::AnoPrintSettings::kHeaderLimit);
    text = edit->text();
    if (!initialised_)
        return;
    kv::AnoPrintSettings& settings = printing_.Settings();
    settings.header = header_;
    settings.footer = footer_;
    Repaginate(false);
}

// Keeps prompt_ off while another dialog runs, and turns it on again only if it was on before.
// prompt_ may be null.
bool CAPhotoPrintDlog::WithoutPrompt(const std::function<bool()>& run) {
    const bool wasEnabled = prompt_ && prompt_->IsEnabled();
    if (prompt_)
        prompt_->Disable();
    const bool result = run();
    if (wasEnabled)
        prompt_->Enable();
    return result;
}

void CAPhotoPrintDlog::OnFont() {
    kv::AnoPrintSettings& settings = printing_.Settings();
    QFont font = kv::ContentQFont(settings.textFont);
    // The font chooser works in points, the text font in 96 dpi pixels: a height of -11 becomes 11
    // * 72 / 96 = 8.25 points. The minimum of 1 keeps a zero height from giving an invalid point
    // size.
    font.setPointSizeF(std::max(1, std::abs(settings.textFont.height)) * 72.0 / 96.0);
    const bool chosen = WithoutPrompt([&] { return fw::ChooseFont(this, font); });
    if (!chosen)
        return;
    settings.textFont = kv::ContentFontFromQFont(font);
    Repaginate(false);
}

void CAPhotoPrintDlog::OnPrinterSetup() {
    QWidget* owner = parentWidget();
    auto* frame = owner ? qobject_cast<fw::FrameWindow*>(owner->window()) : nullptr;
    // The set-up command goes to the owner's frame window if there is one, else to the
    // application, and only without both is the set-up run directly.
    WithoutPrompt([&] {
        if (frame)
            kv::SendCommand(frame, ID_FILE_PRINT_SETUP);
        else if (fw::Application* app = fw::Application::Instance())
            app->OnCommand(ID_FILE_PRINT_SETUP);
        else
            fw::RunPrintSetup(this);
        return true;
    });
    // The printer or its paper may have changed, so it is prepared anew, even if the set-up was
    // cancelled. The current page is kept, and Repaginate lowers it if the new plan is shorter.
    if (!PreparePrinter(printing_.Pages().CurrentPage())) {
        done(fw::IDCANCEL);
        return;
    }
    Repaginate(true);
}

// The dialog's caption and frame lie inside the widget's own rectangle, so layout and painting
// must start from this one rather than rect().
QRect CAPhotoPrintDlog::ClientRect() const {
    return rect().marginsRemoved(NonClientMargins());
}

// Works from the bottom right inwards, and the order matters: the buttons are placed first because
// the font button, tree and preview measure from close_, then the option column, from which the
// tree and at last the preview take their right edges. Groups of controls move by the difference
// from their present position, so a repeated call with the same size changes nothing. Resize
// events before OnInitDialog find no tree and leave at once.
void CAPhotoPrintDlog::LayoutControls() {
    if (!tree_ || buttonList_.isEmpty())
        return;
    const QRect client = ClientRect();
    MoveAll(buttonList_, QPoint(client.right() - 16 - close_->geometry().right(),
                                client.bottom() - 8 - close_->geometry().bottom()));
    // The option column: 16 from the right and the top.
    QRect column;
    for (QWidget* w : optionList_) column = column.united(w->geometry());
    MoveAll(optionList_, QPoint(client.right() - 16 - column.right(), client.top() + 16 - column.top()));
    // Follows the widgets just moved, since the lines below use the column's left edge and width.
    column.moveTopRight(QPoint(client.right() - 16, client.top() + 16));
    font_->move(column.left(), close_->y() - 8 - 8 - font_->height());
    // Header and footer share the height left between the groups and the font button.
    const int labelHeight = headerLabel_->height();
    const int top = groups_.back()->geometry().bottom() + 8;
    // Each field also needs its label, 2 px under it and 8 px after it, hence labelHeight + 10.
    // With the font button at 400, top at 200 and labels of 16 the fields get (400 - 8 - 200 - 52)
    // / 2 = 70 px. In a low window they stay 16 px high.
    const int editHeight = std::max(16, (font_->y() - 8 - top - 2 * (labelHeight + 10)) / 2);
    headerLabel_->move(column.left(), top);
    headerEdit_->setGeometry(column.left(), top + labelHeight + 2, column.width(), editHeight);
    footerLabel_->move(column.left(), headerEdit_->geometry().bottom() + 8);
    footerEdit_->setGeometry(column.left(), footerLabel_->geometry().bottom() + 2, column.width(),
                             editHeight);
    // The tree 32 left of the column, the preview from 16, 16 up to 32 left of the tree.
    const int navHeight = previous_->height();
    // Leaves room for the page navigation. With close_ at 500 and buttons 20 high, bottom is 456,
    // the navigation takes 464 to 484, and 8 px remain above the button band that starts at 492.
    const int bottom = close_->y() - 8 - 8 - navHeight - 8;
    tree_->setGeometry(column.left() - 32 - tree_->width(), client.top() + 16, tree_->width(),
                       std::max(0, bottom - client.top() - 16));
    preview_->setGeometry(client.left() + 16, client.top() + 16,
                          std::max(0, tree_->x() - 32 - client.left() - 16),
                          std::max(0, bottom - client.top() - 16));
    // The page navigation centred under the preview.
    const int navWidth = next_->geometry().right() - previous_->x();
    MoveAll(navigationList_, QPoint(preview_->x() + (preview_->width() - navWidth) / 2 - previous_->x(),
                                    bottom + 8 + (navHeight - previous_->height()) - previous_->y()));
    UpdateControlColors();
    update();
}

void CAPhotoPrintDlog::resizeEvent(QResizeEvent* event) {
    CDialogEx::resizeEvent(event);
    LayoutControls();
}

QRect CAPhotoPrintDlog::PreviewRect() const {
    return preview_ ? preview_->geometry() : QRect();
}

// Empty until a first pagination has set the page size; DrawPreview then paints only the
// background.
QRect CAPhotoPrintDlog::PaperRect() const {
    const QSize page = printing_.Pages().PageSize();
    if (page.isEmpty())
        return QRect();
    return kv::FitRectCentered(PreviewRect(), QRect(QPoint(0, 0), page), 1);
}

// The frame and shadow are drawn in dialog pixels. After that the window is the page in device
// pixels and the viewport the paper, so a page 4800 wide on paper 400 wide is drawn at 1 to 12 by
// the same code as the print.
void CAPhotoPrintDlog::DrawPreview(QPainter& painter) {
    painter.fillRect(PreviewRect().adjusted(-4, -4, 4, 4), GetSteelBlueColor());
    const QRect paper = PaperRect();
    if (!prepared_ || paper.isEmpty())
        return;
    const QSize page = printing_.Pages().PageSize();
    painter.fillRect(paper.adjusted(-1, -1, 1, 1), GetSysColor(COLOR_WINDOWFRAME));
    painter.fillRect(QRect(paper.right() + 2, paper.top() + 3, 3, paper.height()),
                     GetSysColor(COLOR_BTNSHADOW));
    painter.fillRect(QRect(paper.left() + 3, paper.bottom() + 2, paper.width(), 3),
                     GetSysColor(COLOR_BTNSHADOW));
    painter.fillRect(paper, Qt::white);
    painter.save();
    // Set before the window and viewport change, so the clip is still read in dialog pixels.
    painter.setClipRect(paper);
    painter.setWindow(QRect(QPoint(0, 0), page));
    painter.setViewport(paper);
    printing_.DrawPrintPage(painter, QRect(QPoint(0, 0), page));
    painter.restore();
}

void CAPhotoPrintDlog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = ClientRect();
    // The button band starts 8 px above the close button. QRect::bottom() is the last row inside,
    // hence the + 1: with close_ at 560 and bottom at 599 the band runs from 552 and is 48 high.
    const QRect band(client.left(), close_->y() - 8, client.width(), client.bottom() + 1 - (close_->y() - 8));
    const QColor workspace = GetThemeSysColor(COLOR_APPWORKSPACE);
    p.fillRect(client, workspace);
    p.fillRect(band, GetThemeSysColor(COLOR_BTNFACE));
    // The frame must enclose the font button too, which isn't in optionList_. The header and
    // footer fields lie between the groups and that button, so the union covers them.
    QRect options = font_->geometry();
    for (QWidget* w : optionList_) options = options.united(w->geometry());
    const QRect pictures = PreviewRect().united(tree_ ? tree_->geometry() : QRect());
    for (const QRect& r : {pictures, options})
        DrawBevelFrame(p, r.adjusted(-10, -10, 10, 10), GetThemeSysColor(COLOR_BTNFACE), workspace, workspace,
                       GetThemeSysColor(COLOR_MENU), QColor(), GetAccentColor());
    DrawPreview(p);
    PaintGroupBoxes(p);
    PaintNonClient(p);
}
