/*
 * Draws a frameless dialog's border, caption and close button inside its own widget and turns
 * mouse input on them into moving and closing. The system metrics give the margins behind the
 * caption area and client origin, so layout, painting and hit testing agree. The first show
 * collects the plain group boxes; showing and resizing then recolour labels and buttons by the
 * panel they lie in, while an event filter stops those boxes from painting themselves. Set the
 * frame style before sizing or placing controls, since both add the margins. The default colour
 * and the last shown dialog are shared between instances.
 */
#include "ui/dialog_ex.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

QColor g_dialogColor;
// Not an owner. Destroying one dialog clears it even when it names another, so null does not prove
// that no dialog is open.
CDialogEx* g_lastShown = nullptr;

// The caption's close button: a small raised (or, pressed, sunken) square with a cross.
QPixmap CloseIcon(bool pressed) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The face covers 14 of the 16 pixels; the rest stays transparent.
    const QRect face(0, 0, 14, 14);
    p.fillRect(face, GetThemeSysColor(COLOR_BTNFACE));
    const QColor light = pressed ? GetDeepPurpleColor() : QColor(255, 255, 255);
    const QColor dark = pressed ? QColor(255, 255, 255) : GetDeepPurpleColor();
    p.setPen(light);
    p.drawLine(0, 0, 12, 0);
    p.drawLine(0, 0, 0, 12);
    p.setPen(dark);
    // The light lines stop at 12, so the dark edges own the top right and bottom left corners.
    p.drawLine(13, 0, 13, 13);
    p.drawLine(0, 13, 13, 13);
    // Pressed, the cross shifts one pixel right and down, in step with the swapped edge colours.
    const int o = pressed ? 1 : 0;
    p.setPen(QPen(GetBlackColor(), 2));
    p.drawLine(4 + o, 4 + o, 9 + o, 9 + o);
    p.drawLine(9 + o, 4 + o, 4 + o, 9 + o);
    return pm;
}

// A group box the dialog paints itself: a plain one. Checkable or flat boxes stay ordinary.
bool IsPlainGroupBox(const QGroupBox* box) {
    return !box->isCheckable() && !box->isFlat();
}

// A point inside a rectangle whose right and bottom edges belong to the outside.
bool ContainsPoint(const QRect& r, const QPoint& p) {
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() &&
           p.y() < r.top() + r.height();
}

}  // namespace

CDialogEx::CDialogEx(int templateId, QWidget* parent) : QDialog(parent), templateId_(templateId) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The shared colour is copied here, so a later SetDialogColor reaches only dialogs constructed
    // after it.
    if (g_dialogColor.isValid()) {
        background_ = g_dialogColor;
    }
    setFont(GetDialogFont());
    setContentsMargins(NonClientMargins());
}

CDialogEx::~CDialogEx() {
    // Whichever dialog it names: no dialog is left pointing at one that is going away.
    g_lastShown = nullptr;
}

void CDialogEx::SetDialogColor(const QColor& colour) {
    g_dialogColor = colour;
}
QColor CDialogEx::DialogColor() {
    return g_dialogColor;
}
CDialogEx* CDialogEx::LastDialogShown() {
    return g_lastShown;
}

const QFont& CDialogEx::CaptionFont() {
    static const QFont font = [] {
        QFont f = GetNonClientMetrics().menuFont;
        f.setWeight(QFont::Bold);
        return f;
    }();
    return font;
}

void CDialogEx::SetBackgroundColor(const QColor& colour) {
    background_ = colour;
    update();
}

void CDialogEx::SetDialogStyle(bool caption, bool systemMenu, bool thickFrame) {
    hasCaption_ = caption;
    // The close button sits in the caption, so a system menu without a caption counts as none.
    hadSystemMenu_ = caption && systemMenu;
    thickFrame_ = thickFrame;
    setContentsMargins(NonClientMargins());
}

int CDialogEx::DoModal() {
    // exec() shows the dialog through setVisible, so OnInitDialog runs within the first call and
    // not again on a repeated one.
    return exec();
}

