/*
 * Builds the annotation window around one CAPhotoView and keeps its bars in step with the view's
 * state. The constructor makes the bars, restores the stored placement and starts a repeating
 * timer; AttachView() then puts the view below the tool bar. Menu and tool bar both ask
 * OnUpdateCommand() how an item should look; it answers for the frame's own commands and passes
 * the rest to the view. Commands arrive in OnCommand(), which leaves unknown ones to the base
 * class. Show, resize and pane events lead to UpdateMinimumSize(), which keeps the window large
 * enough for both panes.
 */
#include "annotation/window/ano_main_frame.h"

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/window/aphoto_doc.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "ui/status_bar_ex.h"
#include "ui/theme.h"
#include "ui/tool_bar_ex.h"
#include "ui/window_metrics.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kFrameRectName = 6;  // string "AnoFrame"
// Used both to place the button in the tool bar and to find it again in SetViewOnly(), so the two
// cannot drift apart.
constexpr int kFontCommand = 202;

}  // namespace

// The order matters: the bars come first, then the prompt tracker that writes into the status bar,
// then the stored visibility, and the timer last, because OnTimer() uses all of them.
CAnoMainFrame::CAnoMainFrame() {
    // Text 129 holds several fields separated by newlines; the first is the window title.
    setWindowTitle(kv::ResText(129).split(QLatin1Char('\n')).value(0));
    QPixmap icon(16, 16);
    icon.fill(GetAccentColor());
    {
        QPainter p(&icon);
        p.fillRect(QRect(2, 2, 12, 12), QColor(255, 251, 240));
        p.fillRect(QRect(4, 5, 8, 2), GetDeepPurpleColor());
        p.fillRect(QRect(4, 9, 6, 2), GetDeepPurpleColor());
    }
    SetCaptionIcon(QIcon(icon));
    resize(900, 640);
    QRect stored;
    // A stored rectangle counts only while it still lies on a screen, for instance not after a
    // monitor was unplugged. Otherwise the 900 x 640 size set above stays.
    if (kv::GetRegRect(kv::kPreferenceSection, kFrameRectName, &stored) && kv::IsRectOnScreen(stored))
        setGeometry(stored);

    CMenuBar& bar = MenuBar();
    bar.SetBarColor(GetThemeSysColor(COLOR_MENU));
    bar.Create(this, QMargins(), 59398);
    bar.LoadMenu(MenuLayout());
    bar.SetBorders(QMargins(4, 2, 4, 2));
    setMenuWidget(&bar);
    accel_.Load(this, Accelerators());
    bar.OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });
    // The first menu is File in both layouts. Its recent entries are rebuilt each time it is about
    // to open, so the list is current without anyone having to notify the frame.
    if (QMenu* file = bar.ItemCount() > 0 ? bar.Item(0).submenu : nullptr)
        connect(file, &QMenu::aboutToShow, this, [this, file] { FillRecentFiles(file); });

    toolRow_ = new QWidget(this);
    toolBar_ = new CToolBarEx(toolRow_);
    toolBar_->SetPromptSource([this](int id) { return MenuBar().CommandPrompt(id); });
    // The ids stand in the order of the pictures in ToolBarBitmap(): 57635 goes with cell 0,
    // kFontCommand with cell 4, 263 with cell 12. A button added or moved here needs the same
    // change in the strip.
    toolBar_->SetButtons({57635, 57634, 57637, 57643, kFontCommand, 250, 249, 301, 258, 259, 260, 261, 263});
    toolBar_->SetFaceColor(GetThemeSysColor(COLOR_BTNFACE));
    toolBar_->SetSizes(QSize(31, 30), QSize(24, 24));
    // Magenta is the strip's transparent colour; the bar lets its face colour show through.
    QImage strip = ToolBarBitmap();
    // pixel() returns the alpha byte as well, 0xFFFF00FF for magenta in an RGB32 image, so the
    // mask cuts it off before the comparison.
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                strip.setPixel(x, y, toolBar_->FaceColor().rgb());
    toolBar_->LoadBitmap(strip);
    toolRow_->setFixedHeight(toolBar_->sizeHint().height());
    // No layout manages the bar inside its row, so it gets a fixed width of 2000 that does not
    // follow the window. The row clips whatever reaches past its edge.
    toolBar_->setGeometry(QRect(QPoint(0, 0), QSize(2000, toolBar_->sizeHint().height())));

    statusBar_ = new CStatusBarEx(this);
    // Three panes, in the order of the StatusPane enum, which the calls below use as indexes.
    statusBar_->SetIndicators({0, 32790, 0});
    statusBar_->SetPaneInfo(kMessagePane, 0, SBPS_STRETCH | SBPS_NOBORDERS, 100);
    statusBar_->SetPaneInfo(kSizePane, 32790, SBPS_NORMAL,
                            QFontMetrics(font()).horizontalAdvance("0000 x 0000") + 4);
    // The pane is measured with the same text OnTimer() writes into it, so the text fits whatever
    // its language or font.
    statusBar_->SetPaneInfo(kReadOnlyPane, 0, SBPS_NORMAL,
                            QFontMetrics(font()).horizontalAdvance(kv::ResText(6253)) + 4);
    setStatusBar(statusBar_);
    prompt_ = std::make_unique<CStatusPrompt>(statusBar_, kMessagePane);
    prompt_->Enable();

    // The 1 is the default, so both bars show until the user has stored another choice. The value
    // names must match those in SaveFrameSettings().
    ShowToolBar(kv::GetRegDword(kv::kPreferenceSection, "AnoToolBar", 1) != 0);
    ShowStatusBar(kv::GetRegDword(kv::kPreferenceSection, "AnoStatBar", 1) != 0);
    timer_.setInterval(kTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CAnoMainFrame::OnTimer);
    timer_.start();
}

