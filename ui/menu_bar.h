#pragma once

// The frames' own menu bar: one button per top-level entry of the frame's menu, drawn in the bar
// colour. A click or a mnemonic opens the entry's popup below its button; while a popup runs, the bar
// watches its keys and mouse so that Left, Right and the mouse move on to the neighbouring popups as
// in a standard menu bar. A top-level entry without a popup sends its command at once.

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/commands.h"
#include "ui/window_hooks.h"

class QKeyEvent;
class QTimer;
class QAction;

// One entry of a menu layout: a command (id), a popup (children) or a separator (empty text, id 0).
struct MenuTemplateItem {
    QString text;
    int id = 0;
    std::vector<MenuTemplateItem> popup;
};

// One button of the bar.
struct CMenuBarButton {
    enum Flag : unsigned char { kClickable = 1, kNewRow = 2 };
    enum State : unsigned char {
        kRaised = 1,
        kPressed = 2,
        kHorizontal = 4,
        kHidden = 8,
        kRowEnd = 16,
        kInactive = 32,
    };
    unsigned char flags = kClickable | kNewRow;
    unsigned char state = 0;
    QRect rect;  // bar client coordinates
    int width = 0;
    int height = 0;
    QString text;    // with its "&" mnemonic marker
    QChar mnemonic;  // upper-cased; null without one
    QMenu* submenu = nullptr;
    int commandId = -1;  // -1 for an entry with a popup
    QColor fill;         // invalid: the button-face colour
};

class CMenuBar : public QWidget {
    Q_OBJECT
public:
    enum BarState { kNone = 0, kSelected = 1, kPopup = 2, kHot = 3 };

    explicit CMenuBar(QWidget* parent = nullptr);
    ~CMenuBar() override;

    // Makes the bar a child of `frame` with its borders and control id, and hooks the frame.
    bool Create(QWidget* frame, const QMargins& borders, int id);
    // Replaces the bar's menu and rebuilds the buttons.
    bool LoadMenu(const std::vector<MenuTemplateItem>& menu);
    void SetBorders(const QMargins& borders);
    void SetBarColor(const QColor& colour);
    QColor BarColor() const { return colour_; }

    // Keyboard and mouse access to the menu: the frame hands every key and mouse event of its
    // windows here first; true when the bar consumed it.
    bool TranslateFrameMessage(QObject* target, QEvent* event);

    int State() const { return state_; }
    int CurrentItem() const { return current_; }
    int ItemCount() const { return static_cast<int>(items_.size()); }
    const CMenuBarButton& Item(int index) const { return *items_[static_cast<size_t>(index)]; }
    bool ActiveLook() const { return activeLook_; }
    // Asked for each command's enabled and check state as its popup opens.
    void OnUpdateCmdUI(std::function<void(kv::CommandState&)> update) { update_ = std::move(update); }
    // Sets the enabled and check marks of a popup's command items through that handler.
    void UpdatePopup(QMenu* menu);
    // The popup that is running, else null.
    QMenu* OpenPopup() const { return openPopup_; }
    // What the status bar shows while command `id` is under the mouse or highlighted, and what a
    // tool-bar button of it says in its tooltip: its prompt in the string table, else the text of
    // its menu item without mnemonic and accelerator ("切り取り"); empty when neither exists.
    QString CommandPrompt(int id) const;
    // The button under a point of the bar's client area; -1 when none.
    int HitTest(const QPoint& point) const;

    // The hot-tracking check the bar's timer runs every 100 ms.
    void OnHotTimer();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class FrameHook;

    void RebuildItems();
    void Layout();
    void SetState(int state, int index);
    int Neighbour(int index, bool previous) const;
    void TrackPopup(int index);
    void RunPopupPass();
    void PopupClosed();
    void SendItemCommand(int id);
    void CancelPopups();
    bool FilterPopupEvent(QMenu* menu, QEvent* event);
    void WatchMenu(QMenu* menu, QMenu* topPopup);
    void FrameActivationChanged();
    void FrameSettingsChanged();
    QWidget* Frame() const;
    // Shows `text` in the frame's status bar as the fly-by text; empty ends it.
    void ShowFlyBy(const QString& text);

    std::vector<std::unique_ptr<CMenuBarButton>> items_;
    std::unique_ptr<QMenu> menu_;  // owns the popups
    int state_ = kNone;
    int current_ = -1;
    bool continue_ = false;
    bool altUsed_ = false;
    bool leftAllowed_ = true;
    bool rightAllowed_ = true;
    QTimer* hotTimer_ = nullptr;
    QPoint lastPopupMouse_{-1, -1};
    QColor colour_;
    bool activeLook_ = true;
    QMargins borders_;
    QFont font_;
    int textHeight_ = 0;
    int itemHeight_ = 0;
    QPointer<QMenu> openPopup_;
    std::function<void(kv::CommandState&)> update_;
    std::unique_ptr<FrameHook> frameHook_;
};
