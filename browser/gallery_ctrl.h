// The browser's thumbnail grid: a vertically scrolling grid of owner-fed cells (picture, caption
// lines, badge) with mouse, rubber-band and keyboard selection, type-ahead and renaming in place.
// The control keeps no pictures: every paint asks the owner's callbacks for the visible cells.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "image/dib_bitmap.h"

class QLineEdit;
class CGalleryCtrl;

// Notification codes the gallery sends to its owner.
enum GalleryNotifyCode : int {
    GN_SELCHANGED = 1025,
    GN_DBLCLK = 1026,
    GN_BEGINRENAME = 1027,
    GN_ENDRENAME = 1028,
    GN_RENAMEDONE = 1029,
    GN_ITEMPRESSED = 1031,
    GN_BADGECLICK = 1032,
    GN_SCROLLED = 1033,
};

struct NMGALLERY {
    CGalleryCtrl* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;
    int iItem = -1;
    void* data = nullptr;  // GN_ENDRENAME: int* accept value, 1; the owner sets 0 to refuse
};

// Receives the notifications synchronously: the control goes on only after the owner returned.
class CGalleryOwner {
public:
    virtual ~CGalleryOwner() = default;
    virtual void OnGalleryNotify(NMGALLERY& nm) = 0;
};

struct GalleryItem {
    int selected = 0;
    QString caption;
    QString editedText;
    int badge = -1;
};

class CGalleryCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRenameEditId = 6000;
    static constexpr int kBadgeSize = 24;

    // Scroll codes of CGalleryCtrl::Scroll, as a scroll bar sends them.
    enum ScrollCode : int {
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
    // DrawText formats for captions: end ellipsis elides at the right, path ellipsis in the middle.
    static constexpr unsigned DT_PATH_ELLIPSIS = 0x4000;
    static constexpr unsigned DT_END_ELLIPSIS = 0x8000;

    using PictureCallback = std::function<bool(int index, kv::CDibBitmap& bitmap, void* context)>;
    using PictureSizeCallback = std::function<QSize(int index)>;
    using CaptionTextCallback = std::function<void(int index, QString& text, void* context)>;
    using TextColorCallback = std::function<void(int index, std::vector<QColor>& colors)>;
    using CaptionDrawCallback = std::function<int(
        CGalleryCtrl& ctrl, QPainter& p, int index, const QRect& caption, const QRect& badge,
        const QString& text, bool selected, const QFont& font, const std::vector<QColor>& colors)>;
    using OverlayDrawCallback = std::function<void(CGalleryCtrl& ctrl, QPainter& p, int index,
                                                   const QRect& cell, const QRect& picture)>;

    explicit CGalleryCtrl(QWidget* parent = nullptr);
    ~CGalleryCtrl() override;

    // ---- setup ----
    void SetOwner(CGalleryOwner* owner) { m_owner = owner; }
    void SetItemCallbacks(PictureCallback picture, PictureSizeCallback size);
    void SetCaptionTextCallback(CaptionTextCallback cb) { m_captionText = std::move(cb); }
    void SetTextColorCallback(TextColorCallback cb) { m_textColors = std::move(cb); }
    void SetCaptionDrawCallback(CaptionDrawCallback cb) { m_captionDraw = std::move(cb); }
    void SetOverlayDrawCallback(OverlayDrawCallback cb) { m_overlayDraw = std::move(cb); }
    void SetCellSize(int width, int height);
    void SetCellRect(const QRect& rect);
    void SetMargins(int left, int top, int right, int bottom);
    void SetCaptionGap(int gap);
    void SetCaptionPosition(bool below);
    void SetCaptionLineCount(int lines);
    void SetCaptionBand(bool band);
    void SetFont(const QFont& font);
    void SetBackColor(const QColor& c);
    void SetCellColor(const QColor& c);
    void SetSelectedCellColor(const QColor& c);
    void SetSelectedTextColor(const QColor& c);
    void EnableMultiSelect(bool on) { m_multiSelect = on; }
    void EnableRubberBand(bool on) { m_rubberBandOn = on; }
    void SetReselectOnClick(bool on) { m_reselectOnClick = on; }
    void SetDeselectOnEmptyClick(bool on) { m_deselectOnEmptyClick = on; }
    void EnableDragNotify(bool on) { m_dragNotify = on; }
    void EnableFocusColors(bool on) { m_focusColors = on; }
    void EnableTypeAhead(bool on) { m_typeAhead = on; }
    void SetRenameOptions(bool enabled, int textLimit, bool byCaptionClick);

    // ---- items ----
    void ResetItems(bool updateScroll);
    void AddItem(const QString& caption, bool relayout);
    void DeleteItem(int index);
    int SetItemBadge(int index, const kv::CDibBitmap& bitmap);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    int IsItemSelected(int index) const;
    int GetFirstSelected() const;
    virtual int GetSelectedCount() const;
    virtual int SetItemSelected(int index, bool select);
    virtual void SetAllSelected(bool select);
    virtual QString GetItemText(int index) const;
    virtual QString GetItemEditedText(int index) const;
    virtual void GetItemTextColors(int index, bool selected, std::vector<QColor>& colors) const;
    virtual void SetItemText(int index, const QString& text);
    virtual bool GetItemBitmap(int index, kv::CDibBitmap& bitmap) const;
    virtual QSize GetItemImageSize(int index) const;
    virtual unsigned GetCaptionFormat() const { return captionFormat; }
    QColor GetCellColor(bool selected) const;
    const QFont& CaptionFont() const { return m_font; }
    int CaptionLineHeight() const { return m_lineHeight; }

    // ---- geometry and scrolling (client coordinates are the viewport's) ----
    virtual void RecalcLayout(bool repaint);
    int GetColumnCount() const { return m_columns; }
    int GetVisibleRowCount() const { return m_visibleRows; }
    int GetPageRowCount() const { return m_page; }
    int GetScrollPos() const { return m_scrollPos; }
    int GetMaxScrollPos() const { return m_maxScroll; }
    int GetFirstVisibleIndex() const { return m_scrollPos * m_columns; }
    bool IsItemVisible(int index) const;
    int HitTest(QPoint point) const;
    QRect GetCellRect(int index) const;
    bool GetVisibleCellRect(int index, QRect& rect) const;
    QRect GetCaptionRect(int index, const QRect& cell) const;
    QRect GetBadgeRect(int index, const QRect& caption) const;
    QRect GetPictureRect(int index, const QRect& cell, const QRect& caption) const;
    void EnsureVisible(int index);
    void Scroll(int code, int position);

    // ---- selection and renaming ----
    int SelectAt(int index, bool shift, bool ctrl, bool onBadge, bool buttonDown);
    void ClearSelection();
    bool BeginRename(int index);
    void EndRename(bool cancel);
    int GetRenamingItem() const { return m_renameItem; }

    // Public as the owner uses them directly: the range anchor doubles as the gallery's focus item,
    // the edit serves the owner's edit commands.
    int anchorItem = -1;
    QLineEdit* renameEdit = nullptr;
    void* context = nullptr;
    unsigned captionFormat = DT_PATH_ELLIPSIS;
    int controlId = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Scroll() moves the pixels itself; the bar's value changes must not repaint everything.
    void scrollContentsBy(int, int) override {}
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Notify(int code, int item, void* data = nullptr);
    void UpdateScrollRange();
    void OnBarAction(int action);
    void WheelScroll(int delta);
    // Repaints a cell less its picture and the picture's frame: the picture did not change.
    void RedrawCellWithoutPicture(int index);
    void RedrawVisibleCellsWithoutPicture();
    void DrawCell(QPainter& p, int index, const QRect& cell, bool drawPicture);
    QRect GetRenameRect(int index) const;
    int ClickAt(QMouseEvent* event, bool leftDown);
    bool TryBeginRenameAt(QPoint point);
    bool BeginRubberBand(QPoint point);
    void UpdateRubberBand(QPoint point, Qt::KeyboardModifiers mods);
    void EndRubberBand();
    QRect BandClientRect() const;
    void UpdateBandFrame();
    void MoveByArrow(int key, bool shift);
    void TypeAhead(int key);

    std::vector<std::unique_ptr<GalleryItem>> m_items;
    std::vector<kv::CDibBitmap> m_badges;
    CGalleryOwner* m_owner = nullptr;
    PictureCallback m_picture;
    PictureSizeCallback m_pictureSize;
    CaptionTextCallback m_captionText;
    TextColorCallback m_textColors;
    CaptionDrawCallback m_captionDraw;
    OverlayDrawCallback m_overlayDraw;

    int m_columns = 1;
    int m_visibleRows = 1;
    int m_page = 1;
    int m_scrollPos = 0;
    int m_maxScroll = 0;
    QRect m_cellRect{0, 0, 120, 120};
    int m_marginLeft = 4, m_marginTop = 4, m_marginRight = 4, m_marginBottom = 4;
    int m_lineHeight = 12;
    int m_captionLines = 1;
    int m_captionGap = 0;
    bool m_captionBelow = true;
    bool m_captionBand = false;
    QFont m_font;

    QColor m_backColor;
    QColor m_cellColor;
    QColor m_selectedColor;
    QColor m_unfocusedSelectedColor;
    QColor m_selectedTextColor;
    QColor m_textColor;

    bool m_multiSelect = false;
    bool m_rubberBandOn = false;
    bool m_reselectOnClick = false;
    bool m_deselectOnEmptyClick = false;
    bool m_dragNotify = false;
    bool m_focusColors = false;
    bool m_typeAhead = false;
    bool m_renameOn = false;
    bool m_renameByClick = false;

    int m_currentItem = -1;
    int m_renameItem = -1;
    // Rubber band: corners in content coordinates (client y plus the scrolled-off height).
    bool m_bandActive = false;
    bool m_bandFirstMove = false;
    QPoint m_bandStart;
    QPoint m_bandCurrent;
    QRect m_bandFrameShown;
    std::vector<unsigned char> m_bandSnapshot;
    // Touchpads send many small wheel deltas per gesture; they page once per notch's worth.
    int m_wheelRest = 0;
    bool m_barPressed = false;
};