CAnoMainFrame::~CAnoMainFrame() {
    timer_.stop();
}

// Puts the tool bar row above the view in one column. The row has a fixed height and the view has
// the stretch, so the view takes all the height that is left. If the view is already the central
// widget, it has to be taken out first: setCentralWidget() deletes the widget it replaces.
void CAnoMainFrame::AttachView(CAPhotoView* view) {
    takeCentralWidget();  // the view moves under the tool bar row
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolRow_);
    view->setParent(central);
    column->addWidget(view, 1);
    setCentralWidget(central);
    // The view gets a plain pointer to the prompt tracker; the frame goes on owning it.
    view->SetOwner(this, prompt_.get());
    // setParent() hides a widget, so the view has to be shown again.
    view->show();
}

// Only the hidden bit changes; the button's other state bits, such as enabled or checked, are
// carried over.
void CAnoMainFrame::SetViewOnly(bool viewOnly) {
    const int font = toolBar_->CommandToIndex(kFontCommand);
    const unsigned char state = toolBar_->GetButtonState(font);
    toolBar_->SetButtonState(font, viewOnly ? (state | TBSTATE_HIDDEN) : (state & ~TBSTATE_HIDDEN));
}

// Null while there is no active view or when it is of another class, so callers check the result.
CAPhotoView* CAnoMainFrame::View() const {
    return qobject_cast<CAPhotoView*>(GetActiveView());
}

