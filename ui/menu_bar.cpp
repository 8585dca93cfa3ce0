/*
 * Turns a menu layout into a tree of popups plus a flat row of buttons, and drives both through
 * one small state machine: nothing, selected by keyboard, hot under the mouse, or popup running.
 * The mouse handlers and TranslateFrameMessage feed it, and SetState moves the highlight. A popup
 * pass does not block: RunPopupPass shows the popup and returns, the event filter may choose
 * another item and set continue_, and PopupClosed then queues the next pass or resets the bar.
 * Create hooks the frame so that its activation and font changes reach the bar.
 */
#include "ui/menu_bar.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusTipEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "platform/commands.h"
#include "platform/framework/frame_window.h"
#include "resources/string_table.h"
#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// Upper case lets the result be compared with Qt key codes: "&File" gives 'F', which equals
// Qt::Key_F. Text without a marker, or with one as its last character, gives a null QChar, which
// the key search skips.
QChar MnemonicOf(const QString& text) {
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp < 0 || amp + 1 >= text.size()) {
        return QChar();
    }
    return text.at(amp + 1).toUpper();
}

// Removes the first marker only, so that "&File" is measured as wide as "File"; the ampersand
// itself is not drawn.
QString WithoutMnemonic(QString text) {
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (amp >= 0) {
        text.remove(amp, 1);
    }
    return text;
}

