// The zoomable image control: one bitmap shown fitted to the window or at a fixed zoom with
// scrolling, the marks the user draws over it, the hand and zoom tools, dropped files, and
// notifications to the owner (the parent given to Create) as the Notify signal.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/drop_button.h"
#include "ui/quad.h"

class QMimeData;
class QScrollBar;

namespace kv {

class CDibBitmap;
class CImageCtrl;

enum ImageCursorMode : int {
    ICM_NONE = 0,
    ICM_HAND = 1,
    ICM_ZOOMIN = 2,
    ICM_ZOOMDOUBLE = 3,
    ICM_MARK = 4,
    ICM_ZOOMOUT = 5,
    ICM_ZOOMHALVE = 6,
    ICM_FREEHAND = 7,
};

enum ImageCtrlNotifyCode : int {
    ICN_BUTTONDOWN = 1001,
    ICN_DBLCLK = 1002,
    ICN_HSCROLLED = 1003,
    ICN_VSCROLLED = 1004,
    ICN_PREPAINT = 1005,
    ICN_MARKCHANGING = 1006,
    ICN_MARKDONE = 1007,
    ICN_MOUSEENTER = 1008,
    ICN_MOUSEMOVE = 1009,
    ICN_MOUSELEAVE = 1010,
    ICN_ROTATED = 1015,
    ICN_CURSOR_ARROW = 1016,
    ICN_CURSOR_TOOL = 1017,
    ICN_CURSOR_ZOOMALT = 1018,
    ICN_CURSOR_NOZOOM = 1019,
    ICN_CURSOR_NEWMARK = 1020,
    ICN_CURSOR_SIZE = 1021,
    ICN_CURSOR_MOVE = 1022,
    ICN_PANSTART = 1023,
    ICN_PANEND = 1024,
    ICN_ZOOMED = 1025,
    ICN_ZOOMIN = 1026,
    ICN_ZOOMOUT = 1027,
    ICN_DROP = 1028,
    ICN_RBUTTONDOWN = 1029,
};

// What the owner receives. `data` points at a CQuad (mark codes) or a QPoint in image pixels
// (mouse codes), valid only while the owner handles the signal.
struct ImageCtrlNotify {
    CImageCtrl* window = nullptr;
    int idFrom = 0;
    int code = 0;
    const void* data = nullptr;
};

// Scroll requests, as the scroll bars send them.
enum ScrollRequest : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// Virtual key numbers of the modifier keys the control asks about.
enum ModifierKey : int { VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18 };

// Draws mark `index` itself (client coordinates) and answers nonzero, or 0 to get the
// marching-ants outline.
using MarkDrawCallback = int (*)(QPainter* dc, int index, const CQuad* mark, uint16_t phase, int64_t context);

// The owner's say in drag and drop. Effects are DROPEFFECT_* values.
class CImageDropHandler {
public:
    virtual ~CImageDropHandler() = default;
    virtual int OnDragEnter(const QMimeData* data, int keyState, QPoint point) = 0;
    virtual int OnDragOver(const QMimeData* data, int keyState, QPoint point) = 0;
    virtual int OnDragScroll(QWidget* window, int keyState, QPoint point) = 0;
    virtual int OnDrop(const QMimeData* data, int effect, QPoint point) = 0;
};

// Where the control learns the cursor position, the key state and the window under the cursor,
// and how its two timers run (1: marching ants and mouse leave, 2: zoom-key polling). The default
// asks the desktop and runs real timers; tests put in their own to drive it step by step.
class CImageCtrlEnv {
public:
    explicit CImageCtrlEnv(CImageCtrl& ctrl);
    virtual ~CImageCtrlEnv() = default;
    virtual QPoint CursorPos() const;  // screen coordinates
    virtual bool IsKeyDown(int virtualKey) const;
    virtual QWidget* WindowAt(QPoint screenPos) const;
    virtual void StartTimer(int id, int milliseconds);
    virtual void KillTimer(int id);
    virtual bool IsTimerRunning(int id) const;

protected:
    CImageCtrl& ctrl_;

private:
    QTimer timers_[2];
};

class CImageCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CImageCtrl(QWidget* parent = nullptr);
    ~CImageCtrl() override;

    // Becomes a child of `parent`, which receives the notifications. No frame is drawn.
    bool Create(bool border, const QRect& rect, QWidget* parent, int id);
    void SetEnvironment(std::unique_ptr<CImageCtrlEnv> env);
    CImageCtrlEnv& Environment() { return *env_; }

    // ---- image and view ----
    void SetImage(CDibBitmap* image, bool owns, bool redraw);
    CDibBitmap* GetImage() const { return image_; }
    void SetBackgroundColor(uint32_t colorRef);
    void SetZoomMode(bool fixed, bool systemScrollBars);
    bool IsFixedZoom() const { return fixedZoom_; }
    int64_t GetZoom() const;
    int64_t GetFitZoom() const;
    int64_t GetFitZoomForRect(const QRect& imageRect) const;
    void SetZoom(int64_t zoom, bool keepCentre);
    void ZoomAtPoint(int zoom, int x, int y);
    void UpdateScrollBars();
    void ScrollHorz(int request, int thumbPos, bool redraw);
    void ScrollVert(int request, int thumbPos, bool redraw);
    QPoint ScrollPos() const { return QPoint(posX_, posY_); }
    int Rotate(int degrees);

