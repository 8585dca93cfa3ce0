/*
 * Builds the image viewer's window: menu bar and tool bar stacked at the top, a status bar with
 * one pane, the accelerators and the drawn button pictures, with separate menus, keys and buttons
 * for the reader build. OnCommand handles the bars and closing itself and offers the rest to the
 * view, then the document, then the base frame. OnUpdateCommand supplies the states for the menu,
 * the tool bar, the pane and the test made before a command runs. Window place and bar visibility
 * are read on construction and stored on closing.
 */
#include "viewer/viewer_main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "base/reg_settings.h"
#include "platform/command_ids.h"
#include "platform/framework/document.h"
#include "resources/string_table.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_view.h"

namespace {

const char kFrameValue[] = "ViewerFrame";
const char kToolBarValue[] = "ViewerToolBar";
const char kStatBarValue[] = "ViewerStatBar";

// The rectangle functions take the section as text, so the resource id is resolved here; the dword
// functions get the id itself.
std::string PreferenceSection() {
    return LoadResString(kv::kPreferenceSection);
}

QKeyCombination Key(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeyCombination(modifiers, key);
}

// One 24 x 24 picture of the tool bar, drawn with plain shapes.
void DrawToolImage(QPainter& p, int index) {
    const QColor ink(40, 40, 72), paper(250, 250, 250), accent(40, 110, 200);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    // Both arcs sweep 240 degrees over the top of a circle around (12, 12) with radius 7 and stop
    // at the bottom, (12, 19). Qt counts positive angles counter-clockwise, so right goes
    // clockwise, 150 - 240 = -90, and left goes 30 + 240 = 270. The head is placed at that end
    // point.
    auto arrow = [&](bool right) {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(5, 5, 14, 14), right ? 150 : 30);
        arc.arcTo(QRectF(5, 5, 14, 14), right ? 150 : 30, right ? -240 : 240);
        p.setPen(QPen(accent, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(arc);
        const QPointF end = arc.currentPosition();
        p.setBrush(accent);
        p.setPen(Qt::NoPen);
        const double dx = right ? -1 : 1;
        p.drawPolygon(QPolygonF({end + QPointF(-4, -3), end + QPointF(4, -3), end + QPointF(0, 3 * dx + 1)}));
    };
    // The glass is centred on (9.5, 9.5), and so are the signs. An empty text draws the bare
    // loupe; any other gives the horizontal bar, and a plus adds the vertical one.
    auto lens = [&](const QString& sign) {
        p.setBrush(paper);
        p.setPen(QPen(ink, 2));
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.setPen(QPen(ink, 3.5));
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
        if (!sign.isEmpty()) {
            p.setPen(QPen(accent, 2));
            p.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
            if (sign == QLatin1String("+"))
                p.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
        }
    };
    // The index is the picture's place in the strip and has to follow the button order of the full
    // build: 1 is its second button, save. An unknown index draws nothing, which leaves the cell
    // transparent.
    switch (index) {
        case 0:  // close
            p.setPen(QPen(QColor(190, 30, 30), 3));
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        case 1:  // save
            p.setBrush(accent);
            p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
            p.setBrush(paper);
            p.drawRect(QRectF(7, 4, 10, 6));
            p.drawRect(QRectF(6.5, 13.5, 11, 7));
            break;
        case 2:  // print
            p.setBrush(paper);
            p.drawRect(QRectF(7, 3.5, 10, 7));
            p.setBrush(QColor(170, 170, 180));
            p.drawRoundedRect(QRectF(3.5, 9.5, 17, 8), 1.5, 1.5);
            p.setBrush(paper);
            p.drawRect(QRectF(7, 14.5, 10, 6));
            break;
        case 3:  // range
            p.setPen(QPen(ink, 1.5, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(4.5, 4.5, 15, 15));
            break;
        case 4:  // loupe
            lens(QString());
            break;
        case 5:  // hand
            p.setBrush(QColor(250, 220, 180));
            p.drawRoundedRect(QRectF(6.5, 9.5, 11, 11), 3, 3);
            // Four fingers 2.8 apart, at x 6.5, 9.3, 12.1 and 14.9; the outer two start 2 lower,
            // at y 5.5 instead of 3.5.
            for (int i = 0; i < 4; ++i)
                p.drawRoundedRect(QRectF(6.5 + i * 2.8, 3.5 + (i == 0 || i == 3 ? 2 : 0), 2.6, 9), 1.2, 1.2);
            break;
        case 6:  // zoom out
            lens(QStringLiteral("-"));
            break;
        case 7:  // zoom in
            lens(QStringLiteral("+"));
            break;
        case 8:  // fit
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(3.5, 3.5, 17, 17));
            p.setBrush(accent);
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(6, 8, 12, 8));
            break;
        case 9: {  // actual size
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(3.5, 3.5, 17, 17));
            QFont f = p.font();
            // A size in pixels keeps the text within the 24-pixel cell whatever the screen's dots
            // per inch.
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(accent);
            p.drawText(QRectF(3, 3, 18, 18), Qt::AlignCenter, QStringLiteral("1:1"));
            break;
        }
        case 10:  // rotate left
            arrow(false);
            break;
        case 11:  // rotate right
            arrow(true);
            break;
        default:
            break;
    }
}

}  // namespace

