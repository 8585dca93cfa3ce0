/*
 * Runs a frameless top-level window that paints its own borders, caption and caption buttons and
 * handles the mouse on them. Content margins keep the client area clear of the painted frame, and
 * painting and hit testing share the same rectangle helpers, so what is drawn and what reacts stay
 * together. A press records a point and perhaps a drag, moves update the button look or start the
 * drag, and the release fires the button. An application-wide filter offers this window's input to
 * the menu bar first. The rest turns key presses into commands and shows a status-bar prompt for
 * the control under the pointer.
 */
#include "ui/zel_frame_wnd.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "base/res_text.h"
#include "platform/commands.h"
#include "platform/framework/printing.h"
#include "ui/draw_helpers.h"
#include "ui/print_file_target.h"
#include "ui/status_bar_ex.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// Selectors for CaptionButtonIcon; each button has a normal and a pressed form.
enum CaptionIcon : int {
    kIconMinimize = 4086,
    kIconMaximize = 4087,
    kIconClose = 4088,
    kIconRestore = 4089,
    kIconClosePressed = 4090,
    kIconMaximizePressed = 4091,
    kIconRestorePressed = 4092,
    kIconMinimizePressed = 4093,
};

}  // namespace

// Draws the button afresh on each call. The face covers 14 x 14 of the 16 x 16 pixmap, so a
// transparent strip stays at the right and bottom. An id outside CaptionIcon yields a blank raised
// face.
QPixmap CaptionButtonIcon(int iconId) {
    const bool pressed = iconId == kIconClosePressed || iconId == kIconMaximizePressed ||
                         iconId == kIconRestorePressed || iconId == kIconMinimizePressed;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QRect face(0, 0, 14, 14);
    p.fillRect(face, GetThemeSysColor(COLOR_BTNFACE));
    Draw3dRect(p, face, pressed ? GetDeepPurpleColor() : QColor(255, 255, 255),
               pressed ? QColor(255, 255, 255) : GetDeepPurpleColor());
    // A pressed glyph moves one pixel right and down, along with the swapped edge colours above,
    // to look sunk.
    const int o = pressed ? 1 : 0;
    const QColor ink = GetBlackColor();
    switch (iconId) {
        case kIconClose:
        case kIconClosePressed:
            p.setPen(QPen(ink, 2));
            p.drawLine(4 + o, 4 + o, 9 + o, 9 + o);
            p.drawLine(9 + o, 4 + o, 4 + o, 9 + o);
            break;
        case kIconMinimize:
        case kIconMinimizePressed:
            p.fillRect(QRect(3 + o, 9 + o, 7, 2), ink);
            break;
        case kIconMaximize:
        case kIconMaximizePressed:
            p.fillRect(QRect(3 + o, 3 + o, 8, 2), ink);
            Draw3dRect(p, QRect(3 + o, 3 + o, 8, 8), ink, ink);
            break;
        case kIconRestore:
        case kIconRestorePressed:
            p.fillRect(QRect(5 + o, 2 + o, 6, 2), ink);
            Draw3dRect(p, QRect(5 + o, 2 + o, 6, 6), ink, ink);
            // Clears the front window's area first, since it overlaps the back window's outline by
            // 3 x 3 pixels that would otherwise show through.
            p.fillRect(QRect(2 + o, 5 + o, 6, 6), GetThemeSysColor(COLOR_BTNFACE));
            p.fillRect(QRect(2 + o, 5 + o, 6, 2), ink);
            Draw3dRect(p, QRect(2 + o, 5 + o, 6, 6), ink, ink);
            break;
        default:
            break;
    }
    return pm;
}

CZelFrameWnd::CZelFrameWnd(QWidget* parent)
    : fw::FrameWindow(parent), menuBar_(std::make_unique<CMenuBar>()) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMouseTracking(true);
    setContentsMargins(NonClientMargins());
    systemMenu_ = new QMenu(this);
    // Each command number is also the text resource of its menu item and the action's data, by
    // which UpdateSystemMenu recognises it; 0 marks the separator.
    const int commands[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
    for (int command : commands) {
        if (command == 0) {
            systemMenu_->addSeparator();
            continue;
        }
        QAction* action = systemMenu_->addAction(kv::ResText(command));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { OnSysCommand(command); });
    }
    connect(systemMenu_, &QMenu::aboutToShow, this, &CZelFrameWnd::UpdateSystemMenu);
    // Installed on the application, so eventFilter sees events of other windows too and has to
    // sort them out itself.
    qApp->installEventFilter(this);
}