#if defined(KV_READER_BUILD)
// The reader's menu: viewing, playing and printing only.
std::vector<MenuTemplateItem> CAnoMainFrame::MenuLayout() {
    // A leaf entry: the empty braces are its submenu. Entries that open a submenu carry id 0 and a
    // filled list instead.
    const auto item = [](const char* text, int id) {
        return MenuTemplateItem{QString::fromUtf8(text), id, {}};
    };
    // An entry without text, id or submenu stands for a separator line.
    const MenuTemplateItem sep{};
    // The ID_FILE_MRU_FILE1 entry marks the place of the recent files. FillRecentFiles() finds it
    // by its id and puts the current list there.
    return {
        {QStringLiteral("ファイル(&F)"),
         0,
         {item("開く...(&O)\tCtrl+O", 314), item("印刷(&P)...\tCtrl+P", 57609), sep,
          item("最近使ったファイル", ID_FILE_MRU_FILE1), sep, item("終了(&X)", 57665)}},
        {QStringLiteral("編集(&E)"),
         0,
         {item("元に戻す(&U)\tCtrl+Z", 57643), sep, item("切り取り(&T)\tCtrl+X", 57635),
          item("コピー(&C)\tCtrl+C", 57634), item("貼り付け(&P)\tCtrl+V", 57637)}},
        {QStringLiteral("表示(&V)"),
         0,
         {item("拡大(&I)", 249),
          item("縮小(&O)", 250),
          item("ズーム(&Z)", 301),
          sep,
          item("右90°回転(&R)\tCtrl+R", 252),
          item("左90°回転(&L)\tCtrl+Shift+R", 253),
          sep,
          item("ツールバー(&T)", 59392),
          item("ステータスバー(&S)", 59393),
          sep,
          {QStringLiteral("コンテンツ領域(&A)"),
           0,
           {item("矩形(&R)", 258), item("角丸四角形(&O)", 259), item("楕円(&E)", 260),
            item("フリーハンド(&F)", 261), item("手のひらカーソル(&H)", 263)}},
          item("作成日とユーザー名(&D)", 241)}},
        {QStringLiteral("コンテンツ(&C)"), 0, {item("音声・画像再生(&P)", 32811)}},
        {QStringLiteral("ヘルプ(&H)"), 0, {item("バージョン情報(&A)...", 57664), item("ヘルプ(&H)", 227)}},
    };
}

// Each key here is also written after the tab in the matching MenuLayout() text, so the two have
// to be changed together.
std::vector<AccelEntry> CAnoMainFrame::Accelerators() {
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier;
    return {
        {QKeyCombination(C, Qt::Key_O), 314},   {QKeyCombination(C, Qt::Key_P), 57609},
        {QKeyCombination(C, Qt::Key_Z), 57643}, {QKeyCombination(C, Qt::Key_X), 57635},
        {QKeyCombination(C, Qt::Key_C), 57634}, {QKeyCombination(C, Qt::Key_V), 57637},
        {QKeyCombination(C, Qt::Key_R), 252},   {QKeyCombination(C | S, Qt::Key_R), 253},
    };
}
#else
// Same pairing as in the menu texts below: Ctrl+Shift+S, for example, sends 57604, the id of the
// entry that shows this key. A key changed here needs its menu text changed too.
std::vector<AccelEntry> CAnoMainFrame::Accelerators() {
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier;
    const auto key = [](Qt::KeyboardModifiers m, Qt::Key k) { return QKeyCombination(m, k); };
    return {
        {key(C, Qt::Key_O), 314},   {key(C, Qt::Key_S), 57603},   {key(C | S, Qt::Key_S), 57604},
        {key(C, Qt::Key_P), 57609}, {key(C, Qt::Key_Z), 57643},   {key(C, Qt::Key_X), 57635},
        {key(C, Qt::Key_C), 57634}, {key(C, Qt::Key_V), 57637},   {key(C, Qt::Key_F), 166},
        {key(C, Qt::Key_R), 252},   {key(C | S, Qt::Key_R), 253},
    };
}