QMargins CDialogEx::NonClientMargins() const {
    const int x = GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME);
    const int y = GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME);
    // With a border of 1, a frame of 4 and a caption height of 18, the margins are 5 left, right
    // and bottom and 23 on top.
    return QMargins(x, y + (hasCaption_ ? GetSystemMetrics(SM_CYSIZE) : 0), x, y);
}

QRect CDialogEx::CaptionRect() const {
    if (!hasCaption_) {
        return QRect();
    }
    const int l = GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME);
    const int t = GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME);
    // The same inset applies on both sides: 300 pixels wide with an inset of 5 gives a caption 290
    // wide. It follows the current width, so don't keep the result across a resize.
    const int r = width() - l;
    return QRect(l, t, r - l, GetSystemMetrics(SM_CYSIZE));
}

QRect CDialogEx::CloseButtonRect() const {
    const QRect caption = CaptionRect();
    if (caption.isNull()) {
        return QRect();
    }
    const int iconTop = caption.top() + 1 + (GetSystemMetrics(SM_CYSIZE) - 16) / 2;
    const int frame = thickFrame_ ? GetSystemMetrics(SM_CXFRAME) : GetSystemMetrics(SM_CXDLGFRAME);
    const int e = width() - frame;
    const NonClientMetrics& ncm = GetNonClientMetrics();
    // The width comes to captionWidth - 4 and the height to captionHeight - 4; a caption width of
    // 18 gives 14, the width of the face CloseIcon draws. The place is measured from the right
    // window edge, so it moves with the width.
    const int left = e - 18, right = e + ncm.captionWidth - 22;
    const int bottom = iconTop + ncm.captionHeight - 4;
    return QRect(left, iconTop, right - left, bottom - iconTop);
}

QPoint CDialogEx::ClientOrigin() const {
    const QMargins m = NonClientMargins();
    return QPoint(m.left(), m.top());
}

void CDialogEx::SetClientSizeDu(const QSize& dialogUnits) {
    const QSize client = DialogUnitsToPixels(dialogUnits);
    const QMargins m = NonClientMargins();
    // The margins are added as they are now; a later SetDialogStyle changes them but does not
    // resize the window.
    setFixedSize(client.width() + m.left() + m.right(), client.height() + m.top() + m.bottom());
}

void CDialogEx::PlaceControl(QWidget* control, const QRect& dialogUnits, int id) {
    // Scaling comes before the shift, because the client origin is already in pixels.
    control->setGeometry(DialogUnitsToPixels(dialogUnits).translated(ClientOrigin()));
    if (id != 0) {
        SetControlId(control, id);
    }
}

bool CDialogEx::OnInitDialog() {
    groupBoxes_.clear();
    // Only direct children are taken, so a box nested in another widget still paints itself, as
    // does one added after this call. The list keeps plain pointers: a listed box must live as
    // long as the dialog uses it. An override has to call this version to get the panels.
    for (QGroupBox* box : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        if (IsPlainGroupBox(box)) {
            // The dialog paints the panel in its own background instead.
            box->installEventFilter(this);
            groupBoxes_.append(box);
        }
    }
    return true;
}

void CDialogEx::setVisible(bool visible) {
    if (visible && !initialised_) {
        // Set before the call, so a show triggered from inside OnInitDialog does not start it a
        // second time. The list of boxes is thus ready before showEvent colours the controls.
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::setVisible(visible);
}

void CDialogEx::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    g_lastShown = this;
    active_ = isActiveWindow();
    UpdateControlColors();
}

void CDialogEx::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateControlColors();
}