#if defined(KV_READER_BUILD)
// The reader's menu: nothing saves or prints from the menu, and the rotate items carry no key texts.
std::vector<MenuTemplateItem> ViewerMenu() {
    using M = MenuTemplateItem;
    // An item is a text, a command id and its children. Items with children have id 0, and an
    // empty item stands between groups. The text after a tab is the key shown to the user; the
    // keys themselves come from ViewerAccelerators, so a changed shortcut has to be edited in
    // both.
    return {
        M{QStringLiteral("ファイル(&F)"),
          0,
          {M{QStringLiteral("閉じる(&C)"), ID_VIEWER_FILE_CLOSE, {}}, M{},
           M{QStringLiteral("終了(&X)"), ID_VIEWER_APP_EXIT, {}}}},
        M{QStringLiteral("編集(&E)"),
          0,
          {M{QStringLiteral("コピー(&C)\tCtrl+C"), ID_EDIT_COPY, {}},
           M{QStringLiteral("全て選択(&A)\tCtrl+A"), ID_EDIT_SELECT_ALL, {}}}},
        M{QStringLiteral("表示(&V)"),
          0,
          {M{QStringLiteral("ツール バー(&T)"), ID_VIEW_TOOLBAR, {}},
           M{QStringLiteral("ステータス バー(&S)"), ID_VIEW_STATUS_BAR, {}}, M{},
           M{QStringLiteral("カーソル(&C)"),
             0,
             {M{QStringLiteral("範囲選択(&R)"), ID_CURSOR_RANGE, {}},
              M{QStringLiteral("ルーペ(&L)"), ID_CURSOR_LOUPE, {}},
              M{QStringLiteral("ハンド(&H)"), ID_CURSOR_HAND, {}}}},
           M{QStringLiteral("ズーム(&Z)"),
             0,
             {M{QStringLiteral("拡大(&I)\tCtrl+Up"), ID_VIEW_ZOOMIN, {}},
              M{QStringLiteral("縮小(&O)\tCtrl+Down"), ID_VIEW_ZOOMOUT, {}}, M{},
              M{QStringLiteral("ウィンドウに合わせる(&F)\tCtrl+Enter"), ID_VIEW_FIT, {}},
              M{QStringLiteral("実際のサイズ(&A)\tCtrl+Shift+Enter"), ID_VIEW_ACTUAL, {}}, M{},
              M{QStringLiteral("倍率(&M)"),
                0,
                {M{QStringLiteral("400 %"), ID_ZOOM_400, {}}, M{QStringLiteral("200 %"), ID_ZOOM_200, {}},
                 M{QStringLiteral("100 %"), ID_ZOOM_100, {}}, M{QStringLiteral("75 %"), ID_ZOOM_75, {}},
                 M{QStringLiteral("50 %"), ID_ZOOM_50, {}}, M{QStringLiteral("25 %"), ID_ZOOM_25, {}}}}}}}},
        M{QStringLiteral("ツール(&T)"),
          0,
          {M{QStringLiteral("回転(&R)"),
             0,
             {M{QStringLiteral("右に90°回転(&R)"), ID_ROTATE_RIGHT, {}},
              M{QStringLiteral("左に90°回転(&L)"), ID_ROTATE_LEFT, {}}}}}},
        M{QStringLiteral("ヘルプ(&H)"),
          0,
          {M{QStringLiteral("ヘルプ(&H)"), ID_APP_HELP, {}},
           M{QStringLiteral("バージョン情報(&A)..."), ID_APP_ABOUT, {}}}},
    };
}