// The command item of `id` in a popup or its submenus; null when there is none.
const QAction* FindCommand(const QMenu* menu, int id) {
    // An entry with a submenu is searched but never matched itself, and the first hit in menu
    // order wins if an id occurs twice. The isValid test matters because toInt of an empty
    // QVariant is 0, which would match id 0.
    for (const QAction* action : menu->actions()) {
        if (const QMenu* sub = action->menu()) {
            if (const QAction* found = FindCommand(sub, id))
                return found;
        } else if (!action->isSeparator() && action->data().isValid() && action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

// A menu item's text as a prompt: without its accelerator ("\tCtrl+X") and its mnemonic, whether
// that stands in brackets after the text ("切り取り(&T)") or marks a letter of it ("&Open").
QString MenuItemPrompt(QString text) {
    text = text.section(QLatin1Char('\t'), 0, 0);
    static const QRegularExpression bracketed(QStringLiteral("\\(&[^)]\\)"));
    // The bracketed form has to go first: the marker pattern alone would leave "切り取り(T)".
    text.remove(bracketed);
    static const QRegularExpression marker(QStringLiteral("&(.)"));
    // Keeping the captured character turns "&Open" into "Open" and a doubled "&&" into a single
    // "&".
    text.replace(marker, QStringLiteral("\\1"));
    return text.trimmed();
}

// Builds a popup from a menu layout; every command entry sends its id through `send`.
void FillMenu(QMenu* menu, const std::vector<MenuTemplateItem>& items, CMenuBar* bar,
              void (*send)(CMenuBar*, int)) {
    for (const MenuTemplateItem& item : items) {
        // A filled popup list is tested first, so a popup entry with id 0 or no text is not
        // mistaken for a separator.
        if (!item.popup.empty()) {
            QMenu* sub = menu->addMenu(item.text);
            FillMenu(sub, item.popup, bar, send);
        } else if (item.text.isEmpty() && item.id == 0) {
            menu->addSeparator();
        } else {
            QAction* action = menu->addAction(item.text);
            action->setData(item.id);
            const int id = item.id;
            // The lambda holds its own copy of the id, as the layout may be gone by the time the
            // user picks the entry. Naming the bar as context drops the connection when the bar is
            // destroyed.
            QObject::connect(action, &QAction::triggered, bar, [bar, id, send] { send(bar, id); });
        }
    }
}

// The top and left strips stop one pixel short, leaving the top-right and bottom-left corners to
// the second colour. In a rectangle 10 wide the top strip covers 9 pixels and the right strip the
// tenth. Swapping the colours turns a raised edge into a sunken one.
void DrawEdge(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

// Qt's codes for these keys equal the characters '0' to '9' and 'A' to 'Z', which is what lets a
// key be compared directly with a button's mnemonic.
bool IsLetterOrDigitKey(int key) {
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
}

}  // namespace

// Follows the frame's activation and font changes for the bar.
class CMenuBar::FrameHook : public CSubclassWnd {
public:
    explicit FrameHook(CMenuBar* bar) : bar_(bar) {}
    // The bar is told first and the event then goes on to the base class, whose result is
    // returned, so the hook itself consumes nothing.
    bool WindowProc(QEvent* event) override {
        switch (event->type()) {
            case QEvent::ActivationChange:
            case QEvent::EnabledChange:
                bar_->FrameActivationChanged();
                break;
            case QEvent::ApplicationFontChange:
            case QEvent::ApplicationPaletteChange:
                bar_->FrameSettingsChanged();
                break;
            default:
                break;
        }
        return CSubclassWnd::WindowProc(event);
    }

private:
    CMenuBar* bar_;
};

CMenuBar::CMenuBar(QWidget* parent) : QWidget(parent), hotTimer_(new QTimer(this)) {
    // Without tracking, moves arrive only while a mouse button is held, and no item would turn hot
    // on hovering.
    setMouseTracking(true);
    // Qt then does not erase the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hotTimer_->setInterval(100);
    connect(hotTimer_, &QTimer::timeout, this, &CMenuBar::OnHotTimer);
    // The font and item height must be known before the first LoadMenu, because RebuildItems
    // measures with them.
    FrameSettingsChanged();
}

// The hook keeps a bare pointer to the bar, so it goes before the items that its callbacks touch.
CMenuBar::~CMenuBar() {
    frameHook_.reset();
    items_.clear();
}

// Without a parent, window() is the bar itself, so the result is not null even before Create.
QWidget* CMenuBar::Frame() const {
    return window();
}

bool CMenuBar::Create(QWidget* frame, const QMargins& borders, int id) {
    setParent(frame);
    SetControlId(this, id);
    setWindowTitle(QStringLiteral("MenuBar"));
    SetBorders(borders);
    frameHook_ = std::make_unique<FrameHook>(this);
    frameHook_->HookWindow(frame);
    // The frame may already be inactive or disabled, and no event would report that, so its state
    // is read once here.
    FrameActivationChanged();
    return true;
}

void CMenuBar::SetBorders(const QMargins& borders) {
    borders_ = borders;
    Layout();
    updateGeometry();
    update();
}

// Existing items get the colour here and later ones get it in RebuildItems, so it survives
// LoadMenu. An invalid colour brings back the button face.
void CMenuBar::SetBarColor(const QColor& colour) {
    colour_ = colour;
    for (auto& item : items_) {
        item->fill = colour;
    }
    update();
}

bool CMenuBar::LoadMenu(const std::vector<MenuTemplateItem>& menu) {
    // The highlight is cleared while the old items still exist. The items then go before the menu
    // is replaced, because they hold bare pointers to its popups.
    SetState(kNone, -1);
    items_.clear();
    menu_ = std::make_unique<QMenu>();
    // Being written inside a member, the lambda may call the private SendItemCommand; capturing
    // nothing, it converts to the plain function pointer FillMenu takes.
    FillMenu(menu_.get(), menu, this, [](CMenuBar* bar, int id) { bar->SendItemCommand(id); });
    for (QAction* action : menu_->actions()) {
        if (QMenu* popup = action->menu()) {
            WatchMenu(popup, popup);
        }
    }
    RebuildItems();
    return true;
}

void CMenuBar::FrameSettingsChanged() {
    font_ = GetNonClientMetrics().menuFont;
    textHeight_ = std::abs(LogicalFontHeight(font_));
    const int rowHeight = std::max(GetNonClientMetrics().menuHeight, GetSystemMetrics(SM_CYSMICON));
    const int margin = (rowHeight - textHeight_) / 2;
    // A row of 19 with text 12 high gives a margin of 7 / 2 = 3 and an item height of 18: the
    // height can fall one short of the row, but the margins above and below stay equal.
    itemHeight_ = textHeight_ + 2 * margin;
    if (!items_.empty()) {
        RebuildItems();
    }
}

void CMenuBar::RebuildItems() {
    items_.clear();
    if (menu_) {
        for (QAction* action : menu_->actions()) {
            // Because separators get no button, item indexes count buttons and can differ from the
            // positions of the menu's actions.
            if (action->isSeparator()) {
                continue;
            }
            auto button = std::make_unique<CMenuBarButton>();
            button->text = action->text();
            button->mnemonic = MnemonicOf(button->text);
            button->submenu = action->menu();
            button->commandId = button->submenu ? -1 : action->data().toInt();
            button->fill = colour_;
            // The text is centred when painted, so the extra 10 pixels leave 5 on each side.
            button->width = MeasureTextWidth(font_, WithoutMnemonic(button->text)) + 10;
            button->height = itemHeight_;
            // FrameActivationChanged acts only when the look changes, so new buttons must take on
            // the present look here.
            if (!activeLook_) {
                button->state |= CMenuBarButton::kInactive;
            }
            items_.push_back(std::move(button));
        }
    }
    Layout();
    updateGeometry();
    update();
}

// Places the buttons in one row without wrapping. With a left border of 2 and widths 40 and 50
// they start at x = 2 and x = 42. It must run again after any change of borders or items, as
// painting and hit tests use these rectangles.
void CMenuBar::Layout() {
    int x = borders_.left();
    for (auto& item : items_) {
        item->rect = QRect(x, borders_.top(), item->width, item->height);
        item->state |= CMenuBarButton::kHorizontal;
        x += item->width;
    }
}

QSize CMenuBar::sizeHint() const {
    int width = 0;
    for (const auto& item : items_) {
        width += item->width;
    }
    // The height does not depend on the items, so an empty bar still asks for one row.
    const int height = itemHeight_ + borders_.top() + borders_.bottom();
    // A docked bar takes the frame's whole width; the items' row is the least it needs.
    return QSize(width + borders_.left() + borders_.right(), height);
}

void CMenuBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), colour_.isValid() ? colour_ : GetSysColor(COLOR_BTNFACE));
    p.setFont(font_);
    for (const auto& item : items_) {
        if (item->state & CMenuBarButton::kHidden) {
            continue;
        }
        p.fillRect(item->rect, item->fill.isValid() ? item->fill : GetSysColor(COLOR_BTNFACE));
        if (item->state & CMenuBarButton::kPressed) {
            DrawEdge(p, item->rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        } else if (item->state & CMenuBarButton::kRaised) {
            DrawEdge(p, item->rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        }
        QRect textRect = item->rect;
        // A pressed button's text moves one pixel right and down with its sunken edge.
        if (item->state & CMenuBarButton::kPressed) {
            textRect.translate(1, 1);
        }
        p.setPen(GetSysColor((item->state & CMenuBarButton::kInactive) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
        p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, item->text);
    }
}

// QRect::contains counts the edge pixels: a button at x = 2 with width 40 covers 2 to 41 and the
// next starts at 42, so no point belongs to two buttons.
int CMenuBar::HitTest(const QPoint& point) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if ((items_[i]->flags & CMenuBarButton::kClickable) && items_[i]->rect.contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Walks round the row and skips items that cannot be chosen. Of three items, going back from 0
// gives (0 - 1 + 3) % 3 = 2; adding n keeps the operand from turning negative. After at most n
// steps it gives up and returns the starting index.
int CMenuBar::Neighbour(int index, bool previous) const {
    const int n = ItemCount();
    if (n == 0) {
        return -1;
    }
    int i = index;
    for (int step = 0; step < n; ++step) {
        i = previous ? (i - 1 + n) % n : (i + 1) % n;
        const CMenuBarButton& item = *items_[static_cast<size_t>(i)];
        if ((item.flags & CMenuBarButton::kClickable) && !(item.state & CMenuBarButton::kHidden)) {
            return i;
        }
    }
    return index;
}

// Takes the highlight off the old item before giving it to the new one, so at most one item is
// marked by it. With kNone or an index out of range current_ ends as -1, which is why callers that
// need the old index read it first.
void CMenuBar::SetState(int state, int index) {
    if (state_ == kHot) {
        altUsed_ = false;
    }
    if (current_ >= 0 && current_ < ItemCount()) {
        CMenuBarButton& old = *items_[static_cast<size_t>(current_)];
        old.state &= ~(CMenuBarButton::kRaised | CMenuBarButton::kPressed);
        update(old.rect);
    }
    current_ = -1;
    state_ = state;
    if (state != kNone && index >= 0 && index < ItemCount()) {
        current_ = index;
        CMenuBarButton& item = *items_[static_cast<size_t>(index)];
        item.state |= state == kPopup ? CMenuBarButton::kPressed : CMenuBarButton::kRaised;
        update(item.rect);
    }
    // Both arrow keys may leave a popup until an entry is highlighted; the hovered handler then
    // narrows this.
    leftAllowed_ = true;
    rightAllowed_ = true;
}

void CMenuBar::mouseMoveEvent(QMouseEvent* event) {
    const int hit = HitTest(event->position().toPoint());
    if (hit < 0) {
        // While a popup runs, switching items is the event filter's work, so neither branch here
        // touches that state.
        if (state_ != kPopup) {
            SetState(kNone, -1);
        }
        return;
    }
    if (hit != current_ && state_ != kPopup) {
        SetState(kHot, hit);
        if (!hotTimer_->isActive()) {
            hotTimer_->start();
        }
    }
}

// A cursor that leaves the bar sends it no more moves, so the raised item would stay. Polling the
// global position catches this; the timer then stops until the next hover starts it again.
void CMenuBar::OnHotTimer() {
    if (state_ == kHot && !rect().contains(mapFromGlobal(QCursor::pos()))) {
        SetState(kNone, -1);
        hotTimer_->stop();
    }
}

void CMenuBar::mousePressEvent(QMouseEvent* event) {
    const int hit = HitTest(event->position().toPoint());
    if (event->button() == Qt::LeftButton && hit >= 0) {
        TrackPopup(hit);
        return;
    }
    QWidget::mousePressEvent(event);
}

// Enters the popup loop at the given item. When it returns, a popup is normally still open and the
// state is kPopup; for an entry without one the command has been sent and the state is kNone
// again.
void CMenuBar::TrackPopup(int index) {
    current_ = index;
    continue_ = true;
    RunPopupPass();
}

// One pass of the popup loop: the current item's popup runs until it closes; PopupClosed then
// starts the next pass when the popup was left for a neighbour.
void CMenuBar::RunPopupPass() {
    // A queued pass runs later than the code that chose the index, so the range is checked again.
    if (current_ < 0 || current_ >= ItemCount()) {
        SetState(kNone, -1);
        return;
    }
    update();
    SetState(kPopup, current_);
    // Cleared before the popup opens, so that an ordinary close finds it false and ends the loop.
    continue_ = false;
    CMenuBarButton& item = *items_[static_cast<size_t>(current_)];
    if (!item.submenu) {
        SendItemCommand(item.commandId);
        // No popup will hide here, so the closing step that resets the bar is called by hand.
        PopupClosed();
        return;
    }
    openPopup_ = item.submenu;
    lastPopupMouse_ = QPoint(-1, -1);
    // A unique connection keeps one closing from running PopupClosed twice.
    connect(item.submenu, &QMenu::aboutToHide, this, &CMenuBar::PopupClosed, Qt::UniqueConnection);
    // QRect::bottom is the last row inside the item, so one more is the first row below it.
    item.submenu->popup(mapToGlobal(QPoint(item.rect.left() - 1, item.rect.bottom() + 1)));
}

// Recurses with the same topPopup at each depth, so that a highlight in a nested submenu also
// reaches the bar.
void CMenuBar::WatchMenu(QMenu* menu, QMenu* topPopup) {
    // Left and Right may leave the popup only from the item's own popup and only where the
    // highlighted entry opens no submenu of its own.
    connect(menu, &QMenu::hovered, this, [this, menu, topPopup](QAction* action) {
        if (state_ == kPopup) {
            rightAllowed_ = action->menu() == nullptr;
            leftAllowed_ = menu == topPopup;
        }
        const bool command = !action->menu() && !action->isSeparator() && action->data().isValid();
        // An entry that is no command sends empty text, which removes the previous entry's prompt.
        ShowFlyBy(command ? CommandPrompt(action->data().toInt()) : QString());
    });
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Installed at each opening because PopupClosed removes it; installing it again does not
        // make it run twice.
        menu->installEventFilter(this);
        UpdatePopup(menu);
    });
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            WatchMenu(action->menu(), topPopup);
        }
    }
}

