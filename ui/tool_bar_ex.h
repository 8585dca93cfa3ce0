#pragma once

// The frames' flat tool bar: it draws its buttons itself, raises the button under the mouse (hot
// tracking, ended by a 250 ms timer once the mouse has left the bar), embosses disabled buttons and
// reports each drawing stage to its notify window, which may draw items itself. Each button says
// what it does in a tooltip and, while the mouse is over it, in the frame's status bar (the frame's
// prompt for its command).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "platform/commands.h"

class QPainter;
class QTimer;

// Button styles and states.
enum ToolButtonStyle : unsigned char { TBSTYLE_BUTTON = 0x00, TBSTYLE_SEP = 0x01, TBSTYLE_CHECK = 0x02 };
enum ToolButtonState : unsigned char {
    TBSTATE_CHECKED = 0x01,
    TBSTATE_PRESSED = 0x02,
    TBSTATE_ENABLED = 0x04,
    TBSTATE_HIDDEN = 0x08,
    TBSTATE_WRAP = 0x20,
};

// Custom-draw stages, answers and item states.
enum CustomDrawCode : unsigned {
    NM_CUSTOMDRAW = static_cast<unsigned>(-12),
    CDDS_PREPAINT = 0x1,
    CDDS_POSTPAINT = 0x2,
    CDDS_ITEMPREPAINT = 0x10001,
    CDDS_ITEMPOSTPAINT = 0x10002,
    CDRF_DODEFAULT = 0x0,
    CDRF_SKIPDEFAULT = 0x4,
    CDRF_NOTIFYPOSTPAINT = 0x10,
    CDRF_NOTIFYITEMDRAW = 0x20,
    CDIS_DISABLED = 0x4,
    CDIS_CHECKED = 0x8,
};

// One custom-draw notification; the receiver sets `result`.
struct ToolBarCustomDraw {
    int idFrom = 0;
    unsigned code = NM_CUSTOMDRAW;
    unsigned drawStage = 0;
    QPainter* painter = nullptr;
    QRect rect;
    int itemSpec = 0;  // the item's command id
    unsigned itemState = 0;
    qintptr itemParam = 0;
    unsigned result = CDRF_DODEFAULT;
};

class CToolBarEx : public QWidget {
    Q_OBJECT
public:
    explicit CToolBarEx(QWidget* parent = nullptr);
    ~CToolBarEx() override;

    // One button per id, an id of 0 giving a separator; the buttons take the images in turn.
    bool SetButtons(const std::vector<int>& ids);
    // The button images: a strip of images of the image size; the face colour is transparent.
    void LoadBitmap(const QImage& strip);
    void SetSizes(const QSize& button, const QSize& image);
    // The space around the buttons inside the bar.
    void SetBorders(const QMargins& borders);
    QMargins Borders() const { return borders_; }
    void SetButtonText(int index, const QString& text);

    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    int CommandToIndex(int id) const;
    int GetItemId(int index) const;
    QRect GetItemRect(int index) const;
    unsigned char GetButtonStyle(int index) const;
    unsigned char GetButtonState(int index) const;
    void SetButtonState(int index, unsigned char state);

    // The colour the bar and its buttons are drawn on; the system's button face until set.
    void SetFaceColor(const QColor& colour);
    QColor FaceColor() const { return face_; }

    bool IsFlat() const { return flat_; }
    void SetFlat(bool flat);
    int HotButton() const { return hot_; }
    QPoint ImageOffset() const { return imageOffset_; }

    // Asks `update` for each button's command state and redraws the buttons whose look changed.
    void OnUpdateCmdUI(const std::function<void(kv::CommandState&)>& update);
    // The hot-tracking check the bar's timer runs every 250 ms.
    void OnHotTimer();

    // Where the buttons' texts come from: the frame gives its prompt for a command id. Without it
    // the buttons have no tooltip and no status-bar text.
    void SetPromptSource(std::function<QString(int id)> prompt) { prompt_ = std::move(prompt); }
    // The tooltip and status-bar text of a button: the frame's prompt for its command.
    QString ButtonPrompt(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // Sent synchronously while the bar paints; the receiver answers in `record->result`.
    void CustomDraw(ToolBarCustomDraw* record);
    // A button was clicked.
    void Command(int id);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Button {
        int id = 0;
        int image = -1;
        unsigned char style = TBSTYLE_BUTTON;
        unsigned char state = TBSTATE_ENABLED;
        int separatorWidth = 8;
        QString text;
    };

    void ReadColors();
    void MaskBitmap();
    void ComputeImageOffset();
    bool HasTexts() const;
    int ButtonAt(const QPoint& point) const;
    // The command button (no separator) under a point; -1 when none.
    int CommandButtonAt(const QPoint& point) const;
    // Shows the fly-by text of button `index` in the frame's status bar; -1 ends it.
    void ShowFlyBy(int index);
    void DrawButton(QPainter& painter, int index, unsigned prePaintAnswer);
    void DrawSeparator(QPainter& painter, const QRect& rect);
    void InvalidateButton(int index);
    unsigned Notify(unsigned stage, QPainter* painter, const QRect& rect, int itemSpec, unsigned itemState);

    std::vector<Button> buttons_;
    QImage bitmap_;
    QImage images_;  // the bitmap masked with the face colour
    QSize buttonSize_{23, 22};
    QSize imageSize_{16, 15};
    QMargins borders_{6, 2, 0, 2};
    bool flat_ = true;
    QPoint imageOffset_;
    int hot_ = -1;
    int pressed_ = -1;
    int flyBy_ = -1;
    QTimer* hotTimer_ = nullptr;
    std::function<QString(int id)> prompt_;
    QFont font_;
    QColor ownFace_;
    QColor face_, highlight_, shadow_, light_;
};