// Some keys here have no hint in the reader's menu: Ctrl+O opens a file, and Ctrl+R and
// Ctrl+Shift+R rotate.
std::vector<AccelEntry> ViewerAccelerators() {
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
    return {
        {Key(C, Qt::Key_Q), ID_VIEWER_APP_EXIT},
        {Key(C, Qt::Key_O), ID_VIEWER_FILE_OPEN},
        {Key(C, Qt::Key_C), ID_EDIT_COPY},
        {Key(C, Qt::Key_Insert), ID_EDIT_COPY},
        {Key(S, Qt::Key_Delete), ID_EDIT_CUT},
        {Key(C, Qt::Key_X), ID_EDIT_CUT},
        {Key(C, Qt::Key_V), ID_EDIT_PASTE},
        {Key(S, Qt::Key_Insert), ID_EDIT_PASTE},
        {Key(C, Qt::Key_A), ID_EDIT_SELECT_ALL},
        {Key(A, Qt::Key_Backspace), ID_EDIT_UNDO},
        {Key(C, Qt::Key_Z), ID_EDIT_UNDO},
        {Key(C, Qt::Key_P), ID_VIEWER_FILE_PRINT_PREVIEW},
        {Key(C, Qt::Key_Return), ID_VIEW_FIT},
        {Key(C, Qt::Key_Enter), ID_VIEW_FIT},
        {Key(C | S, Qt::Key_Return), ID_VIEW_ACTUAL},
        {Key(C | S, Qt::Key_Enter), ID_VIEW_ACTUAL},
        {Key(Qt::NoModifier, Qt::Key_F6), 57680},
        {Key(S, Qt::Key_F6), 57681},
        {Key(C | S, Qt::Key_R), ID_ROTATE_LEFT},
        {Key(C, Qt::Key_R), ID_ROTATE_RIGHT},
        {Key(C, Qt::Key_Down), ID_VIEW_ZOOMOUT},
        {Key(C, Qt::Key_Up), ID_VIEW_ZOOMIN},
    };
}