void CDialogEx::UpdateControlColors() {
    QList<QRect> panels;
    for (const QGroupBox* box : groupBoxes_) {
        panels.append(GetChildRectInParent(this, box));
    }
    // The search is recursive, so controls that are children of a group box are found as well;
    // rectangles are compared in dialog coordinates.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    for (QWidget* w : controls) {
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLabel*>(w)) {
            continue;
        }
        const QRect r = GetChildRectInParent(this, w);
        bool inPanel = false;
        for (const QRect& panel : panels) {
            // Both corners must lie in the panel, and the second is one past the control's last
            // pixel. In a panel spanning 0 to 99, a control ending at pixel 98 passes (99 < 100),
            // while one ending at 99 gives 100 and counts as outside.
            if (ContainsPoint(panel, r.topLeft()) &&
                ContainsPoint(panel, r.topLeft() + QPoint(r.width(), r.height()))) {
                inPanel = true;
                break;
            }
        }
        QPalette pal = w->palette();
        if (inPanel) {
            pal.setColor(QPalette::Window, GetPanelLightColor());
            pal.setColor(QPalette::Button, GetPanelLightColor());
            w->setPalette(pal);
            // A control in a panel fills its own background; outside, the fill is off and the
            // dialog's background shows through. With no valid background colour, controls outside
            // keep their palette.
            w->setAutoFillBackground(true);
        } else if (background_.isValid()) {
            pal.setColor(QPalette::Window, background_);
            pal.setColor(QPalette::Button, background_);
            w->setPalette(pal);
            w->setAutoFillBackground(false);
        }
    }
}

void CDialogEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_.isValid() ? background_ : palette().color(QPalette::Window));
    // The order matters: the fill covers the whole window, the panels go on top, and the frame
    // comes last so nothing drawn before can cover it.
    PaintGroupBoxes(p);
    PaintNonClient(p);
}

void CDialogEx::PaintGroupBoxes(QPainter& p) {
    p.save();
    p.setFont(font());
    // The stock pen and brush of a fresh drawing context.
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::white);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QGroupBox* box : groupBoxes_) {
        QRect r = GetChildRectInParent(this, box);
        // The half-pixel inset puts the outline on pixel centres, inside the box's rectangle.
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        r.adjust(4, 2, -4, -2);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(GetPanelLightColor());
        QRect textRect = r;
        // The first call only measures and shrinks textRect to the title, so the fill behind it is
        // no larger than the text. An empty title gives an empty rectangle and no patch.
        DrawTextGuarded(p, box->title(), textRect, DT_SINGLELINE | DT_CALCRECT);
        p.fillRect(textRect, GetPanelLightColor());
        DrawTextGuarded(p, box->title(), textRect, DT_SINGLELINE);
        p.setBackgroundMode(Qt::TransparentMode);
    }
    p.restore();
}