// The full menu, with the saving and editing entries. As FillRecentFiles() locates the recent
// files by id and the constructor takes the first menu for File, the entries around them can be
// moved, but File has to stay first.
std::vector<MenuTemplateItem> CAnoMainFrame::MenuLayout() {
    const auto item = [](const char* text, int id) {
        return MenuTemplateItem{QString::fromUtf8(text), id, {}};
    };
    const MenuTemplateItem sep{};
    return {
        {QStringLiteral("ファイル(&F)"),
         0,
         {item("開く...(&O)\tCtrl+O", 314), item("親画像を追加(&M)...", 165), sep,
          item("保存(&S)\tCtrl+S", 57603), item("名前を付けて保存(&A)...\tCtrl+Shift+S", 57604),
          item("コンテンツの保存(&C)...", 300), item("プリント画面の保存(&E)...", 271), sep,
          item("印刷(&P)...\tCtrl+P", 57609), item("カラーマッチング設定(&G)...", 170),
          item("メール作成(&L)...", 57612), sep, item("最近使ったファイル", ID_FILE_MRU_FILE1), sep,
          item("閉じる(&X)", 57602), item("終了(&Q)", 57665)}},
        {QStringLiteral("編集(&E)"),
         0,
         {item("元に戻す(&U)\tCtrl+Z", 57643), sep, item("切り取り(&T)\tCtrl+X", 57635),
          item("コピー(&C)\tCtrl+C", 57634), item("貼り付け(&P)\tCtrl+V", 57637), sep,
          item("コメント検索(&F)...\tCtrl+F", 166)}},
        {QStringLiteral("表示(&V)"),
         0,
         {item("拡大(&I)", 249),
          item("縮小(&O)", 250),
          item("ズーム(&Z)", 301),
          sep,
          item("右90°回転(&R)\tCtrl+R", 252),
          item("左90°回転(&L)\tCtrl+Shift+R", 253),
          sep,
          item("ツールバー(&T)", 59392),
          item("ステータスバー(&S)", 59393),
          sep,
          {QStringLiteral("コンテンツ領域(&A)"),
           0,
           {item("矩形(&R)", 258), item("角丸四角形(&O)", 259), item("楕円(&E)", 260),
            item("フリーハンド(&F)", 261), item("手のひらカーソル(&H)", 263)}},
          item("作成日とユーザー名(&D)", 241)}},
        {QStringLiteral("コンテンツ(&C)"),
         0,
         {item("追加(&A)", 307), item("削除(&D)", 32787), item("フォント(&F)...", 202),
          item("音声・画像再生(&P)", 32811)}},
        {QStringLiteral("ヘルプ(&H)"), 0, {item("ヘルプ(&H)", 227), item("バージョン情報(&A)...", 57664)}},
    };
}
#endif

// The base class sees the event first; the shortcuts are tried only if it did not take the event.
bool CAnoMainFrame::PreTranslateMessage(QObject* target, QEvent* event) {
    return CZelFrameWnd::PreTranslateMessage(target, event) || accel_.Translate(event);
}