// Ten buttons in the order of ReaderToolBarImages; an entry added or moved here needs the same
// change in that strip, or buttons get the wrong pictures.
std::vector<int> ViewerToolBarCommands() {
    return {ID_VIEWER_FILE_CLOSE, ID_CURSOR_RANGE, ID_CURSOR_LOUPE, ID_CURSOR_HAND, ID_VIEW_ZOOMOUT,
            ID_VIEW_ZOOMIN,       ID_VIEW_FIT,     ID_VIEW_ACTUAL,  ID_ROTATE_LEFT, ID_ROTATE_RIGHT};
}
#else
// Adds saving and printing to the file menu and key texts to the rotate items. The other entries
// equal the reader's, so a change to a shared one has to be made in both lists.
std::vector<MenuTemplateItem> ViewerMenu() {
    using M = MenuTemplateItem;
    return {
        M{QStringLiteral("ファイル(&F)"),
          0,
          {M{QStringLiteral("上書き保存(&S)\tCtrl+S"), ID_VIEWER_FILE_SAVE, {}},
           M{QStringLiteral("名前を付けて保存(&A)..."), ID_VIEWER_SAVE_AS, {}}, M{},
           M{QStringLiteral("閉じる(&C)"), ID_VIEWER_FILE_CLOSE, {}}, M{},
           M{QStringLiteral("印刷(&P)...\tCtrl+P"), ID_VIEWER_FILE_PRINT_PREVIEW, {}}, M{},
           M{QStringLiteral("終了(&X)"), ID_VIEWER_APP_EXIT, {}}}},
        M{QStringLiteral("編集(&E)"),
          0,
          {M{QStringLiteral("コピー(&C)\tCtrl+C"), ID_EDIT_COPY, {}},
           M{QStringLiteral("全て選択(&A)\tCtrl+A"), ID_EDIT_SELECT_ALL, {}}}},
        M{QStringLiteral("表示(&V)"),
          0,
          {M{QStringLiteral("ツール バー(&T)"), ID_VIEW_TOOLBAR, {}},
           M{QStringLiteral("ステータス バー(&S)"), ID_VIEW_STATUS_BAR, {}}, M{},
           M{QStringLiteral("カーソル(&C)"),
             0,
             {M{QStringLiteral("範囲選択(&R)"), ID_CURSOR_RANGE, {}},
              M{QStringLiteral("ルーペ(&L)"), ID_CURSOR_LOUPE, {}},
              M{QStringLiteral("ハンド(&H)"), ID_CURSOR_HAND, {}}}},
           M{QStringLiteral("ズーム(&Z)"),
             0,
             {M{QStringLiteral("拡大(&I)\tCtrl+Up"), ID_VIEW_ZOOMIN, {}},
              M{QStringLiteral("縮小(&O)\tCtrl+Down"), ID_VIEW_ZOOMOUT, {}}, M{},
              M{QStringLiteral("ウィンドウに合わせる(&F)\tCtrl+Enter"), ID_VIEW_FIT, {}},
              M{QStringLiteral("実際のサイズ(&A)\tCtrl+Shift+Enter"), ID_VIEW_ACTUAL, {}}, M{},
              M{QStringLiteral("倍率(&M)"),
                0,
                {M{QStringLiteral("400 %"), ID_ZOOM_400, {}}, M{QStringLiteral("200 %"), ID_ZOOM_200, {}},
                 M{QStringLiteral("100 %"), ID_ZOOM_100, {}}, M{QStringLiteral("75 %"), ID_ZOOM_75, {}},
                 M{QStringLiteral("50 %"), ID_ZOOM_50, {}}, M{QStringLiteral("25 %"), ID_ZOOM_25, {}}}}}}}},
        M{QStringLiteral("ツール(&T)"),
          0,
          {M{QStringLiteral("回転(&R)"),
             0,
             {M{QStringLiteral("右に90°回転(&R)\tCtrl+R"), ID_ROTATE_RIGHT, {}},
              M{QStringLiteral("左に90°回転(&L)\tShift+Ctrl+R"), ID_ROTATE_LEFT, {}}}}}},
        M{QStringLiteral("ヘルプ(&H)"),
          0,
          {M{QStringLiteral("ヘルプ(&H)"), ID_APP_HELP, {}},
           M{QStringLiteral("バージョン情報(&A)..."), ID_APP_ABOUT, {}}}},
    };
}

// Unlike the reader's table, this one has the save keys and no Ctrl+O. Return is the main
// keyboard's key and Enter the keypad's, so the fit and actual size commands are listed for both.
std::vector<AccelEntry> ViewerAccelerators() {
    const auto C = Qt::ControlModifier, S = Qt::ShiftModifier, A = Qt::AltModifier;
    return {
        {Key(C, Qt::Key_Q), ID_VIEWER_APP_EXIT},
        {Key(C, Qt::Key_C), ID_EDIT_COPY},
        {Key(C, Qt::Key_Insert), ID_EDIT_COPY},
        {Key(S, Qt::Key_Delete), ID_EDIT_CUT},
        {Key(C, Qt::Key_X), ID_EDIT_CUT},
        {Key(C, Qt::Key_V), ID_EDIT_PASTE},
        {Key(S, Qt::Key_Insert), ID_EDIT_PASTE},
        {Key(C, Qt::Key_A), ID_EDIT_SELECT_ALL},
        {Key(A, Qt::Key_Backspace), ID_EDIT_UNDO},
        {Key(C, Qt::Key_Z), ID_EDIT_UNDO},
        {Key(C, Qt::Key_P), ID_VIEWER_FILE_PRINT_PREVIEW},
        {Key(C, Qt::Key_S), ID_VIEWER_FILE_SAVE},
        {Key(C | S, Qt::Key_S), ID_VIEWER_FILE_SAVE_AS},
        {Key(C, Qt::Key_Return), ID_VIEW_FIT},
        {Key(C, Qt::Key_Enter), ID_VIEW_FIT},
        {Key(C | S, Qt::Key_Return), ID_VIEW_ACTUAL},
        {Key(C | S, Qt::Key_Enter), ID_VIEW_ACTUAL},
        {Key(Qt::NoModifier, Qt::Key_F6), 57680},
        {Key(S, Qt::Key_F6), 57681},
        {Key(C | S, Qt::Key_R), ID_ROTATE_LEFT},
        {Key(C, Qt::Key_R), ID_ROTATE_RIGHT},
        {Key(C, Qt::Key_Down), ID_VIEW_ZOOMOUT},
        {Key(C, Qt::Key_Up), ID_VIEW_ZOOMIN},
    };
}