void CDialogEx::PaintNonClient(QPainter& p) {
    const QRect window = rect();
    const int bx = GetSystemMetrics(SM_CXBORDER), by = GetSystemMetrics(SM_CYBORDER);
    QRect r = window;
    // The frame is bx + 2 shaded rings, then a plain band of the frame width less 2. With a border
    // of 1 and a frame of 4 that is 3 + 2 = 5 pixels, exactly the side margin of NonClientMargins;
    // change both together.
    for (int i = 0; i < bx + 2; ++i) {
        Draw3dRect(p, r, GetThemeSysColor(COLOR_ACTIVEBORDER), GetFrameDarkColor());
        r.adjust(1, 1, -1, -1);
    }
    const QRect inner = window.adjusted(bx + 2, by + 2, -(bx + 2), -(by + 2));
    const int fx = GetSystemMetrics(SM_CXFRAME) - 2, fy = GetSystemMetrics(SM_CYFRAME) - 2;
    const QColor face = GetThemeSysColor(COLOR_BTNFACE);
    p.fillRect(QRect(inner.left(), inner.top(), inner.width(), fy), face);
    p.fillRect(QRect(inner.left(), inner.top(), fx, inner.height()), face);
    p.fillRect(QRect(inner.left() + inner.width() - fx, inner.top(), fx, inner.height()), face);
    p.fillRect(QRect(inner.left(), inner.top() + inner.height() - fy, inner.width(), fy), face);

    if (hasCaption_) {
        const QRect caption = CaptionRect();
        // Counting down from 6, the caption is dimmed at 6, 4 and 2 and normal at 5, 3 and 1; zero
        // is excluded so that it ends normal.
        const bool dimmed = flashesLeft_ > 0 && flashesLeft_ % 2 == 0;
        p.fillRect(caption, dimmed ? GetSysColor(COLOR_INACTIVECAPTION) : GetAccentColor());
        p.save();
        p.setFont(CaptionFont());
        p.setPen(GetSysColor(active_ && !dimmed ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        QRect textRect = caption.adjusted(1 + 24, 1, -1, -1);
        DrawTextGuarded(p, windowTitle(), textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        p.restore();
    }
    if (hadSystemMenu_) {
        p.drawPixmap(CloseButtonRect().topLeft(), CloseIcon(closePressed_));
    }
}

void CDialogEx::FlashCaption() {
    if (!flashTimer_) {
        flashTimer_ = new QTimer(this);
        flashTimer_->setInterval(100);
        connect(flashTimer_, &QTimer::timeout, this, &CDialogEx::OnFlashTick);
    }
    // A call during a flash starts the count over instead of adding to it.
    flashesLeft_ = 6;  // three blinks
    flashTimer_->start();
    update(CaptionRect());
}

void CDialogEx::OnFlashTick() {
    if (--flashesLeft_ <= 0) {
        flashesLeft_ = 0;
        flashTimer_->stop();
    }
    update(CaptionRect());
}

void CDialogEx::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        active_ = isActiveWindow();
        update(CaptionRect());
    }
}

bool CDialogEx::InCloseButton(const QPoint& point) const {
    // The rectangle exists whenever there is a caption, so the system menu flag must be tested
    // too; without it that spot drags the window like the rest of the caption.
    return hadSystemMenu_ && CloseButtonRect().contains(point);
}

void CDialogEx::UpdateClosePressed(const QPoint& point) {
    // The button looks pressed only while the pointer is over it, and only if the press began
    // there: dragging off raises it, dragging back sinks it again.
    const bool pressed = InCloseButton(pressPoint_) && InCloseButton(point);
    if (pressed != closePressed_) {
        closePressed_ = pressed;
        update(CloseButtonRect());
    }
}

void CDialogEx::mousePressEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    // Tested before the caption, which contains the button; otherwise a press on it would start a
    // move.
    if (event->button() == Qt::LeftButton && InCloseButton(pt)) {
        pressPoint_ = pt;
        UpdateClosePressed(pt);
        return;
    }
    if (event->button() == Qt::LeftButton && CaptionRect().contains(pt)) {
        // Dragging the caption moves the window.
        moving_ = true;
        // The distance from the window's corner to the pointer stays fixed during the drag:
        // pressed at (500, 300) with the window at (480, 290) it is (20, 10), so a pointer at
        // (510, 300) puts the window at (490, 290).
        moveOffset_ = event->globalPosition().toPoint() - pos();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CDialogEx::mouseMoveEvent(QMouseEvent* event) {
    if (moving_) {
        move(event->globalPosition().toPoint() - moveOffset_);
        return;
    }
    // (-1, -1) means that no press on the close button is pending.
    if (pressPoint_ != QPoint(-1, -1)) {
        UpdateClosePressed(event->position().toPoint());
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CDialogEx::mouseReleaseEvent(QMouseEvent* event) {
    if (moving_) {
        moving_ = false;
        return;
    }
    if (pressPoint_ != QPoint(-1, -1)) {
        const QPoint pt = event->position().toPoint();
        const bool close = InCloseButton(pressPoint_) && InCloseButton(pt);
        closePressed_ = false;
        update(CloseButtonRect());
        pressPoint_ = QPoint(-1, -1);
        if (close) {
            // Queued, so the dialog closes after this handler has returned and not in the middle
            // of it.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

bool CDialogEx::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (auto* box = qobject_cast<QGroupBox*>(watched); box && groupBoxes_.contains(box)) {
            // Swallows only the box's own painting; its child widgets get paint events of their
            // own and still appear.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