CZelFrameWnd::~CZelFrameWnd() {
    // The filter comes off first, because eventFilter goes through menuBar_, which is null after
    // the reset below.
    qApp->removeEventFilter(this);
    // The bar goes before the frame base, so it never outlives the frame it hooks.
    menuBar_.reset();
}

// The border is 4 pixels thick or 3 according to `thickFrame`, so the content margins are computed
// again. The system-menu flag also decides whether the close button exists.
void CZelFrameWnd::SetFrameStyle(bool systemMenu, bool minimizeBox, bool maximizeBox, bool thickFrame) {
    hasSystemMenu_ = systemMenu;
    hasMinimizeBox_ = minimizeBox;
    hasMaximizeBox_ = maximizeBox;
    thickFrame_ = thickFrame;
    setContentsMargins(NonClientMargins());
    update();
}

void CZelFrameWnd::SetCaptionIcon(const QIcon& icon) {
    captionIcon_ = icon;
    update(IconRect());
}

// With the pinned metrics a window 400 wide gets x = 4, y = 5, width 392, height 18, so the
// caption covers rows 5 to 22. The sizing-frame metrics are used here even when the frame is thin.
QRect CZelFrameWnd::CaptionRect() const {
    const int l = GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME);
    const int t = GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME);
    const int r = width() - l;
    return QRect(l - 1, t, (r + 1) - (l - 1), GetSystemMetrics(SM_CYSIZE));
}

// Centres 16 pixels in the 18-pixel caption and adds one, which gives x = 5, y = 7. ButtonRect
// takes its top from here, so icon and buttons stay in line.
QRect CZelFrameWnd::IconRect() const {
    const QRect caption = CaptionRect();
    return QRect(caption.left() + 1, caption.top() + 1 + (GetSystemMetrics(SM_CYSIZE) - 16) / 2, 16, 16);
}

int CZelFrameWnd::FrameThickness() const {
    return thickFrame_ ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
}

// Places the buttons from the right edge: a thick frame 400 wide has d = 396, which puts minimize
// at 344, maximize at 360 and close at 378. A rectangle comes back even for a button the frame
// does not have; ButtonAt and the painting check the flags.
QRect CZelFrameWnd::ButtonRect(CaptionButton button) const {
    const int d = width() - FrameThickness();
    const int top = IconRect().top();
    switch (button) {
        case kMinimizeButton:
            return QRect(d - 52, top, 16, 16);
        case kMaximizeButton:
            return QRect(d - 36, top, 16, 16);
        case kCloseButton:
            return QRect(hasMinimizeBox_ || hasMaximizeBox_ ? d - 18 : d - 50, top, 16, 16);
        default:
            return QRect();
    }
}

// The top margin is 1 + 4 + 18 = 23, so the client area starts on the row just below the caption.
// The other sides take the frame thickness alone.
QMargins CZelFrameWnd::NonClientMargins() const {
    const int f = FrameThickness();
    const int top =
        GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYSIZE);
    return QMargins(f, top, f, f);
}

// The order of the tests decides the answer, because the areas overlap: the icon and the caption
// zone reach into the 16-pixel corner squares and must be tried before them. In a thick frame (10,
// 10) is the icon, while (10, 2) lies above the caption zone and sizes from the top left.
int CZelFrameWnd::HitTest(const QPoint& pt) const {
    const int w = width(), h = height(), f = FrameThickness();
    if (IconRect().contains(pt)) {
        return HTSYSMENU;
    }
    const QRect caption = CaptionRect();
    // Starts at the inner edge of the border, one row above the painted caption of a thick frame,
    // so no dead strip is left between border and caption.
    const QRect zone(caption.left(), f, (w - f) - caption.left(), caption.bottom() + 1 - f);
    if (ButtonRect(kMinimizeButton).contains(pt) || ButtonRect(kMaximizeButton).contains(pt) ||
        ButtonRect(kCloseButton).contains(pt) || zone.contains(pt)) {
        return HTCAPTION;
    }
    if (QRect(0, 0, 16, 16).contains(pt)) {
        return HTTOPLEFT;
    }
    if (QRect(16, 0, w - 32, f).contains(pt)) {
        return HTTOP;
    }
    if (QRect(w - 16, 0, 16, 16).contains(pt)) {
        return HTTOPRIGHT;
    }
    // What the window system answers for the rest of a sizing border.
    const bool left = pt.x() < f, right = pt.x() >= w - f, bottom = pt.y() >= h - f;
    if (!left && !right && !bottom) {
        return HTCLIENT;
    }
    // On these remaining borders a thin frame answers HTNOWHERE, and a press there starts no drag.
    if (!thickFrame_) {
        return HTNOWHERE;
    }
    // A corner reaches 16 pixels along both of its edges: in a thick frame 300 high, (2, 290)
    // sizes from the bottom left and (2, 150) from the left.
    if ((bottom && pt.x() < 16) || (left && pt.y() >= h - 16)) {
        return HTBOTTOMLEFT;
    }
    if ((bottom && pt.x() >= w - 16) || (right && pt.y() >= h - 16)) {
        return HTBOTTOMRIGHT;
    }
    return left ? HTLEFT : right ? HTRIGHT : HTBOTTOM;
}