#endif

// Serves both builds, so an entry added here also appears in the reader.
std::vector<MenuTemplateItem> ViewerContextMenu() {
    using M = MenuTemplateItem;
    return {M{QStringLiteral("閉じる(&C)"), ID_VIEWER_FILE_CLOSE, {}},
            M{QStringLiteral("コピー(&C)"), ID_EDIT_COPY, {}},
            M{QStringLiteral("拡大(&I)"), ID_VIEW_ZOOMIN, {}},
            M{QStringLiteral("縮小(&O)"), ID_VIEW_ZOOMOUT, {}},
            M{QStringLiteral("ウィンドウに合わせる(&F)"), ID_VIEW_FIT, {}}};
}

#if !defined(KV_READER_BUILD)
// Twelve buttons in the order of the pictures in DrawToolImage: close is 0, save 1, print 2, and
// so on to rotate right at 11.
std::vector<int> ViewerToolBarCommands() {
    return {ID_VIEWER_FILE_CLOSE, ID_VIEWER_FILE_SAVE, ID_VIEWER_FILE_PRINT_PREVIEW,
            ID_CURSOR_RANGE,      ID_CURSOR_LOUPE,     ID_CURSOR_HAND,
            ID_VIEW_ZOOMOUT,      ID_VIEW_ZOOMIN,      ID_VIEW_FIT,
            ID_VIEW_ACTUAL,       ID_ROTATE_LEFT,      ID_ROTATE_RIGHT};
}
#endif

namespace {

// The twelve pictures on a transparent strip.
QImage ToolBarImages() {
    QImage strip(24 * 12, 24, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    for (int i = 0; i < 12; ++i) {
        // Saving and restoring undoes the shift, clip, pen, brush and font of each picture.
        // Without it the shifts would add up: picture 2 would land at 0 + 24 + 48 = 72 instead of
        // 48.
        p.save();
        p.translate(24 * i, 0);
        // Set after the shift, so the clip covers this cell alone and keeps thick strokes out of
        // the neighbours.
        p.setClipRect(0, 0, 24, 24);
        DrawToolImage(p, i);
        p.restore();
    }
    p.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

#if defined(KV_READER_BUILD)
constexpr int kReaderToolBarIndent = 5;

// Leaves out pictures 1 and 2, save and print. Picture 0 stays at x 0, and the nine from 3 to 11,
// 216 pixels wide, follow at x 24, which gives 24 + 216 = 240, the width of ten cells.
QImage ReaderToolBarImages() {
    const QImage all = ToolBarImages();
    QImage strip(24 * 10, 24, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    // Source mode copies the pixels with their alpha as they are instead of blending them onto the
    // strip.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, all.copy(0, 0, 24, 24));
    p.drawImage(24, 0, all.copy(24 * 3, 0, 24 * 9, 24));
    p.end();
    return strip;
}
#endif

}  // namespace

// The same twelve pictures on opaque magenta. Soft edges are mixed with the magenta here, so those
// pixels no longer equal the key colour.
QImage ViewerToolBarBitmap() {
    QImage strip(24 * 12, 24, QImage::Format_RGB32);
    strip.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&strip);
    p.drawImage(0, 0, ToolBarImages());
    return strip;
}

CViewerStatBar::CViewerStatBar(QWidget* owner) : CStatusBarEx(owner) {
    // String 30 serves as the font family, so the typeface follows the string table while the size
    // stays at 9 points.
    QFont font(QString::fromStdString(LoadResString(30)));
    font.setPointSize(9);
    setFont(font);
}

void CViewerStatBar::keyPressEvent(QKeyEvent* event) {
    // Accepting the key without calling the base ends it here; Qt would pass an ignored key on to
    // the parent widget.
    event->accept();
}

// Order matters here: both bars have to exist before ApplyBars runs, and the timer starts last
// because UpdateCommandUI uses them as well.
CViewerMainFrame::CViewerMainFrame() {
    // This default holds when no rectangle is stored or the stored one is off the screen, for
    // example on a monitor since unplugged.
    resize(640, 480);
    QRect stored;
    if (kv::GetRegRectByName(PreferenceSection(), kFrameValue, &stored) && kv::IsRectOnScreen(stored))
        setGeometry(stored);

    MenuBar().SetBarColor(GetThemeSysColor(COLOR_MENU));
    MenuBar().Create(this, QMargins(4, 2, 4, 2), ID_VIEWER_MENU_BAR);
    MenuBar().LoadMenu(ViewerMenu());
    // The menu gets its item states from the same method that UpdateCommandUI gives the tool bar,
    // so the two agree.
    MenuBar().OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });

    toolBar_ = new CToolBarEx;
    toolBar_->SetPromptSource([this](int id) { return MenuBar().CommandPrompt(id); });
    SetControlId(toolBar_, ID_VIEW_TOOLBAR);
    toolBar_->SetSizes(QSize(31, 30), QSize(24, 24));
    // The pictures keep their own soft edges instead of the magenta key's hard ones.
#if defined(KV_READER_BUILD)
    // The reader's ten buttons take pictures 0 and 3 to 11; its border is 10 pixels wider, half of
    // it on the left.
    toolBar_->LoadBitmap(ReaderToolBarImages());
    toolBar_->SetBorders(toolBar_->Borders() + QMargins(kReaderToolBarIndent, 0, kReaderToolBarIndent, 0));
#else
    toolBar_->LoadBitmap(ToolBarImages());
#endif
    toolBar_->SetButtons(ViewerToolBarCommands());

    // QMainWindow has one place for a menu widget, so a plain container stacks the two bars there.
    // The layout makes the container their parent, and setMenuWidget hands the container to the
    // window.
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(&MenuBar());
    layout->addWidget(toolBar_);
    setMenuWidget(top);

    statusBar_ = new CViewerStatBar(this);
    SetControlId(statusBar_, ID_VIEW_STATUS_BAR);
    // The pane goes by a command id, so its text is fetched through OnUpdateCommand like other
    // states.
    statusBar_->SetIndicators({ID_INDICATOR_IMAGEINFO});
    statusBar_->SetPaneInfo(0, ID_INDICATOR_IMAGEINFO, SBPS_STRETCH, 100);
    setStatusBar(statusBar_);

    accel_.Load(this, ViewerAccelerators());
    // A missing value counts as 1, so both bars show on a first start.
    toolBarShown_ = kv::GetRegDword(kv::kPreferenceSection, kToolBarValue, 1);
    statusBarShown_ = kv::GetRegDword(kv::kPreferenceSection, kStatBarValue, 1);
    ApplyBars();

    idle_ = new QTimer(this);
    // States are asked for again five times a second, so changes that come without a command still
    // reach the bars.
    idle_->setInterval(200);
    connect(idle_, &QTimer::timeout, this, &CViewerMainFrame::UpdateCommandUI);
    idle_->start();
}

CViewerMainFrame::~CViewerMainFrame() {
    // Covers a frame destroyed without a close; after closeEvent or the template's CanClose the
    // values are already written.
    if (!stored_)
        StoreSettings();
}

CViewerView* CViewerMainFrame::View() const {
    return qobject_cast<CViewerView*>(GetActiveView());
}