// Cell i starts at x = i * 24, so cell 5 begins at 120 and the whole strip is 312 wide. The
// painter's pen and brush carry over from one picture to the next, so a picture sets what it needs
// before drawing.
QImage CAnoMainFrame::ToolBarBitmap() {
    QImage strip(13 * 24, 24, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    // Smoothed edges would mix ink with magenta, and the constructor replaces only pixels that are
    // exactly magenta, so lines and shapes would keep a pink fringe.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink(42, 0, 85), paper(255, 251, 240), accent(0, 102, 204);
    const auto cell = [](int i) { return QRect(i * 24, 0, 24, 24); };
    const auto page = [&](const QRect& r) {
        p.setPen(ink);
        p.setBrush(paper);
        p.drawRect(r);
        p.drawLine(r.left() + 2, r.top() + 3, r.right() - 2, r.top() + 3);
        p.drawLine(r.left() + 2, r.top() + 6, r.right() - 3, r.top() + 6);
    };
    // 0 cut: scissors
    {
        const QRect c = cell(0);
        p.setPen(QPen(ink, 2));
        p.drawLine(c.left() + 7, c.top() + 3, c.left() + 15, c.top() + 15);
        p.drawLine(c.left() + 16, c.top() + 3, c.left() + 8, c.top() + 15);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(c.left() + 3, c.top() + 15, 6, 6));
        p.drawEllipse(QRect(c.left() + 14, c.top() + 15, 6, 6));
    }
    // 1 copy: two pages
    page(cell(1).adjusted(3, 3, -9, -7));
    // Both pages measure 12 x 14. This one lies 6 to the right and 5 down and is drawn second, so
    // it covers the corner of the first.
    page(cell(1).adjusted(9, 8, -3, -2));
    // 2 paste: board and page
    p.setPen(ink);
    p.setBrush(QColor(204, 153, 51));
    p.drawRect(cell(2).adjusted(3, 4, -8, -3));
    page(cell(2).adjusted(10, 9, -3, -2));
    // 3 undo: curved arrow
    {
        const QRect c = cell(3);
        p.setPen(QPen(accent, 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The arc starts at the
        // top (90) and runs 200 degrees clockwise to the lower left; the arrow head is set at its
        // upper end.
        p.drawArc(QRect(c.left() + 5, c.top() + 6, 14, 12), 90 * 16, -200 * 16);
        p.setBrush(accent);
        p.drawPolygon(QPolygon({QPoint(c.left() + 3, c.top() + 6), QPoint(c.left() + 11, c.top() + 2),
                                QPoint(c.left() + 11, c.top() + 10)}));
    }
    // 4 font: the letter A
    {
        QFont f = p.font();
        // A size in pixels, not points, keeps the letter within its 24-pixel cell at any screen
        // resolution.
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(cell(4), Qt::AlignCenter, QStringLiteral("A"));
    }
    // 5 zoom out, 6 zoom in, 7 zoom to the area: magnifiers
    for (int i = 5; i <= 7; ++i) {
        const QRect c = cell(i);
        p.setPen(QPen(ink, 2));
        p.setBrush(paper);
        p.drawEllipse(QRect(c.left() + 3, c.top() + 3, 13, 13));
        p.drawLine(c.left() + 15, c.top() + 15, c.left() + 21, c.top() + 21);
        // The minus stroke goes into all three cells. Cell 6 gets an upright that turns it into a
        // plus, cell 7 a dotted frame around it.
        p.setPen(QPen(accent, 2));
        p.drawLine(c.left() + 6, c.top() + 9, c.left() + 13, c.top() + 9);
        if (i == 6)
            p.drawLine(c.left() + 9, c.top() + 6, c.left() + 9, c.top() + 13);
        if (i == 7) {
            p.setPen(QPen(accent, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(c.left() + 6, c.top() + 6, 7, 7));
        }
    }
    // 8 rectangle, 9 rounded rectangle, 10 ellipse, 11 freehand
    p.setPen(QPen(ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell(8).adjusted(4, 6, -4, -6));
    p.drawRoundedRect(cell(9).adjusted(4, 6, -4, -6), 4, 4);
    p.drawEllipse(cell(10).adjusted(4, 6, -4, -6));
    {
        const QRect c = cell(11);
        // The control points lie first above and then below the line between the ends, which gives
        // the stroke its S shape.
        QPainterPath path(QPointF(c.left() + 4, c.top() + 16));
        path.cubicTo(c.left() + 6, c.top() + 2, c.left() + 14, c.top() + 24, c.left() + 20, c.top() + 6);
        p.drawPath(path);
    }
    // 12 hand: palm and fingers
    {
        const QRect c = cell(12);
        p.setPen(ink);
        p.setBrush(QColor(255, 220, 180));
        // The fingers stand 4 pixels apart; the two outer ones start 2 pixels lower than the
        // middle ones.
        for (int f = 0; f < 4; ++f)
            p.drawRoundedRect(QRect(c.left() + 5 + f * 4, c.top() + 3 + (f == 0 || f == 3 ? 2 : 0), 3, 10), 1,
                              1);
        // Drawn last, so the palm, which starts at y = 11, covers the finger ends at 13 and 15.
        p.drawRoundedRect(QRect(c.left() + 5, c.top() + 11, 15, 10), 3, 3);
    }
    return strip;
}

// Polls instead of waiting for notices: whatever changed in the view or document shows up in the
// bars at the next tick.
void CAnoMainFrame::OnTimer() {
    if (prompt_ == nullptr)
        return;
    prompt_->Update();
    CAPhotoDoc* doc = qobject_cast<CAPhotoDoc*>(GetActiveDocument());
    statusBar_->SetPaneText(kReadOnlyPane,
                            doc != nullptr && doc->IsReadOnly() ? kv::ResText(6253) : QString());
    // Borrows the command update to fetch a text: the view fills in the state for the size pane's
    // id. Without a view the text stays unset and the pane is cleared.
    kv::CommandState size;
    size.id = 32790;
    OnUpdateCommand(size);
    statusBar_->SetPaneText(kSizePane, size.text.value_or(QString()));
    toolBar_->OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });
}

// Called for menu items and tool buttons alike. The frame's own ids return early, so the view is
// asked only about commands the frame does not answer itself.
void CAnoMainFrame::OnUpdateCommand(kv::CommandState& state) {
    if (state.id == 59392) {
        state.checked = toolBarVisible_;
        return;
    }
    if (state.id == 59393) {
        state.checked = statusBarVisible_;
        return;
    }
    if (state.id >= ID_FILE_MRU_FILE1 && state.id < ID_FILE_MRU_FILE1 + kMaxRecentEntries) {
        const fw::Application* app = fw::Application::Instance();
        // The offset from the first id is the position in the list: with two recent files, offsets
        // 0 and 1 are enabled and 2 and 3 are not.
        state.enabled = app != nullptr && state.id - ID_FILE_MRU_FILE1 < app->RecentFiles().size();
        return;
    }
    if (CAPhotoView* view = View())
        view->OnUpdateCommand(state);
}

void CAnoMainFrame::SaveFrameSettings() {
    kv::SetRegRect(kv::kPreferenceSection, kFrameRectName, frameGeometry());
    kv::SetRegDword(kv::kPreferenceSection, "AnoToolBar", toolBarVisible_ ? 1 : 0);
    kv::SetRegDword(kv::kPreferenceSection, "AnoStatBar", statusBarVisible_ ? 1 : 0);
}

// The settings are stored before the base class decides, so they are kept even if closing is
// refused. The timer stops only when the window really closes; a window that stays open keeps its
// tick.
void CAnoMainFrame::closeEvent(QCloseEvent* event) {
    SaveFrameSettings();
    CZelFrameWnd::closeEvent(event);
    if (event->isAccepted())
        timer_.stop();
}

// The wish is kept in its own flag because isVisible() is also false for a child of a hidden
// window, as in the constructor. The menu's check mark and the saved setting read the flag.
void CAnoMainFrame::ShowToolBar(bool show) {
    toolBarVisible_ = show;
    toolRow_->setVisible(show);
}

void CAnoMainFrame::ShowStatusBar(bool show) {
    statusBarVisible_ = show;
    statusBar_->setVisible(show);
}

void CAnoMainFrame::OnOpenImageContent() {
    CAPhotoView* view = View();
    if (view == nullptr || !imageSink_)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    kv::CRawImage main, display, print;
    QString path;
    kv::ContentTime time;
    const bool ready = view->PrepareImageContent(main, display, print, path, time);
    // Restored before the result is looked at, so a failed preparation does not leave the wait
    // cursor behind.
    QApplication::restoreOverrideCursor();
    if (!ready)
        return;
    // The content's date parts are read as local time and handed on as seconds since the epoch.
    const QDateTime when(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second));
    imageSink_(path, main, display, print, when.toSecsSinceEpoch());
}

bool CAnoMainFrame::OnCommand(int id) {
    switch (id) {
        case 59392:
            ShowToolBar(!toolBarVisible_);
            return true;
        case 59393:
            ShowStatusBar(!statusBarVisible_);
            return true;
        case ID_OPENIMAGEANO:
            OnOpenImageContent();
            return true;
        case ID_OPENSOUNDANO:
            return true;  // sounds play in the panes
        default:
            // The recent file ids end up here too: the entries made in FillRecentFiles() call this
            // method and the base class opens the file.
            return CZelFrameWnd::OnCommand(id);
    }
}

void CAnoMainFrame::FillRecentFiles(QMenu* file) {
    const auto isRecent = [](const QAction* a) {
        const int id = a->data().toInt();
        return id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kMaxRecentEntries;
    };
    // The entries go where the list stands in the menu: before the first item after it.
    QAction* before = nullptr;
    // This is a copy of the list, so removing actions from the menu below does not shift the
    // indexes.
    const QList<QAction*> actions = file->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (!isRecent(actions[i]))
            continue;
        for (qsizetype j = i + 1; j < actions.size() && before == nullptr; ++j)
            if (!isRecent(actions[j]))
                before = actions[j];
        // removeAction() only takes the action out of the menu; deleteLater() then frees it.
        file->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    const fw::Application* app = fw::Application::Instance();
    const QStringList files = app != nullptr ? app->RecentFiles() : QStringList();
    if (files.isEmpty()) {
        // The disabled entry keeps the first recent id, so the next call finds the place again.
        // With nothing after the list, before is null and insertAction() appends.
        QAction* none = new QAction(QStringLiteral("最近使ったファイル"), file);
        none->setData(ID_FILE_MRU_FILE1);
        none->setEnabled(false);
        file->insertAction(before, none);
        return;
    }
    for (int i = 0; i < files.size() && i < kMaxRecentEntries; ++i) {
        // The number becomes the entry's mnemonic, as in "&1 /photos/a.pvn". The path is filled in
        // last, so a percent sign in it is not taken for a placeholder.
        QAction* entry = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]), file);
        entry->setData(ID_FILE_MRU_FILE1 + i);
        connect(entry, &QAction::triggered, this, [this, i] { OnCommand(ID_FILE_MRU_FILE1 + i); });
        file->insertAction(before, entry);
    }
}

