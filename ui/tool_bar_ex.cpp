/*
 * Lays out, paints and operates a row of buttons kept in one vector, each with a style and a state
 * byte. GetItemRect is the common source of positions for painting, hit tests, tips and repaints,
 * so a change of size or visibility needs no stored rectangles updated. Mouse events move hot_ and
 * pressed_, which are indices into that vector, and a press and release on the same button ends in
 * the Command signal and a command to the frame. OnUpdateCmdUI brings enabled and checked states
 * back from the program. Listeners to CustomDraw steer the painting through the flags they return.
 */
#include "ui/tool_bar_ex.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolTip>

#include "platform/commands.h"
#include "platform/framework/frame_window.h"
#include "ui/draw_helpers.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// The client area starts right of the gripper.
constexpr int kClientOffset = 4;

}  // namespace

CToolBarEx::CToolBarEx(QWidget* parent) : QWidget(parent), hotTimer_(new QTimer(this)) {
    // Without tracking, move events come only while a mouse button is held, and neither the hot
    // button nor the fly-by text would follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hotTimer_->setInterval(250);
    connect(hotTimer_, &QTimer::timeout, this, &CToolBarEx::OnHotTimer);
    font_ = GetDialogFont();
    font_.setPixelSize(6);
    ReadColors();
    ComputeImageOffset();
}

CToolBarEx::~CToolBarEx() = default;

void CToolBarEx::SetFaceColor(const QColor& colour) {
    ownFace_ = colour;
    ReadColors();
    update();
}

void CToolBarEx::ReadColors() {
    // A face colour set by the owner outlives palette changes; setting an invalid colour goes back
    // to the system's.
    face_ = ownFace_.isValid() ? ownFace_ : GetSysColor(COLOR_BTNFACE);
    highlight_ = GetSysColor(COLOR_BTNHIGHLIGHT);
    shadow_ = GetSysColor(COLOR_BTNSHADOW);
    light_ = GetSysColor(COLOR_3DLIGHT);
    // Checked buttons are filled with light_, which would not show if it matched the face.
    if (light_ == face_) {
        light_ = highlight_;
    }
    // The mask is keyed on face_, so it has to be made again once the face colour is known.
    MaskBitmap();
}

void CToolBarEx::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ReadColors();
        update();
    }
}

bool CToolBarEx::SetButtons(const std::vector<int>& ids) {
    buttons_.clear();
    // Separators use up no picture: ids 10, 0, 11 give button 10 picture 0 and button 11 picture
    // 1.
    int image = 0;
    for (int id : ids) {
        Button b;
        b.id = id;
        if (id == 0) {
            b.style = TBSTYLE_SEP;
        } else {
            b.image = image++;
        }
        buttons_.push_back(b);
    }
    // Both are indices into the list just replaced, so they must not outlive it.
    hot_ = -1;
    pressed_ = -1;
    updateGeometry();
    update();
    return true;
}

void CToolBarEx::LoadBitmap(const QImage& strip) {
    bitmap_ = strip;
    MaskBitmap();
    update();
}

// Pixels of the face colour let the bar show through.
void CToolBarEx::MaskBitmap() {
    if (bitmap_.isNull()) {
        return;
    }
    // The masking is done on a copy. bitmap_ keeps its original pixels, so a later face colour can
    // be keyed from them again.
    QImage masked = bitmap_.convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, and a match becomes 0, which is fully transparent in
    // ARGB32.
    const QRgb key = face_.rgb() & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == key) {
                line[x] = 0;
            }
        }
    }
    images_ = masked;
}

void CToolBarEx::SetBorders(const QMargins& borders) {
    borders_ = borders;
    updateGeometry();
    update();
}

void CToolBarEx::SetSizes(const QSize& button, const QSize& image) {
    buttonSize_ = button;
    imageSize_ = image;
    ComputeImageOffset();
    updateGeometry();
    update();
}

void CToolBarEx::SetButtonText(int index, const QString& text) {
    if (index >= 0 && index < ButtonCount()) {
        buttons_[static_cast<size_t>(index)].text = text;
        // The first text moves the pictures of all buttons, so the whole bar is repainted and not
        // just this button.
        ComputeImageOffset();
        update();
    }
}

bool CToolBarEx::HasTexts() const {
    for (const Button& b : buttons_) {
        if (!b.text.isEmpty()) {
            return true;
        }
    }
    return false;
}

void CToolBarEx::ComputeImageOffset() {
    const int x = (buttonSize_.width() - imageSize_.width()) / 2;
    // A 24 by 22 button with a 16 by 16 picture gives the offset (4, 3). Once a button has text,
    // the pictures go to the top border's height instead, which leaves room below them.
    const int y = HasTexts() ? borders_.top() : (buttonSize_.height() - imageSize_.height()) / 2;
    imageOffset_ = QPoint(x, y);
}