// Without a handler the items keep their state. Otherwise each command gets a fresh CommandState
// with its id, and what the handler leaves in it is applied.
void CMenuBar::UpdatePopup(QMenu* menu) {
    if (!update_)
        return;
    for (QAction* action : menu->actions()) {
        if (action->menu() || action->isSeparator() || !action->data().isValid())
            continue;
        kv::CommandState state;
        state.id = action->data().toInt();
        update_(state);
        action->setEnabled(state.enabled);
        // An empty `checked` means the command has no check mark at all, while false means one
        // that is off.
        action->setCheckable(state.checked.has_value());
        if (state.checked)
            action->setChecked(*state.checked);
    }
}

// An id of 0 or below never takes the string table's text and goes on to the menu item. Of a table
// text such as "Save a copy\nSave" only "Save a copy" is used.
QString CMenuBar::CommandPrompt(int id) const {
    // A command's prompt ("prompt\ntooltip") stands in the string table under the command's own id.
    if (const auto text = kv::FindResString(static_cast<unsigned>(id)); id > 0 && text && !text->empty()) {
        return QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()))
            .section(QLatin1Char('\n'), 0, 0);
    }
    const QAction* action = menu_ ? FindCommand(menu_.get(), id) : nullptr;
    return action ? MenuItemPrompt(action->text()) : QString();
}