bool CZelFrameWnd::IsPressed(CaptionButton button) const {
    switch (button) {
        case kCloseButton:
            return closePressed_;
        case kMaximizeButton:
            return maximizePressed_;
        case kMinimizeButton:
            return minimizePressed_;
        default:
            return false;
    }
}

// Counts a button only when the frame has it. (-1, -1) is the value of pressPoint_ when nothing is
// pressed, so asking about it gives kNoButton.
CZelFrameWnd::CaptionButton CZelFrameWnd::ButtonAt(const QPoint& point) const {
    if (point == QPoint(-1, -1)) {
        return kNoButton;
    }
    if ((hasSystemMenu_) && ButtonRect(kCloseButton).contains(point)) {
        return kCloseButton;
    }
    if (hasMaximizeBox_ && ButtonRect(kMaximizeButton).contains(point)) {
        return kMaximizeButton;
    }
    if (hasMinimizeBox_ && ButtonRect(kMinimizeButton).contains(point)) {
        return kMinimizeButton;
    }
    return kNoButton;
}

// A button looks sunk while the pointer is over the same button the press began on. Pressing close
// and sliding to maximize raises close and sinks nothing; sliding back sinks close again. The
// caption is repainted only when a flag changes.
void CZelFrameWnd::UpdatePressed(const QPoint& point) {
    const CaptionButton pressed = ButtonAt(pressPoint_), current = ButtonAt(point);
    const bool close = pressed == current && pressed == kCloseButton;
    const bool maximize = pressed == current && pressed == kMaximizeButton;
    const bool minimize = pressed == current && pressed == kMinimizeButton;
    if (close != closePressed_ || maximize != maximizePressed_ || minimize != minimizePressed_) {
        closePressed_ = close;
        maximizePressed_ = maximize;
        minimizePressed_ = minimize;
        update(CaptionRect());
    }
}

void CZelFrameWnd::ToggleMaximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

void CZelFrameWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        fw::FrameWindow::mousePressEvent(event);
        return;
    }
    const QPoint pt = event->position().toPoint();
    // Must be set before UpdatePressed, which compares the current point with it.
    pressPoint_ = pt;
    const int hit = HitTest(pt);
    // The menu opens on the press, directly below the icon, and no drag is prepared.
    if (hit == HTSYSMENU) {
        systemMenu_->popup(mapToGlobal(QPoint(IconRect().left(), IconRect().bottom() + 1)));
        return;
    }
    UpdatePressed(pt);
    // HitTest answers HTCAPTION over the caption buttons as well, so ButtonAt is asked too;
    // otherwise pressing a button would also begin moving the window.
    if (ButtonAt(pt) == kNoButton && hit != HTCLIENT && hit != HTNOWHERE) {
        // Moving or sizing starts once the mouse really moves, so a double click stays one.
        dragHit_ = hit;
        dragStart_ = event->globalPosition().toPoint();
        dragGeometry_ = geometry();
    }
}