int CToolBarEx::CommandToIndex(int id) const {
    // Separators carry id 0, so a search for 0 finds the first separator.
    for (int i = 0; i < ButtonCount(); ++i) {
        if (buttons_[static_cast<size_t>(i)].id == id) {
            return i;
        }
    }
    return -1;
}

int CToolBarEx::GetItemId(int index) const {
    return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)].id : 0;
}

QRect CToolBarEx::GetItemRect(int index) const {
    // Widths are added up from the left, and hidden buttons add nothing. With a left border of 2,
    // a 24-pixel button and an 8-pixel separator, the third item starts at 4 + 2 + 24 + 8 = 38. A
    // hidden button or an index out of range gives a null rectangle, which callers such as
    // InvalidateButton rely on.
    int x = kClientOffset + borders_.left();
    for (int i = 0; i < ButtonCount(); ++i) {
        const Button& b = buttons_[static_cast<size_t>(i)];
        if (b.state & TBSTATE_HIDDEN) {
            if (i == index) {
                return QRect();
            }
            continue;
        }
        const int w = (b.style & TBSTYLE_SEP) ? b.separatorWidth : buttonSize_.width();
        if (i == index) {
            return QRect(x, borders_.top(), w, buttonSize_.height());
        }
        x += w;
    }
    return QRect();
}

unsigned char CToolBarEx::GetButtonStyle(int index) const {
    return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)].style : 0;
}

unsigned char CToolBarEx::GetButtonState(int index) const {
    return index >= 0 && index < ButtonCount() ? buttons_[static_cast<size_t>(index)].state : 0;
}

void CToolBarEx::SetButtonState(int index, unsigned char state) {
    if (index < 0 || index >= ButtonCount() || buttons_[static_cast<size_t>(index)].state == state) {
        return;
    }
    unsigned char& current = buttons_[static_cast<size_t>(index)].state;
    // The exclusive or leaves the hidden bit set only if it differs between the old and the new
    // state.
    const bool shownChanged = ((current ^ state) & TBSTATE_HIDDEN) != 0;
    current = state;
    if (shownChanged) {
        // The buttons after it move.
        updateGeometry();
        update();
    } else {
        InvalidateButton(index);
    }
}

void CToolBarEx::SetFlat(bool flat) {
    flat_ = flat;
    update();
}

QSize CToolBarEx::sizeHint() const {
    // An empty bar asks for index -1 and gets a null rectangle, so only the gripper and the
    // borders count.
    const QRect last = GetItemRect(ButtonCount() - 1);
    const int width = last.isNull() ? kClientOffset + borders_.left() : last.left() + last.width();
    return QSize(width + borders_.right(), buttonSize_.height() + borders_.top() + borders_.bottom());
}

void CToolBarEx::InvalidateButton(int index) {
    const QRect r = GetItemRect(index);
    if (!r.isNull()) {
        update(r);
    }
}

int CToolBarEx::ButtonAt(const QPoint& point) const {
    for (int i = 0; i < ButtonCount(); ++i) {
        if (GetItemRect(i).contains(point)) {
            return i;
        }
    }
    return -1;
}

int CToolBarEx::CommandButtonAt(const QPoint& point) const {
    const int index = ButtonAt(point);
    // Disabled buttons do count here, so they still show their tip and fly-by text.
    return index >= 0 && !(GetButtonStyle(index) & TBSTYLE_SEP) ? index : -1;
}

QString CToolBarEx::ButtonPrompt(int index) const {
    const int id = GetItemId(index);
    return id != 0 && prompt_ ? prompt_(id) : QString();
}

void CToolBarEx::ShowFlyBy(int index) {
    // Mouse moves come in quick succession; a tip is sent only when the button under the pointer
    // changes.
    if (index == flyBy_) {
        return;
    }
    flyBy_ = index;
    // A status tip travels up to the frame, which shows it in its status bar.
    QStatusTipEvent tip(index >= 0 ? ButtonPrompt(index) : QString());
    QCoreApplication::sendEvent(this, &tip);
}

bool CToolBarEx::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = CommandButtonAt(help->pos());
        const QString text = index >= 0 ? ButtonPrompt(index) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Given the button's rectangle, Qt takes the tip away once the pointer leaves it.
            QToolTip::showText(help->globalPos(), text, this, GetItemRect(index));
        }
        return true;
    }
    return QWidget::event(event);
}

void CToolBarEx::leaveEvent(QEvent* event) {
    ShowFlyBy(-1);
    QWidget::leaveEvent(event);
}

void CToolBarEx::hideEvent(QHideEvent* event) {
    // The prompt must not stay in the status bar after the tool bar is gone from view.
    ShowFlyBy(-1);
    QWidget::hideEvent(event);
}