void CMenuBar::ShowFlyBy(const QString& text) {
    // The frame, a main window, shows status tips in its status bar.
    if (QWidget* frame = Frame()) {
        // sendEvent returns after the event has been handled, so it can live on the stack.
        QStatusTipEvent tip(text);
        QCoreApplication::sendEvent(frame, &tip);
    }
}

// Runs as the popup starts to hide, or directly from RunPopupPass for an entry without one. It
// undoes what the pass and WatchMenu attached, then lets continue_ decide what follows.
void CMenuBar::PopupClosed() {
    ShowFlyBy(QString());
    if (QMenu* popup = openPopup_) {
        disconnect(popup, &QMenu::aboutToHide, this, &CMenuBar::PopupClosed);
        QList<QMenu*> menus{popup};
        // addMenu makes each submenu a child of its menu, so this recursive search finds the
        // nested ones too.
        menus += popup->findChildren<QMenu*>();
        for (QMenu* m : menus) {
            m->removeEventFilter(this);
        }
    }
    openPopup_ = nullptr;
    if (continue_) {
        // The closing popup has to be gone before the next one opens.
        QTimer::singleShot(0, this, &CMenuBar::RunPopupPass);
    } else if (state_ == kPopup) {
        SetState(kNone, -1);
    }
}

// The closing is queued because callers are still inside the popup's own event. It also lets them
// set current_ and continue_ after this call and still have both in place when PopupClosed reads
// them.
void CMenuBar::CancelPopups() {
    QMetaObject::invokeMethod(
        this,
        [] {
            // Closes the topmost popup each time round, so open submenus go before the popup that
            // holds them.
            while (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
        },
        Qt::QueuedConnection);
}

void CMenuBar::SendItemCommand(int id) {
    if (auto* frame = qobject_cast<fw::FrameWindow*>(Frame())) {
        kv::SendCommand(frame, id);
    }
}

bool CMenuBar::eventFilter(QObject* watched, QEvent* event) {
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && openPopup_) {
        if (FilterPopupEvent(menu, event)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sees the keys and mouse of the running popup before the popup does.
bool CMenuBar::FilterPopupEvent(QMenu* menu, QEvent* event) {
    Q_UNUSED(menu);
    switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Alt || (key->modifiers() & Qt::AltModifier)) {
                // A system key closes the menu; its release must not select the bar.
                altUsed_ = true;
                // Alt alone is consumed here, while Alt with another key still goes to the popup.
                if (key->key() == Qt::Key_Alt) {
                    CancelPopups();
                    return true;
                }
                return false;
            }
            if ((key->key() == Qt::Key_Left && leftAllowed_) ||
                (key->key() == Qt::Key_Right && rightAllowed_)) {
                // The neighbour is worked out before SetState, which resets current_ to -1; the
                // new index is stored after it, and continue_ then makes PopupClosed queue a pass
                // for that item.
                const int next = Neighbour(current_, key->key() == Qt::Key_Left);
                CancelPopups();
                SetState(kNone, -1);
                current_ = next;
                continue_ = true;
                return true;
            }
            return false;
        }
        case QEvent::MouseMove: {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // An open popup receives the mouse even over the bar, so the position is mapped from
            // the screen to the bar before the hit test.
            const QPoint point = mapFromGlobal(global);
            if (point != lastPopupMouse_) {
                lastPopupMouse_ = point;
                const int hit = HitTest(point);
                if (hit >= 0 && hit != current_) {
                    CancelPopups();
                    SetState(kNone, -1);
                    current_ = hit;
                    continue_ = true;
                }
            }
            return false;
        }
        case QEvent::MouseButtonPress: {
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const int hit = HitTest(mapFromGlobal(global));
            if (hit >= 0 && hit == current_) {
                // PopupClosed resets current_ before the delayed call runs, so the index is kept
                // in a copy.
                const int index = current_;
                continue_ = false;
                CancelPopups();
                // Closing the popup ends the loop; the item then stays raised.
                QTimer::singleShot(0, this, [this, index] { SetState(kSelected, index); });
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool CMenuBar::TranslateFrameMessage(QObject* target, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            // A click or wheel turn elsewhere ends a selection or hot item but is not consumed, so
            // its target still gets it.
            if (target != this && state_ != kNone && state_ != kPopup) {
                SetState(kNone, -1);
            }
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            break;
        default:
            return false;
    }
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    const Qt::KeyboardModifiers mods = keyEvent->modifiers();
    const bool press = event->type() == QEvent::KeyPress;

    // Alt or F10 alone toggles the keyboard selection of the bar.
    if ((key == Qt::Key_Alt || key == Qt::Key_F10) && !(mods & (Qt::ShiftModifier | Qt::ControlModifier)) &&
        !(key == Qt::Key_F10 && (mods & Qt::AltModifier))) {
        // The release decides, as only then is it known whether another key was used with Alt.
        // After such a combination altUsed_ is set and this release merely clears it; the next
        // lone tap selects item 0.
        if (!press && !keyEvent->isAutoRepeat()) {
            if (state_ == kNone) {
                if (altUsed_) {
                    altUsed_ = false;
                } else if (ItemCount() > 0) {
                    SetState(kSelected, 0);
                }
            } else if (state_ == kSelected) {
                SetState(kNone, -1);
            }
        }
        return true;
    }
    if (!press) {
        return false;
    }
    if (state_ == kSelected) {
        switch (key) {
            case Qt::Key_Escape:
                SetState(kNone, -1);
                return true;
            case Qt::Key_Space:
            case Qt::Key_Up:
            case Qt::Key_Down:
                TrackPopup(current_);
                return true;
            case Qt::Key_Left:
            case Qt::Key_Right:
                SetState(kSelected, Neighbour(current_, key == Qt::Key_Left));
                return true;
            default:
                break;
        }
    }
    const bool altHeld = (mods & Qt::AltModifier) != 0;
    // With the bar selected a letter is enough; otherwise Alt must be held. The first button with
    // the mnemonic wins if two share it.
    if (IsLetterOrDigitKey(key) && (altHeld || state_ == kSelected)) {
        for (int i = 0; i < ItemCount(); ++i) {
            if (!items_[static_cast<size_t>(i)]->mnemonic.isNull() &&
                items_[static_cast<size_t>(i)]->mnemonic.unicode() == key) {
                // TrackPopup overwrites current_, so the old item's raised edge has to be removed
                // while SetState can still find it.
                SetState(kNone, -1);
                TrackPopup(i);
                if (altHeld && state_ == kNone) {
                    // An entry without a popup has sent its command: releasing Alt now must not
                    // select the bar.
                    altUsed_ = true;
                }
                return true;
            }
        }
        // An unmatched letter is swallowed here so that it does not reach the window behind the
        // selected bar.
        if (state_ == kSelected && !altHeld) {
            return true;
        }
        // The key goes on to the accelerators; releasing Alt afterwards must not select the bar.
        altUsed_ = true;
        return false;
    }
    if (state_ == kSelected || state_ == kPopup) {
        SetState(kNone, -1);
    }
    return false;
}

void CMenuBar::FrameActivationChanged() {
    QWidget* frame = Frame();
    // A disabled frame counts as inactive even when its window is the active one.
    const bool active = frame && frame->isEnabled() && frame->isActiveWindow();
    if (active == activeLook_) {
        return;
    }
    activeLook_ = active;
    for (auto& item : items_) {
        if (active) {
            item->state &= ~CMenuBarButton::kInactive;
        } else {
            item->state |= CMenuBarButton::kInactive;
        }
    }
    update();
}