// Turns a hit code into the edges to size; no edges means a move. The window system is asked to
// take over first, and when it declines the geometry is set here on each mouse move. The by-hand
// way relies on dragStart_ and dragGeometry_ from the press.
void CZelFrameWnd::StartMoveOrSize(int hit, const QPoint& globalPoint) {
    Qt::Edges edges;
    switch (hit) {
        case HTLEFT:
            edges = Qt::LeftEdge;
            break;
        case HTRIGHT:
            edges = Qt::RightEdge;
            break;
        case HTTOP:
            edges = Qt::TopEdge;
            break;
        case HTBOTTOM:
            edges = Qt::BottomEdge;
            break;
        case HTTOPLEFT:
            edges = Qt::TopEdge | Qt::LeftEdge;
            break;
        case HTTOPRIGHT:
            edges = Qt::TopEdge | Qt::RightEdge;
            break;
        case HTBOTTOMLEFT:
            edges = Qt::BottomEdge | Qt::LeftEdge;
            break;
        case HTBOTTOMRIGHT:
            edges = Qt::BottomEdge | Qt::RightEdge;
            break;
        default:
            break;
    }
    QWindow* handle = windowHandle();
    bool started = false;
    if (handle && !isMaximized()) {
        started = edges ? handle->startSystemResize(edges) : handle->startSystemMove();
    }
    // Clearing dragHit_ ends our part of the drag, either because the window system has it now or
    // because a maximized window is not to be dragged. When neither holds, dragHit_ stays set and
    // later moves come back here.
    if (started || isMaximized()) {
        dragHit_ = HTNOWHERE;
        return;
    }
    // The window system does not move windows for us: follow the mouse by hand.
    const QPoint delta = globalPoint - dragStart_;
    // Works from the geometry at the press and the whole distance since then, so rounding and
    // clamping in one step do not add up over the next.
    QRect g = dragGeometry_;
    if (!edges) {
        g.moveTopLeft(g.topLeft() + delta);
    } else {
        // Never smaller than 100 x 31 (the top margin of 23 plus 8), or than the window's own
        // minimum if that is larger.
        const QSize least = minimumSize().expandedTo(QSize(100, NonClientMargins().top() + 8));
        if (edges & Qt::LeftEdge) {
            // The opposite edge stays put and limits the moving one. QRect edges are inclusive,
            // hence the + 1: with right = 499 and a least width of 100, left stops at 499 - 100 +
            // 1 = 400.
            g.setLeft(std::min(g.left() + delta.x(), g.right() - least.width() + 1));
        }
        if (edges & Qt::RightEdge) {
            g.setRight(std::max(g.right() + delta.x(), g.left() + least.width() - 1));
        }
        if (edges & Qt::TopEdge) {
            g.setTop(std::min(g.top() + delta.y(), g.bottom() - least.height() + 1));
        }
        if (edges & Qt::BottomEdge) {
            g.setBottom(std::max(g.bottom() + delta.y(), g.top() + least.height() - 1));
        }
    }
    setGeometry(g);
}

// A pending drag comes first, then a held caption button; other moves go to the base class.
void CZelFrameWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    if (dragHit_ != HTNOWHERE && (event->buttons() & Qt::LeftButton)) {
        const QPoint global = event->globalPosition().toPoint();
        // Without a window handle the window system cannot take over, so the drag follows from the
        // first move instead of waiting for the start distance.
        if ((global - dragStart_).manhattanLength() >= QApplication::startDragDistance() || !windowHandle()) {
            StartMoveOrSize(dragHit_, global);
        }
        return;
    }
    // Stays true from a press on a button until the release resets pressPoint_, so the button
    // follows the pointer even outside the caption.
    if (ButtonAt(pressPoint_) != kNoButton) {
        UpdatePressed(pt);
        return;
    }
    fw::FrameWindow::mouseMoveEvent(event);
}

void CZelFrameWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        fw::FrameWindow::mouseReleaseEvent(event);
        return;
    }
    dragHit_ = HTNOWHERE;
    const QPoint pt = event->position().toPoint();
    // Both buttons are worked out before pressPoint_ is reset, since the reset loses where the
    // press began.
    const CaptionButton pressed = ButtonAt(pressPoint_), released = ButtonAt(pt);
    pressPoint_ = QPoint(-1, -1);
    if (closePressed_ || maximizePressed_ || minimizePressed_) {
        closePressed_ = maximizePressed_ = minimizePressed_ = false;
        update(CaptionRect());
    }
    // Letting go anywhere but on the button first pressed cancels the click.
    if (pressed == kNoButton || pressed != released) {
        return;
    }
    switch (pressed) {
        case kMinimizeButton:
            showMinimized();
            break;
        case kMaximizeButton:
            ToggleMaximized();
            break;
        case kCloseButton:
            // Queued, so the window closes from the event loop after this handler has returned and
            // not while it is still using the object.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            break;
        default:
            break;
    }
}