void CToolBarEx::OnUpdateCmdUI(const std::function<void(kv::CommandState&)>& update) {
    for (int i = 0; i < ButtonCount(); ++i) {
        Button& b = buttons_[static_cast<size_t>(i)];
        if (b.style & TBSTYLE_SEP) {
            continue;
        }
        // The old values are kept so that an update which changes nothing asks for no repaint.
        const unsigned char oldStyle = b.style, oldState = b.state;
        kv::CommandState state;
        state.id = b.id;
        update(state);
        b.state = state.enabled ? (b.state | TBSTATE_ENABLED) : (b.state & ~TBSTATE_ENABLED);
        // A command that reports a checked state, even an unchecked one, turns its button into a
        // check button; one that reports none leaves the check bits alone.
        if (state.checked.has_value()) {
            b.style |= TBSTYLE_CHECK;
            b.state = *state.checked ? (b.state | TBSTATE_CHECKED) : (b.state & ~TBSTATE_CHECKED);
        }
        if (flat_ && (b.style != oldStyle || b.state != oldState)) {
            InvalidateButton(i);
        }
    }
}

void CToolBarEx::mouseMoveEvent(QMouseEvent* event) {
    ShowFlyBy(CommandButtonAt(event->position().toPoint()));
    if (flat_) {
        int hit = ButtonAt(event->position().toPoint());
        if (hit >= 0) {
            const Button& b = buttons_[static_cast<size_t>(hit)];
            if ((b.style & TBSTYLE_SEP) || !(b.state & TBSTATE_ENABLED)) {
                // Separators and disabled buttons cannot be hot, though the fly-by text above
                // still treats a disabled button as a hit.
                hit = -1;
            }
        }
        if (hit != hot_) {
            // Old and new button are both repainted; an index of -1 has no rectangle and is passed
            // over.
            InvalidateButton(hot_);
            hot_ = hit;
            InvalidateButton(hot_);
        }
        // Starting a running timer restarts it, so it fires 250 ms after the last move and not
        // during steady movement.
        hotTimer_->start();
    }
    QWidget::mouseMoveEvent(event);
}

void CToolBarEx::OnHotTimer() {
    if (hot_ < 0) {
        return;
    }
    // The pointer's real position is polled here, and the hot look ends once it lies outside the
    // bar.
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        InvalidateButton(hot_);
        hot_ = -1;
        hotTimer_->stop();
    }
}

void CToolBarEx::mousePressEvent(QMouseEvent* event) {
    const int hit = ButtonAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit >= 0) {
        Button& b = buttons_[static_cast<size_t>(hit)];
        if (!(b.style & TBSTYLE_SEP) && (b.state & TBSTATE_ENABLED)) {
            pressed_ = hit;
            b.state |= TBSTATE_PRESSED;
            InvalidateButton(hit);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void CToolBarEx::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_ < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int index = pressed_;
    // The pressed state is cleared before the hit test, so a release elsewhere cancels the command
    // but still lets the button up.
    pressed_ = -1;
    Button& b = buttons_[static_cast<size_t>(index)];
    b.state &= ~TBSTATE_PRESSED;
    InvalidateButton(index);
    if (ButtonAt(event->position().toPoint()) != index) {
        return;
    }
    if (b.style & TBSTYLE_CHECK) {
        // The toggle shows at once; the next OnUpdateCmdUI sets the bit from the command's own
        // state if it reports one.
        b.state ^= TBSTATE_CHECKED;
    }
    // The id is copied because a receiver of Command may call SetButtons, after which `b` would
    // refer to a button that no longer exists.
    const int id = b.id;
    emit Command(id);
    // The cast gives null when the top-level window is not a frame, and then the signal alone
    // carries the command.
    if (auto* frame = qobject_cast<fw::FrameWindow*>(window())) {
        kv::SendCommand(frame, id);
    }
}

unsigned CToolBarEx::Notify(unsigned stage, QPainter* painter, const QRect& rect, int itemSpec,
                            unsigned itemState) {
    // The record lives on the stack and its result is read right after the signal, so a receiver
    // must be connected directly; a queued one would come too late.
    ToolBarCustomDraw record;
    record.idFrom = GetControlId(this);
    record.drawStage = stage;
    record.painter = painter;
    record.rect = rect;
    record.itemSpec = itemSpec;
    record.itemState = itemState;
    emit CustomDraw(&record);
    return record.result;
}

void CToolBarEx::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The gripper area and the space right of the last button take the face colour.
    p.fillRect(rect(), face_);
    if (flat_) {
        const int top = borders_.top(), height = this->height() - borders_.top() - borders_.bottom();
        Draw3dRect(p, QRect(2, top, 3, height), highlight_, shadow_);
        Draw3dRect(p, QRect(5, top, 3, height), highlight_, shadow_);
    }
    p.setFont(font_);
    // This answer goes to each DrawButton by value, so what a listener replies for one button does
    // not affect the next.
    const unsigned prePaint = Notify(CDDS_PREPAINT, &p, rect(), 0, 0);
    for (int i = 0; i < ButtonCount(); ++i) {
        const Button& b = buttons_[static_cast<size_t>(i)];
        if (b.state & TBSTATE_HIDDEN) {
            continue;
        }
        const QRect r = GetItemRect(i);
        if (b.style & TBSTYLE_SEP) {
            DrawSeparator(p, r);
        } else if (event->region().intersects(r)) {
            DrawButton(p, i, prePaint);
        }
    }
    if (prePaint & CDRF_NOTIFYPOSTPAINT) {
        Notify(CDDS_POSTPAINT, &p, rect(), 0, 0);
    }
}