// Window size minus view size is what the bars and borders take. With a window of 900 x 640, a
// view of 890 x 560 and a view minimum of 400 x 300, the result is 410 x 380. Without panes the
// size is invalid, which UpdateMinimumSize() checks for.
QSize CAnoMainFrame::MinTrackSize() const {
    CAPhotoView* view = View();
    if (view == nullptr || view->CommentPane() == nullptr || view->ImagePane() == nullptr)
        return QSize();
    // The bars and borders around the view stay as they are; only the view gives up room.
    return view->GetMinTrackSize() + (size() - view->size());
}

void CAnoMainFrame::UpdateMinimumSize() {
    CAPhotoView* view = View();
    // Only a shown window has laid out its panes; a new minimum resizes them again, which must not
    // ask once more.
    if (view == nullptr || view->CommentPane() == nullptr || view->ImagePane() == nullptr || !isVisible() ||
        updatingMinimum_)
        return;
    // The panes' sizes change with the splitter's bar as well as with the window.
    view->CommentPane()->installEventFilter(this);
    // Installing the same filter again does not add it twice, so this can run on each call and
    // also reaches panes made since the last one.
    view->ImagePane()->installEventFilter(this);
    const QSize minimum = MinTrackSize();
    if (minimum.isValid() && minimum != minimumSize()) {
        updatingMinimum_ = true;
        setMinimumSize(minimum);
        updatingMinimum_ = false;
    }
}

// The first point at which a minimum can be set, since UpdateMinimumSize() does nothing while the
// window is hidden.
void CAnoMainFrame::showEvent(QShowEvent* event) {
    CZelFrameWnd::showEvent(event);
    UpdateMinimumSize();
}

// Only listens: the resize still goes on to the pane unless the base class holds it back.
bool CAnoMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        UpdateMinimumSize();
    return CZelFrameWnd::eventFilter(watched, event);
}

void CAnoMainFrame::resizeEvent(QResizeEvent* event) {
    CZelFrameWnd::resizeEvent(event);
    UpdateMinimumSize();
}