// Qt sends the second press of a double click as this event in place of a press. On the caption
// pressPoint_ is therefore not set again, and the release that follows fires no button.
void CZelFrameWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && CaptionRect().contains(event->position().toPoint())) {
        dragHit_ = HTNOWHERE;
        ToggleMaximized();
        return;
    }
    fw::FrameWindow::mouseDoubleClickEvent(event);
}

// Runs each time the menu is about to show, so the items match the window state at that moment.
// The separator carries no data, reads as 0 and falls to the default case.
void CZelFrameWnd::UpdateSystemMenu() {
    const bool maximized = isMaximized(), minimized = isMinimized();
    for (QAction* action : systemMenu_->actions()) {
        switch (action->data().toInt()) {
            case SC_RESTORE:
                action->setEnabled(maximized || minimized);
                break;
            case SC_MOVE:
            case SC_SIZE:
            case SC_MAXIMIZE:
                action->setEnabled(!maximized);
                break;
            case SC_MINIMIZE:
                action->setEnabled(!minimized);
                break;
            case SC_CLOSE:
                action->setEnabled(true);
                break;
            default:
                break;
        }
    }
}

// Serves both the system menu and OnCommand, so a command acts the same by either way.
void CZelFrameWnd::OnSysCommand(int command) {
    switch (command) {
        case SC_RESTORE:
            showNormal();
            break;
        case SC_MINIMIZE:
            showMinimized();
            break;
        case SC_MAXIMIZE:
            showMaximized();
            break;
        case SC_MOVE:
        case SC_SIZE:
            if (QWindow* handle = windowHandle()) {
                if (command == SC_MOVE) {
                    handle->startSystemMove();
                } else {
                    // A menu command names no edge, so sizing takes hold of the bottom right
                    // corner.
                    handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
                }
            }
            break;
        case SC_CLOSE:
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            break;
        default:
            break;
    }
}

void CZelFrameWnd::PrintActiveView(bool direct) {
    // A print to a file is put in place only whole.
    CPrintFileTarget file;
    fw::PrintView(GetActiveView(), direct, &file);
}

// Takes the system commands itself and leaves other ids to the base class.
bool CZelFrameWnd::OnCommand(int id) {
    switch (id) {
        case SC_RESTORE:
        case SC_MOVE:
        case SC_SIZE:
        case SC_MINIMIZE:
        case SC_MAXIMIZE:
        case SC_CLOSE:
            OnSysCommand(id);
            return true;
        default:
            return fw::FrameWindow::OnCommand(id);
    }
}

// True means the menu bar used the event, and eventFilter then withholds it from its target.
bool CZelFrameWnd::PreTranslateMessage(QObject* target, QEvent* event) {
    return menuBar_->TranslateFrameMessage(target, event);
}

// Passes on key, mouse-button and wheel events aimed at widgets of this window. Objects that are
// not widgets are left out, and so are dialogs and popups, which are windows of their own.
bool CZelFrameWnd::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || widget->window() != this) {
                break;
            }
            // A key the focus widget ignores travels on to its parents: the bar sees it once.
            if (event->spontaneous() &&
                (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
                const QWidget* focus = QApplication::focusWidget();
                // A key ignored by an edit field inside a panel arrives again with the panel as
                // target; the panel is an ancestor of the focus widget, so that second visit skips
                // the bar.
                if (focus && focus != widget && widget->isAncestorOf(focus)) {
                    break;
                }
            }
            if (PreTranslateMessage(watched, event)) {
                return true;
            }
            break;
        }
        default:
            break;
    }
    return fw::FrameWindow::eventFilter(watched, event);
}

// active_ is a copy of the activation state that picks the caption text colour. A title or state
// change repaints the caption as well, the latter because maximize and restore have different
// glyphs.
void CZelFrameWnd::changeEvent(QEvent* event) {
    fw::FrameWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        active_ = isActiveWindow();
        update(CaptionRect());
    } else if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::WindowStateChange) {
        update(CaptionRect());
    }
}

// The borders and buttons are placed from the far edges, so a new size makes the old picture wrong
// all over, not just in the uncovered part.
void CZelFrameWnd::resizeEvent(QResizeEvent* event) {
    fw::FrameWindow::resizeEvent(event);
    update();
}

void CZelFrameWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QMargins m = NonClientMargins();
    p.fillRect(rect().marginsRemoved(m), GetThemeSysColor(COLOR_BTNFACE));
    PaintNonClient(p);
}

// Paints from the outside in: border, caption bar, title, icon, then the buttons. The later ones
// lie on top of the earlier, so the order matters.
void CZelFrameWnd::PaintNonClient(QPainter& p) {
    const QRect box = rect();
    if (!box.isEmpty()) {
        const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
        QRect r = box;
        // Draws three nested one-pixel frames with the pinned border of 1, shrinking the rectangle
        // after each.
        for (int i = 0; i < bx + 2; ++i) {
            Draw3dRect(p, r, GetThemeSysColor(COLOR_ACTIVEBORDER), GetFrameDarkColor());
            r.adjust(1, 1, -1, -1);
        }
        const int left = bx + 2, top = by + 2, right = box.width() - (bx + 2),
                  bottom = box.height() - (by + 2);
        // Fills what the three frames leave of the border with the face colour: two rows at the
        // top, down to the caption at y = 5, and one pixel on the other sides, which completes the
        // 4 pixels of a thick frame.
        const int fx = GetSystemMetrics(SM_CXFRAME) - 2, fy = GetSystemMetrics(SM_CYFRAME) - 2;
        const QColor face = GetThemeSysColor(COLOR_BTNFACE);
        p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, top + fy - 1)), face);
        p.fillRect(QRect(QPoint(left, top), QPoint(left + fx - 2, bottom - 1)), face);
        p.fillRect(QRect(QPoint(right - fx + 1, top), QPoint(right - 1, bottom - 1)), face);
        p.fillRect(QRect(QPoint(left, bottom - fy + 1), QPoint(right - 1, bottom - 1)), face);
    }

    const QRect caption = CaptionRect();
    p.fillRect(caption, GetAccentColor());
    p.save();
    p.setFont(GetNonClientMetrics().captionFont);
    p.setPen(GetSysColor(active_ ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    // The text starts 25 pixels into the caption, at x = 29, clear of the icon that ends at x =
    // 20. No room is kept for the buttons, so a long title runs under them and they are drawn over
    // it.
    QRect textRect = caption.adjusted(1 + 24, 1, -1, -1);
    DrawTextGuarded(p, windowTitle(), textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    p.restore();

    if (!captionIcon_.isNull()) {
        captionIcon_.paint(&p, IconRect());
    }
    if (hasMinimizeBox_) {
        p.drawPixmap(ButtonRect(kMinimizeButton).topLeft(),
                     CaptionButtonIcon(minimizePressed_ ? kIconMinimizePressed : kIconMinimize));
    }
    if (hasMaximizeBox_) {
        const bool maximized = isMaximized();
        // On a maximized window this button restores, so it shows the restore glyph, in the form
        // that matches maximizePressed_.
        const int icon = maximized ? (maximizePressed_ ? kIconRestorePressed : kIconRestore)
                                   : (maximizePressed_ ? kIconMaximizePressed : kIconMaximize);
        p.drawPixmap(ButtonRect(kMaximizeButton).topLeft(), CaptionButtonIcon(icon));
    }
    if (hasSystemMenu_) {
        p.drawPixmap(ButtonRect(kCloseButton).topLeft(),
                     CaptionButtonIcon(closePressed_ ? kIconClosePressed : kIconClose));
    }
}

// Replaces owner and table together. With a null owner or an empty table Translate takes no key.
void CAccelTable::Load(fw::FrameWindow* owner, std::vector<AccelEntry> table) {
    owner_ = owner;
    table_ = std::move(table);
}

// Sends the command of the first entry that matches and returns true, which tells the caller the
// key is used up. With duplicate keys the later entries are not reached.
bool CAccelTable::Translate(QEvent* event) {
    if (!owner_ || table_.empty() || event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped, so a keypad digit matches an entry for the same digit. Other
    // modifiers must match exactly: Ctrl+Shift+S does not trigger an entry for Ctrl+S.
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    for (const AccelEntry& entry : table_) {
        if (entry.key == pressed) {
            kv::SendCommand(owner_.data(), entry.command);
            return true;
        }
    }
    return false;
}

namespace {

// The dynamic property that carries the reason from SetRefusalReason to the status prompt.
constexpr char kRefusalProperty[] = "kvRefusalReason";

// Gives the reason only while the control is disabled, so enabling it silences the prompt without
// the property having to be cleared. In Qt a control inside a disabled parent counts as disabled
// too.
QString RefusalReasonOf(const QWidget* window) {
    return window != nullptr && !window->isEnabled() ? window->property(kRefusalProperty).toString()
                                                     : QString();
}

}  // namespace

// Stores the reason twice, as tooltip and for the status bar. An empty reason clears both;
// `control` must not be null.
void SetRefusalReason(QWidget* control, const QString& reason) {
    control->setToolTip(reason);
    control->setProperty(kRefusalProperty, reason);
}

// A `pane` of 0 or less means the tracker has no pane of its own; Update then shows refusal
// reasons alone.
CStatusPrompt::CStatusPrompt(CStatusBarEx* statusBar, int pane) : statusBar_(statusBar), pane_(pane) {}

// promptIds_ and prompts_ run in parallel, and an id and its text share an index, so both must
// grow together. Adding an id again replaces its text.
void CStatusPrompt::AddPrompt(int controlId, const QString& text) {
    for (size_t i = 0; i < promptIds_.size(); ++i) {
        if (promptIds_[i] == controlId) {
            prompts_[static_cast<qsizetype>(i)] = text;
            return;
        }
    }
    promptIds_.push_back(controlId);
    prompts_.append(text);
}

// Marks a control whose own text serves as its prompt. PromptFor checks this list before the
// registered prompts, so it wins when an id is in both.
void CStatusPrompt::AddTextControl(int controlId) {
    textControls_.push_back(controlId);
}

void CStatusPrompt::SetPaneText(int pane, const QString& text) {
    if (statusBar_) {
        statusBar_->SetPaneText(pane, text, true);
    }
}

// The first source that applies wins: the fixed text, even with no window, then a refusal reason,
// the control's own text, a registered prompt, and last a text resource chosen by the id. The
// status bar itself gets no prompt.
QString CStatusPrompt::PromptFor(QWidget* window) const {
    if (!fixedText_.isEmpty()) {
        return fixedText_;
    }
    if (!window || window == statusBar_) {
        return QString();
    }
    if (const QString reason = RefusalReasonOf(window); !reason.isEmpty()) {
        return reason;
    }
    const int id = GetControlId(window);
    if (std::find(textControls_.begin(), textControls_.end(), id) != textControls_.end()) {
        // Widgets such as buttons, labels and line edits expose their text as the Qt property
        // "text"; a widget without one gives an empty prompt.
        return window->windowTitle().isEmpty() ? window->property("text").toString() : window->windowTitle();
    }
    for (size_t i = 0; i < promptIds_.size(); ++i) {
        if (promptIds_[i] == id) {
            return prompts_[static_cast<qsizetype>(i)];
        }
    }
    // In this range the control number is also the number of its text resource.
    if (id >= 1000 && id <= 9999) {
        return kv::ResText(id);
    }
    // Both bounds are excluded, so the ids run from 32769 to 61183.
    if (id > 0x8000 && id < 0xEF00) {
        // The framework's command prompts: the first line only.
        return kv::ResText(id).section(QLatin1Char('\n'), 0, 0);
    }
    return QString();
}

// Looks up the widget under the pointer at the time of the call, so it has to be called again as
// the pointer moves.
void CStatusPrompt::Update() {
    if (!enabled_ || !statusBar_) {
        return;
    }
    QWidget* window = QApplication::widgetAt(QCursor::pos());
    QString prompt = PromptFor(window);
    int pane = pane_;
    if (pane <= 0) {
        // A tracker without a pane of its own still says why a greyed control refuses, in the
        // first pane, and takes that away again once the pointer has left the control.
        const bool refusal = fixedText_.isEmpty() && !RefusalReasonOf(window).isEmpty();
        if (!refusal && !refusalShown_) {
            return;
        }
        // Remembers whether a reason is on show. On leaving the control it is still true from the
        // last call, so the pane is cleared once; it then turns false and later calls return
        // early, leaving the pane to others.
        refusalShown_ = refusal;
        pane = 0;
        if (!refusal) {
            prompt.clear();
        }
    }
    // Skips the write when the bar's text already equals the prompt; otherwise the pane gets the
    // first line of it.
    if (statusBar_->WindowText() != prompt) {
        statusBar_->SetPaneText(pane, prompt.section(QLatin1Char('\n'), 0, 0), true);
    }
}