void CToolBarEx::DrawSeparator(QPainter& p, const QRect& r) {
    // A wide separator is a plain gap without a line.
    if (r.width() > 8) {
        return;
    }
    // The two-pixel line is centred: a separator 8 wide at 30 gets it in columns 33 and 34.
    const int x = r.left() + r.width() / 2 - 1;
    Draw3dRect(p, QRect(x, r.top(), 2, r.height()), shadow_, highlight_);
}

void CToolBarEx::DrawButton(QPainter& p, int index, unsigned prePaint) {
    const Button& b = buttons_[static_cast<size_t>(index)];
    const QRect r = GetItemRect(index);
    const bool hot = index == hot_;
    // A button held down looks the same as a checked one.
    const bool checked = (b.state & (TBSTATE_CHECKED | TBSTATE_PRESSED)) != 0;
    const bool enabled = (b.state & TBSTATE_ENABLED) != 0;
    if (prePaint & CDRF_NOTIFYITEMDRAW) {
        const unsigned state =
            (enabled ? 0u : unsigned(CDIS_DISABLED)) | (checked ? unsigned(CDIS_CHECKED) : 0u);
        const unsigned answer = Notify(CDDS_ITEMPREPAINT, &p, r, b.id, state);
        // The listener has drawn the button itself; returning here also leaves out its post-paint
        // stage.
        if (answer & CDRF_SKIPDEFAULT) {
            return;
        }
        // The bar's own post-paint request is taken out, as paintEvent serves it once after the
        // buttons. The item's request uses the same flag, so it travels on in a bit of its own.
        prePaint = answer | (prePaint & ~CDRF_NOTIFYPOSTPAINT);
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            prePaint |= 0x10000;  // the item asked for its post-paint stage
        }
    }
    // The button is drawn apart first, so that a disabled one can be embossed as a whole.
    QImage face(r.size(), QImage::Format_RGB32);
    face.fill(checked && !hot ? light_ : face_);
    {
        // This painter has a block of its own so that it has finished with the image before
        // DrawEmbossed works on it.
        QPainter q(&face);
        const QRect local(QPoint(0, 0), r.size());
        if (!checked) {
            if (enabled && hot) {
                Draw3dRect(q, local, highlight_, shadow_);
            } else if (enabled) {
                Draw3dRect(q, local, face_, face_);
            }
        } else {
            Draw3dRect(q, local, shadow_, highlight_);
            if (!hot) {
                // The ring in the face colour sets the sunken edge off from the lighter fill.
                Draw3dRect(q, local.adjusted(1, 1, -1, -1), face_, face_);
            }
        }
        // Picture and text move one pixel right and down together, so the button seems pushed in.
        const QPoint shift = checked ? QPoint(1, 1) : QPoint(0, 0);
        if (b.image >= 0 && !images_.isNull()) {
            // The strip holds its pictures side by side: with 16-pixel pictures, number 2 starts
            // at x = 32.
            const QRect source(b.image * imageSize_.width(), 0, imageSize_.width(), imageSize_.height());
            q.drawImage(imageOffset_ + shift, images_, source);
        }
        if (!b.text.isEmpty()) {
            q.setFont(font_);
            q.setPen(Qt::black);
            // The text gets what is left below the picture. With an offset of 2, a 16-pixel
            // picture and a button 30 high, it starts at 19 and has 11 pixels.
            QRect textRect(0, imageOffset_.y() + imageSize_.height() + 1, r.width(),
                           r.height() - imageOffset_.y() - imageSize_.height() - 1);
            textRect.translate(shift);
            DrawTextGuarded(q, b.text, textRect, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
        }
    }
    if (!enabled) {
        DrawEmbossed(face, face.rect(), face_, highlight_, shadow_);
    }
    p.drawImage(r.topLeft(), face);
    if (prePaint & 0x10000) {
        Notify(CDDS_ITEMPOSTPAINT, &p, r, b.id, 0);
    }
}