void CViewerMainFrame::StoreSettings() {
    // Tells the destructor that the values are written. Repeated calls are not blocked, so
    // CanClose followed by closeEvent writes twice and the later values stay.
    stored_ = true;
    kv::SetRegDword(kv::kPreferenceSection, kToolBarValue, toolBarShown_);
    kv::SetRegDword(kv::kPreferenceSection, kStatBarValue, statusBarShown_);
    kv::SetRegRectByName(PreferenceSection(), kFrameValue, frameGeometry());
}

// The two flags decide and the widgets follow, so call this after changing a flag. The widgets are
// not asked in return: Qt reports a child as not visible while its window is hidden.
void CViewerMainFrame::ApplyBars() {
    toolBar_->setVisible(toolBarShown_ != 0);
    statusBar_->setVisible(statusBarShown_ != 0);
}

void CViewerMainFrame::UpdateCommandUI() {
    toolBar_->OnUpdateCmdUI([this](kv::CommandState& state) { OnUpdateCommand(state); });
    // View and document may fill in the text on this route; when neither does, the pane is
    // emptied.
    kv::CommandState pane;
    pane.id = ID_INDICATOR_IMAGEINFO;
    OnUpdateCommand(pane);
    // The pane keeps its own text while a fly-by text is shown, and repaints only when it changes.
    statusBar_->SetPaneText(0, pane.text.value_or(QString()));
}

void CViewerMainFrame::OnUpdateCommand(kv::CommandState& state) {
    // Ids the frame answers itself return at once; the others go to the view and then the
    // document. The document comes last, so for Save its answer replaces whatever the view set.
    switch (state.id) {
        case ID_VIEW_TOOLBAR:
            state.checked = toolBarShown_ != 0;
            return;
        case ID_VIEW_STATUS_BAR:
            state.checked = statusBarShown_ != 0;
            return;
        case ID_EDIT_CUT:
        case ID_EDIT_PASTE:
            // Listed by the accelerators, handled by nobody.
            state.enabled = false;
            return;
        default:
            break;
    }
    if (CViewerView* view = View())
        view->OnUpdateCommand(state);
    if (auto* doc = qobject_cast<CViewerDoc*>(GetActiveDocument()))
        doc->OnUpdateCommand(state);
}

bool CViewerMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_PREFCHANGEDMSG:
        case ID_CMCHANGEDMSG:
            return true;  // nothing shown depends on the preferences
        case ID_VIEW_TOOLBAR:
            toolBarShown_ = toolBarShown_ ? 0 : 1;
            ApplyBars();
            return true;
        case ID_VIEW_STATUS_BAR:
            statusBarShown_ = statusBarShown_ ? 0 : 1;
            ApplyBars();
            return true;
        case ID_VIEWER_FILE_CLOSE:
            // Queued, so the window closes from the event loop after the menu or button that sent
            // the command has returned, not in the middle of its call.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return true;
        default:
            break;
    }
    // A disabled command does nothing, whichever way it arrives (key, tool bar, posted).
    kv::CommandState state;
    state.id = id;
    OnUpdateCommand(state);
    // Reported as handled, so the command is not passed on: a paste id, which OnUpdateCommand
    // disables, ends here.
    if (!state.enabled)
        return true;
    bool handled = false;
    if (CViewerView* view = View())
        handled = view->OnCommand(id);
    if (!handled) {
        if (auto* doc = qobject_cast<CViewerDoc*>(GetActiveDocument()))
            handled = doc->OnCommand(id);
    }
    if (!handled)
        handled = CZelFrameWnd::OnCommand(id);
    // Shows the command's effect at once instead of at the next timer tick, up to 200 ms later.
    UpdateCommandUI();
    return handled;
}

bool CViewerMainFrame::PreTranslateMessage(QObject* target, QEvent* event) {
    // The base sees the event first; the accelerators get what it did not take, as the test stops
    // at the first true.
    return CZelFrameWnd::PreTranslateMessage(target, event) || accel_.Translate(event);
}

void CViewerMainFrame::closeEvent(QCloseEvent* event) {
    // Stored before the base handles the event, so the values are written even when the close is
    // then refused.
    StoreSettings();
    CZelFrameWnd::closeEvent(event);
}