    // ---- coordinates ----
    QRect GetClientRect() const;
    QRect GetImageRect() const;
    QRect GetVisibleImageRect() const;
    QRect GetSourceRect() const { return srcRect_; }
    QRect ImageToClientRect(const QRect& r) const;
    QPoint ImageToClient(QPoint p) const;
    CQuad QuadToClient(const CQuad& q) const;
    QPoint ClientToImage(QPoint p, bool* inside = nullptr) const;
    QRect ClientRectToImage(const QRect& r, bool clamp, bool* ok = nullptr) const;

    // ---- modes and marks ----
    void SetCursorMode(int mode);
    int GetCursorMode() const { return cursorMode_; }
    void SetToolCursors(int first, int second, int third);
    int GetToolCursor(int slot) const { return slot >= 0 && slot < 3 ? toolCursors_[slot] : -1; }
    void EnableMousePositionNotify(bool on) { mousePosNotify_ = on; }
    void SetDrawCallback(MarkDrawCallback callback, int64_t context);
    CQuad GetCurrentMark() const;
    const std::vector<CQuad>& Marks() const { return marks_; }
    void SetCurrentMark(const CQuad& quad);
    int SetSelection(const CQuad& quad, bool redraw);
    int SetMarks(const std::vector<CQuad>& quads, bool redraw);
    void SelectAll();
    void ClearCurrentMark() { SetCurrentMark(CQuad()); }
    int AddMark(const CQuad& quad);
    int ReplaceMark(int index, const CQuad& quad, bool redraw);
    const std::vector<QPoint>& FreehandPoints() const { return freehand_; }
    QPoint LastPressPoint() const { return pressPoint_; }
    int AntsPhase() const { return antsPhase_; }
    // One tick of timer 1 or 2.
    void OnTimer(int id);
    int UpdateCursor();

    // ---- drag and drop ----
    void EnableDrop() { dropEnabled_ = true; }
    void AddDropFormat(unsigned format);
    void SetDropHandler(CImageDropHandler* handler) { dropHandler_ = handler; }
    const QMimeData* GetDropData() const { return dropData_; }

    // Settings the owner writes directly.
    int minZoom = 10;
    int maxZoom = 100000;
    int zoomStepBelow100 = 10;
    int zoomStepFrom100 = 10;
    int zoomKey = VK_CONTROL;
    int squareKey = VK_SHIFT;
    bool selfZoom = true;
    int enlargeQuality = 0;
    int shrinkQuality = 0;
    bool marksHaveHandles = true;
    bool marksMovable = true;
    bool refitOnResize = false;
    int minMarkWidth = 1;
    int minMarkHeight = 1;

signals:
    void Notify(kv::ImageCtrlNotify* notify);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool HasImage() const;
    void Send(int code, const void* data = nullptr);
    void Invalidate();
    void UpdateSourceRect();
    void LayoutBars();
    QSize ZoomedSize() const;
    bool NeedsScroll(bool horizontal) const;
    void Scroll(bool horizontal, int request, int thumbPos, bool redraw);
    void PaintImage(QPainter& p);
    bool DrawImage(QPainter& p, const QRect& dst);
    void DrawAnts(QPainter& p, const CQuad& clientQuad, int phase) const;
    void RedrawMarks();
    int HitTestMarks(QPoint p, int* code) const;
    bool CanZoom(bool key) const;
    void ZoomStep(bool key);
    void OnZoomClick(QPoint p);
    bool ApplyDragToMark(QPoint cursor);
    QRect RectFromAnchor(QPoint q, bool square) const;
    QRect ResizeRect(QPoint q, bool square) const;
    void TrackFreehand(QPoint cursor);
    void AutoScroll(QPoint p);
    void SetCursorShape(const QCursor& cursor, int code);
    bool SetToolCursor(int id, int code);
    bool KeyDown(int key) const { return env_->IsKeyDown(key); }
    void StartAnts();
    int DropEffect(const QMimeData* data, bool enter, int keyState, QPoint p);

    std::unique_ptr<CImageCtrlEnv> env_;
    QWidget* owner_ = nullptr;
    CDibBitmap* image_ = nullptr;
    bool ownsImage_ = false;
    int cursorMode_ = ICM_HAND;
    uint32_t background_ = 0xFFFFFF;
    int64_t zoom_ = 10000;
    int lineStep_ = 8;
    std::vector<CQuad> marks_;
    std::vector<QPoint> freehand_;
    int current_ = -1;
    int toolCursors_[3] = {-1, -1, -1};
    bool fixedZoom_ = false;
    bool mousePosNotify_ = false;
    bool systemBars_ = true;
    MarkDrawCallback drawCallback_ = nullptr;
    int64_t drawContext_ = 0;
    CFileDropTarget dropFormats_;
    const QMimeData* dropData_ = nullptr;
    CImageDropHandler* dropHandler_ = nullptr;
    QPoint pressPoint_;
    QPoint anchor_;
    QPoint lastDrag_;
    bool pressOnImage_ = false;
    bool lastZoomKey_ = false;
    bool panning_ = false, newMark_ = false, freehandDrag_ = false, resizing_ = false, moving_ = false;
    bool dropEnabled_ = false;
    int dragHit_ = 0;
    CQuad dragStart_;
    int antsPhase_ = 0;
    QRect srcRect_;
    bool mouseInside_ = false;
    int minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
    int posX_ = 0, posY_ = 0;
    QScrollBar* hbar_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    // The last full painting without the current mark's outline: an ants step repaints from it.
    QImage frame_;
    bool fullPaint_ = true;
};

}  // namespace kv
