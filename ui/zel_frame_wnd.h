#pragma once

// Base of the program's top-level frames: a frameless window that draws its own border, caption,
// caption icon and caption buttons in the theme colours, moves and sizes itself through the window
// system, and hands its keys to its menu bar before anything else sees them. All geometry is in
// window coordinates with the origin at the window's top-left corner.

#include <QIcon>
#include <QKeyCombination>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/framework/frame_window.h"
#include "ui/menu_bar.h"

class QMenu;
class CStatusBarEx;

// Hit-test codes of the frame's own border and caption.
enum FrameHitTest : int {
    HTNOWHERE = 0,
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTSYSMENU = 3,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// Commands of the system menu.
enum SystemCommand : int {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// The caption buttons' pictures by icon number (normal and pressed).
QPixmap CaptionButtonIcon(int iconId);

class CZelFrameWnd : public fw::FrameWindow {
    Q_OBJECT
public:
    enum CaptionButton { kNoButton = 0, kCloseButton, kMaximizeButton, kMinimizeButton };

    explicit CZelFrameWnd(QWidget* parent = nullptr);
    ~CZelFrameWnd() override;

    // The frame's window style: system menu (close button), minimise and maximise boxes, and a
    // sizing border (else a dialog frame).
    void SetFrameStyle(bool systemMenu, bool minimizeBox, bool maximizeBox, bool thickFrame);
    bool HasSystemMenu() const { return hasSystemMenu_; }
    bool HasMinimizeBox() const { return hasMinimizeBox_; }
    bool HasMaximizeBox() const { return hasMaximizeBox_; }

    // The 16 x 16 icon at the left of the caption; a null icon draws none.
    void SetCaptionIcon(const QIcon& icon);

    CMenuBar& MenuBar() { return *menuBar_; }

    // Geometry of the own caption.
    QRect CaptionRect() const;
    QRect IconRect() const;
    QRect ButtonRect(CaptionButton button) const;
    int FrameThickness() const;
    // The border and caption around the client area.
    QMargins NonClientMargins() const;
    int HitTest(const QPoint& windowPoint) const;

    bool IsPressed(CaptionButton button) const;
    bool IsActiveLook() const { return active_; }
    QPoint PressPoint() const { return pressPoint_; }

    // The system menu the caption icon opens; its items are enabled for the window's state each
    // time it opens.
    QMenu* SystemMenu() const { return systemMenu_; }
    void UpdateSystemMenu();
    void OnSysCommand(int command);

    bool OnCommand(int id) override;

protected:
    void PrintActiveView(bool direct) override;
    // Sees every key and mouse event of the frame's windows before they are dispatched; the menu
    // bar first. True consumes the event.
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CaptionButton ButtonAt(const QPoint& point) const;
    void UpdatePressed(const QPoint& point);
    void PaintNonClient(QPainter& painter);
    void StartMoveOrSize(int hit, const QPoint& globalPoint);
    void ToggleMaximized();

    std::unique_ptr<CMenuBar> menuBar_;
    bool active_ = false;
    QPoint pressPoint_{-1, -1};
    bool hasSystemMenu_ = true;
    bool hasMinimizeBox_ = true;
    bool hasMaximizeBox_ = true;
    bool thickFrame_ = true;
    QIcon captionIcon_;
    bool closePressed_ = false;
    bool minimizePressed_ = false;
    bool maximizePressed_ = false;
    QMenu* systemMenu_ = nullptr;
    // Moving or sizing by hand where the window system does not do it.
    int dragHit_ = HTNOWHERE;
    QPoint dragStart_;
    QRect dragGeometry_;
};

// A frame's accelerator table: key combinations that send commands to the owner frame.
struct AccelEntry {
    QKeyCombination key;
    int command = 0;
};

class CAccelTable {
public:
    void Load(fw::FrameWindow* owner, std::vector<AccelEntry> table);
    // True when the key event matched an entry; its command has then been sent to the owner.
    bool Translate(QEvent* event);

private:
    QPointer<fw::FrameWindow> owner_;
    std::vector<AccelEntry> table_;
};

// The reason a greyed control refuses, shown as its tooltip and, while the pointer is on it, as the
// status prompt; an empty reason takes both away.
void SetRefusalReason(QWidget* control, const QString& reason);

// Shows in a status-bar pane the prompt of the control under the mouse cursor; a greyed control
// with a refusal reason shows that reason instead.
class CStatusPrompt {
public:
    CStatusPrompt(CStatusBarEx* statusBar, int pane);

    void Enable() { enabled_ = true; }
    void Disable() { enabled_ = false; }
    bool IsEnabled() const { return enabled_; }
    void AddPrompt(int controlId, const QString& text);
    void AddTextControl(int controlId);
    void SetFixedText(const QString& text) { fixedText_ = text; }
    void SetPaneText(int pane, const QString& text);

    // The prompt for the window under the cursor, as Update computes it.
    QString PromptFor(QWidget* window) const;
    void Update();

private:
    bool enabled_ = false;
    QPointer<CStatusBarEx> statusBar_;
    int pane_;
    QStringList prompts_;
    std::vector<int> promptIds_;
    std::vector<int> textControls_;
    QString fixedText_;
    // A refusal reason stands in the first pane on behalf of a tracker without a pane.
    bool refusalShown_ = false;
};
