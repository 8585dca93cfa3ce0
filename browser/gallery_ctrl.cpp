/*
 * Shows a scrolling grid of captioned pictures and handles its selection, rubber band, keyboard
 * and in-place renaming. Scrolling goes by whole rows: m_scrollPos is the first row shown, and
 * with the column and row counts from RecalcLayout it decides hit testing, cell rectangles and
 * painting. Pictures are fetched through callbacks when they are needed, so SetItemCallbacks has
 * to come before the first AddItem. Input changes the items' selected flags, redraws the affected
 * cells and tells the owner through Notify, which calls it directly; the owner may therefore
 * change the list before Notify returns.
 */
#include "browser/gallery_ctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/geometry.h"
#include "base/text_helpers.h"
#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// Qt reports one notch of an ordinary mouse wheel as an angle delta of 120.
constexpr int kWheelNotch = 120;

// The one-pixel outline of the rectangle, so that moving the rubber band invalidates its frame and
// not the cells inside it.
QRegion FrameRegion(const QRect& r) {
    if (r.isEmpty()) {
        return {};
    }
    return QRegion(r) - QRegion(r.adjusted(1, 1, -1, -1));
}

// The caption formats' ellipses, which the shared text drawing does not do itself.
QString ElideForFormat(const QFontMetrics& fm, const QString& text, int width, unsigned format) {
    // The end ellipsis wins when a format asks for both.
    if (format & CGalleryCtrl::DT_END_ELLIPSIS) {
        return fm.elidedText(text, Qt::ElideRight, width);
    }
    if (format & CGalleryCtrl::DT_PATH_ELLIPSIS) {
        return fm.elidedText(text, Qt::ElideMiddle, width);
    }
    return text;
}

constexpr unsigned kEllipsisFormats = CGalleryCtrl::DT_END_ELLIPSIS | CGalleryCtrl::DT_PATH_ELLIPSIS;

// A caption line is as tall as the font's real extent (ascent, descent and leading) plus 1, so
// that underscores and descenders are never clipped, whatever the font's design size suggests.
int CaptionLineHeightOf(const QFont& font) {
    const QFontMetricsF fm(font);
    // With ascent 11.2, descent 3.1 and no leading the sum 14.3 is rounded up to 15, and the line
    // is 16 high. A negative leading counts as 0, so it cannot shorten the line.
    return static_cast<int>(std::ceil(fm.ascent() + fm.descent() + std::max<qreal>(fm.leading(), 0))) + 1;
}

}  // namespace

CGalleryCtrl::CGalleryCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every pixel is painted by us, and an opaque viewport lets scrolling move its pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(false);

    m_backColor = GetThemeSysColor(COLOR_APPWORKSPACE);
    m_cellColor = GetThemeSysColor(COLOR_BTNFACE);
    m_selectedColor = GetThemeSysColor(COLOR_HIGHLIGHT);
    m_unfocusedSelectedColor = GetThemeSysColor(COLOR_BTNSHADOW);
    m_selectedTextColor = GetThemeSysColor(COLOR_HIGHLIGHTTEXT);
    m_textColor = GetThemeSysColor(COLOR_BTNTEXT);

    m_font = MakeUiFont(QString(), 9);
    m_lineHeight = CaptionLineHeightOf(m_font);

    // A child of the viewport, so its position uses the same coordinates as the cells. The event
    // filter lets this class see Enter, Escape and the loss of focus.
    renameEdit = new QLineEdit(viewport());
    renameEdit->setObjectName(QString::number(kRenameEditId));
    renameEdit->setAlignment(Qt::AlignHCenter);
    renameEdit->setGeometry(0, 0, 10, 10);
    renameEdit->setFont(m_font);
    renameEdit->hide();
    renameEdit->installEventFilter(this);

    QScrollBar* bar = verticalScrollBar();
    bar->installEventFilter(this);
    // This signal comes from actions on the bar and not from setValue, so the setValue in Scroll
    // does not lead back into OnBarAction.
    connect(bar, &QAbstractSlider::actionTriggered, this, &CGalleryCtrl::OnBarAction);
    UpdateScrollRange();
}

CGalleryCtrl::~CGalleryCtrl() {
    // The edit's focus loss while the window goes away must not reach the owner.
    m_renameItem = -1;
    // The edit and the bar live on until the base destructors delete them, so their events are cut
    // off from this object first.
    renameEdit->removeEventFilter(this);
    verticalScrollBar()->removeEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Setup

void CGalleryCtrl::SetItemCallbacks(PictureCallback picture, PictureSizeCallback size) {
    m_picture = std::move(picture);
    m_pictureSize = std::move(size);
}

void CGalleryCtrl::SetCellSize(int width, int height) {
    m_cellRect = QRect(0, 0, width, height);
    RecalcLayout(true);
}

void CGalleryCtrl::SetCellRect(const QRect& rect) {
    m_cellRect = rect;
    viewport()->update();
}

void CGalleryCtrl::SetMargins(int left, int top, int right, int bottom) {
    m_marginLeft = std::max(left, 0);
    m_marginTop = std::max(top, 0);
    m_marginRight = std::max(right, 0);
    m_marginBottom = std::max(bottom, 0);
    viewport()->update();
}

void CGalleryCtrl::SetCaptionGap(int gap) {
    m_captionGap = gap;
    viewport()->update();
}

void CGalleryCtrl::SetCaptionPosition(bool below) {
    m_captionBelow = below;
    // The edit of a running rename sits on the caption; RecalcLayout ends that rename before the
    // caption moves.
    RecalcLayout(true);
}

void CGalleryCtrl::SetCaptionLineCount(int lines) {
    m_captionLines = lines;
    RecalcLayout(true);
}

void CGalleryCtrl::SetCaptionBand(bool band) {
    m_captionBand = band;
    RecalcLayout(true);
}

void CGalleryCtrl::SetFont(const QFont& font) {
    m_font = font;
    m_lineHeight = CaptionLineHeightOf(m_font);
    viewport()->update();
}

void CGalleryCtrl::SetBackColor(const QColor& c) {
    m_backColor = c;
    viewport()->update();
}

void CGalleryCtrl::SetCellColor(const QColor& c) {
    m_cellColor = c;
    viewport()->update();
}

void CGalleryCtrl::SetSelectedCellColor(const QColor& c) {
    m_selectedColor = c;
    viewport()->update();
}

void CGalleryCtrl::SetSelectedTextColor(const QColor& c) {
    m_selectedTextColor = c;
    viewport()->update();
}

void CGalleryCtrl::SetRenameOptions(bool enabled, int textLimit, bool byCaptionClick) {
    m_renameOn = enabled;
    m_renameByClick = byCaptionClick;
    // A limit of 0 or less means no limit of our own: 32767 is the line edit's default maximum.
    renameEdit->setMaxLength(textLimit > 0 ? textLimit : 32767);
}

// ---------------------------------------------------------------------------------------------
// Items

void CGalleryCtrl::ResetItems(bool updateScroll) {
    // The edited item goes with the others: its typing has no item left to name.
    EndRename(true);
    m_items.clear();
    // The items' badge indexes point into this list, so both are emptied together.
    m_badges.clear();
    viewport()->update();
    // With false the old scroll range stays until the next layout, so a caller that refills the
    // list has to end with one, for example through AddItem with relayout.
    if (updateScroll) {
        UpdateScrollRange();
    }
}

void CGalleryCtrl::AddItem(const QString& caption, bool relayout) {
    // Without a picture callback the item is silently left out.
    if (!m_picture) {
        return;
    }
    auto item = std::make_unique<GalleryItem>();
    item->caption = caption;
    m_items.push_back(std::move(item));
    // A caller that adds many items can pass false and lay out once with the last one, instead of
    // recalculating for each.
    if (relayout) {
        RecalcLayout(true);
    }
}

void CGalleryCtrl::DeleteItem(int index) {
    // A pending rename is finished while its index still names the right item. The range is tested
    // afterwards because the owner is notified in between and may change the list.
    EndRename(false);
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    // The item's badge image stays in m_badges; erasing it would shift the indexes that the other
    // items hold.
    m_items.erase(m_items.begin() + index);
    RecalcLayout(true);
}

int CGalleryCtrl::SetItemBadge(int index, const kv::CDibBitmap& bitmap) {
    if (index < 0 || index >= GetItemCount() || !bitmap.IsValid()) {
        return -1;
    }
    // The badge list holds 24 x 24 images of 24 bits; a larger bitmap gives its top-left square.
    kv::CDibBitmap badge;
    if (!badge.Create(kBadgeSize, kBadgeSize, 24)) {
        return -1;
    }
    const QRect part(0, 0, std::min(bitmap.Width(), kBadgeSize), std::min(bitmap.Height(), kBadgeSize));
    // The same rectangle serves as source and target, so nothing is scaled. A bitmap of 16 x 40
    // fills the left 16 x 24 of the badge.
    bitmap.StretchInto(badge, part, part);
    m_badges.push_back(std::move(badge));
    m_items[index]->badge = static_cast<int>(m_badges.size()) - 1;
    return m_items[index]->badge;
}

int CGalleryCtrl::IsItemSelected(int index) const {
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    return m_items[index]->selected;
}

int CGalleryCtrl::GetFirstSelected() const {
    for (int i = 0; i < GetItemCount(); ++i) {
        if (m_items[i]->selected) {
            return i;
        }
    }
    return -1;
}

int CGalleryCtrl::GetSelectedCount() const {
    return static_cast<int>(
        std::count_if(m_items.begin(), m_items.end(), [](const auto& item) { return item->selected != 0; }));
}

// Returns 1 when the state really changed, which lets callers redraw just those cells. It neither
// redraws nor notifies, and selecting an item also makes it the current one.
int CGalleryCtrl::SetItemSelected(int index, bool select) {
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    GalleryItem& item = *m_items[index];
    if (select && !item.selected) {
        item.selected = 1;
        m_currentItem = index;
        return 1;
    }
    if (!select && item.selected) {
        item.selected = 0;
        return 1;
    }
    return 0;
}

void CGalleryCtrl::SetAllSelected(bool select) {
    for (auto& item : m_items) {
        item->selected = select ? 1 : 0;
    }
    // The owner gets no notification here, and the current item stays where it was.
    RedrawVisibleCellsWithoutPicture();
}

QString CGalleryCtrl::GetItemText(int index) const {
    if (index < 0 || index >= GetItemCount()) {
        return {};
    }
    // With a text callback the owner supplies the caption at each request and the stored one is
    // not read.
    if (m_captionText) {
        QString text;
        m_captionText(index, text, context);
        return text;
    }
    return m_items[index]->caption;
}

QString CGalleryCtrl::GetItemEditedText(int index) const {
    if (index < 0 || index >= GetItemCount()) {
        return {};
    }
    return m_items[index]->editedText;
}

void CGalleryCtrl::GetItemTextColors(int index, bool selected, std::vector<QColor>& colors) const {
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    // The callback finds the default colour already in the vector and can replace it or add more.
    // DrawCell uses one entry per caption line and repeats the last.
    colors.push_back(selected ? m_selectedTextColor : m_textColor);
    if (m_textColors) {
        m_textColors(index, colors);
    }
}

void CGalleryCtrl::SetItemText(int index, const QString& text) {
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    m_items[index]->caption = text;
    // This copy is what GetItemEditedText returns, also when a text callback supplies the
    // displayed caption. EndRename relies on it to offer the typed name to the owner.
    m_items[index]->editedText = text;
    QRect cell;
    if (GetVisibleCellRect(index, cell)) {
        viewport()->update(cell);
    }
}

bool CGalleryCtrl::GetItemBitmap(int index, kv::CDibBitmap& bitmap) const {
    // Emptied first, so that a failure does not leave the caller with the previous item's picture.
    bitmap.Release();
    if (index < 0 || index >= GetItemCount() || !m_picture) {
        return false;
    }
    return m_picture(index, bitmap, context);
}

QSize CGalleryCtrl::GetItemImageSize(int index) const {
    // The size callback spares fetching the picture. Without it each layout of a cell loads the
    // whole bitmap just to measure it, and painting needs that layout for the cells it visits.
    if (m_pictureSize) {
        return m_pictureSize(index);
    }
    kv::CDibBitmap bitmap;
    if (!GetItemBitmap(index, bitmap)) {
        return {0, 0};
    }
    return bitmap.GetSize();
}

QColor CGalleryCtrl::GetCellColor(bool selected) const {
    if (!selected) {
        return m_cellColor;
    }
    // With focus colours on, the selection is drawn in another colour while the focus is outside
    // this control, which is why focus changes redraw the cells.
    if (m_focusColors && !IsFocusWithin(this)) {
        return m_unfocusedSelectedColor;
    }
    return m_selectedColor;
}

// ---------------------------------------------------------------------------------------------
// Geometry and scrolling

void CGalleryCtrl::RecalcLayout(bool repaint) {
    // The typed text is kept, not discarded: any layout change ends the rename as if Enter had
    // been pressed.
    EndRename(false);
    const int w = m_cellRect.width();
    const int h = m_cellRect.height();
    // Until the cell has a size the former counts stay, which avoids a division by zero here.
    if (w > 0 && h > 0) {
        const int clientW = viewport()->width();
        const int clientH = viewport()->height();
        const int fullRows = clientH / h;
        // For a viewport of 500 x 450 and cells of 160 x 200 this gives 3 columns, a page of 2
        // full rows and 3 visible rows, the last one cut off. The minimum of 1 matters because
        // m_columns is a divisor elsewhere.
        m_columns = std::max(clientW / w, 1);
        m_page = std::max(fullRows, 1);
        m_visibleRows = std::max(fullRows + (clientH % h ? 1 : 0), 1);
    }
    UpdateScrollRange();
    if (repaint) {
        viewport()->update();
    }
}

void CGalleryCtrl::UpdateScrollRange() {
    // Rounded up: 10 items in 3 columns need 4 rows, and with a page of 2 the last scroll position
    // is 2.
    const int rows = (GetItemCount() + m_columns - 1) / m_columns;
    m_maxScroll = std::max(rows - m_page, 0);
    // A position past a shrunken range would leave empty rows at the bottom with the bar at its end.
    if (m_scrollPos > m_maxScroll) {
        m_scrollPos = m_maxScroll;
        viewport()->update();
    }
    SetScrollRangePage(verticalScrollBar(), 0, m_maxScroll, true, 1);
    verticalScrollBar()->setValue(m_scrollPos);
}

bool CGalleryCtrl::IsItemVisible(int index) const {
    const int first = m_scrollPos * m_columns;
    // A row cut off at the bottom counts as visible. The item count is not looked at;
    // GetVisibleCellRect does that.
    return index >= first && index <= m_columns * (m_scrollPos + m_visibleRows) - 1;
}

int CGalleryCtrl::HitTest(QPoint point) const {
    const int w = m_cellRect.width();
    const int h = m_cellRect.height();
    // Negative coordinates have to go first: integer division rounds towards zero, so -5 / 160
    // would give column 0.
    if (point.x() < 0 || point.y() < 0 || w <= 0 || h <= 0) {
        return -1;
    }
    if (point.x() / w >= m_columns || point.y() / h >= m_visibleRows) {
        return -1;
    }
    // With 3 columns, cells of 160 x 200 and row 2 on top, the point (170, 210) lies in column 1
    // of the second visible row: 1 + (1 + 2) * 3 = 10.
    const int index = point.x() / w + (point.y() / h + m_scrollPos) * m_columns;
    return index < GetItemCount() ? index : -1;
}

QRect CGalleryCtrl::GetCellRect(int index) const {
    // Row and column of the index itself, so cells above the scrolled-off rows lie above the
    // client area instead of wrapping into its first row.
    const int row = index / m_columns - m_scrollPos;
    const int column = index % m_columns;
    // Index 10 in 3 columns with row 2 on top gives row 1 and column 1, so a cell of 160 x 200
    // moves by (160, 200). An index above the top row gives a negative row.
    return m_cellRect.translated(column * m_cellRect.width(), row * m_cellRect.height());
}

bool CGalleryCtrl::GetVisibleCellRect(int index, QRect& rect) const {
    const int first = m_scrollPos * m_columns;
    const int last = std::min(first + m_columns * m_visibleRows, GetItemCount()) - 1;
    if (index < first || index > last) {
        rect = QRect();
        return false;
    }
    rect = GetCellRect(index);
    return true;
}

QRect CGalleryCtrl::GetCaptionRect(int index, const QRect& cell) const {
    QRect caption = cell.adjusted(2, 2, -2, -2);
    if (m_captionBelow) {
        // QRect::setTop keeps the bottom edge, so the caption grows up from the cell's foot. For a
        // cell 200 high at 0, two lines of 16 and a gap of 4, the top is 2 + 196 - 32 - 4 = 162
        // and the height 36.
        caption.setTop(caption.top() + caption.height() - m_lineHeight * m_captionLines - m_captionGap);
    }
    if (index >= 0 && index < GetItemCount() && m_items[index]->badge >= 0) {
        // Leaves room for the badge: a caption 156 wide becomes 130, the badge takes the next 24,
        // and 2 pixels stay free at its right.
        caption.setWidth(caption.width() - kBadgeSize - 2);
    }
    return caption;
}

QRect CGalleryCtrl::GetBadgeRect(int index, const QRect& caption) const {
    if (index < 0 || index >= GetItemCount() || m_items[index]->badge < 0) {
        return {};
    }
    const int bottom = caption.top() + caption.height();
    // Expects the caption as GetCaptionRect narrowed it. When the caption is lower than 24 pixels
    // the badge is raised so that its foot stays level with the caption's: at a height of 18 it
    // starts 6 pixels higher.
    const int top = std::min(caption.top(), bottom - kBadgeSize);
    return QRect(caption.left() + caption.width(), top, kBadgeSize, kBadgeSize);
}

QRect CGalleryCtrl::GetPictureRect(int index, const QRect& cell, const QRect& caption) const {
    QRect area(cell.left() + m_marginLeft, cell.top() + m_marginTop,
               cell.width() - m_marginLeft - m_marginRight, cell.height() - m_marginTop - m_marginBottom);
    if (m_captionBand) {
        // With a caption band the picture's area ends where the caption begins, so the overlap
        // handling further down is not needed.
        area.setHeight(std::min(area.height(), caption.top() - area.top()));
    }
    if (area.width() <= 0 || area.height() <= 0) {
        return {};
    }
    const QSize size = GetItemImageSize(index);
    if (size.width() <= 0 || size.height() <= 0) {
        return {};
    }
    const QRect source(QPoint(0, 0), size);
    QRect picture = kv::StretchRectToFit(area, source, 1);
    if (m_captionBand) {
        return picture;
    }
    // Keep the caption text readable: lift the picture above what the text really covers.
    const QString text = GetItemText(index);
    if (text.isEmpty()) {
        return picture;
    }
    const QFontMetrics fm(m_font);
    // The very tall rectangle keeps the height from limiting the measurement. Without a wrap flag
    // the lines break just at their own newlines, and the widest one gives the width.
    const QRect measured = fm.boundingRect(QRect(0, 0, std::max(caption.width(), 1), 0x7FFFFF),
                                           Qt::AlignLeft | Qt::AlignTop, text);
    const int textW = std::min(measured.width(), caption.width());
    // The text covers one caption row per line, rows being as tall as the drawing makes them.
    const int textH = static_cast<int>(text.count(QLatin1Char('\n')) + 1) * m_lineHeight;
    QRect bounds(caption.left() + (caption.width() - textW) / 2, caption.top(), textW, textH);
    // Shrunk by 3 pixels on each side, so that a slight touch of text and picture does not count
    // as an overlap.
    bounds.adjust(3, 3, -3, -3);
    if (bounds.width() <= 0 || bounds.height() <= 0 || !bounds.intersects(picture)) {
        return picture;
    }
    const int overlap = bounds.intersected(picture).height();
    // A picture from 10 to 169 under text bounds that start at 165 overlaps by 5 rows; its height
    // goes from 160 to 160 - 5 - 4 = 151. The source is then fitted again into this lower area.
    const QRect raised(picture.left(), picture.top(), picture.width(), picture.height() - overlap - 4);
    if (raised.height() <= 0) {
        return {};
    }
    return kv::StretchRectToFit(raised, source, 1);
}

void CGalleryCtrl::EnsureVisible(int index) {
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    const int row = index / m_columns;
    if (row < m_scrollPos) {
        Scroll(SB_THUMBPOSITION, row);
    } else if (row >= m_scrollPos + m_page) {
        Scroll(SB_THUMBPOSITION, row - m_page + 1);
    }
}

void CGalleryCtrl::Scroll(int code, int position) {
    // The end-of-scroll code lies above SB_BOTTOM and moves nothing. It is what tells the owner
    // that scrolling has come to rest; the movements below send no notification.
    if (code > SB_BOTTOM) {
        Notify(GN_SCROLLED, 0);
        return;
    }
    int target = m_scrollPos;
    switch (code) {
        case SB_LINEUP:
            target = m_scrollPos - 1;
            break;
        case SB_LINEDOWN:
            target = m_scrollPos + 1;
            break;
        case SB_PAGEUP:
            target = m_scrollPos - m_page;
            break;
        case SB_PAGEDOWN:
            target = m_scrollPos + m_page;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            target = position;
            break;
        case SB_TOP:
            target = 0;
            break;
        case SB_BOTTOM:
            target = m_maxScroll;
            break;
        default:
            break;
    }
    // Lets callers ask for positions outside the range, such as a page up from row 1. If nothing
    // moves then, nothing is redrawn.
    target = std::clamp(target, 0, m_maxScroll);
    if (target == m_scrollPos) {
        return;
    }
    // Going from row 2 to row 3 with cells 200 high gives -200: the pixels move up.
    const int dy = (m_scrollPos - target) * m_cellRect.height();
    // Set before the bar is updated and before any repaint, since the cell rectangles are derived
    // from it.
    m_scrollPos = target;
    const QRect grid(0, 0, m_columns * m_cellRect.width(), m_visibleRows * m_cellRect.height());
    viewport()->scroll(0, dy, grid);
    verticalScrollBar()->setValue(m_scrollPos);
    if (renameEdit->isVisible()) {
        // Scrolling a part of a widget moves its pixels but not its child widgets, so the edit has
        // to follow its cell separately.
        renameEdit->move(renameEdit->pos() + QPoint(0, dy));
    }
    if (m_bandActive) {
        // The frame moved with the pixels; paint it where it belongs.
        viewport()->update();
    }
}

void CGalleryCtrl::OnBarAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            Scroll(SB_LINEDOWN, 0);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            Scroll(SB_LINEUP, 0);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            Scroll(SB_PAGEDOWN, 0);
            break;
        case QAbstractSlider::SliderPageStepSub:
            Scroll(SB_PAGEUP, 0);
            break;
        case QAbstractSlider::SliderToMinimum:
            Scroll(SB_TOP, 0);
            break;
        case QAbstractSlider::SliderToMaximum:
            Scroll(SB_BOTTOM, 0);
            break;
        case QAbstractSlider::SliderMove:
            // At this signal the slider position already holds the dragged place, while the bar's
            // value does not yet.
            Scroll(SB_THUMBTRACK, bar->sliderPosition());
            break;
        default:
            return;
    }
    // The bar applies its slider position after this signal: make it ours (a page is a page of rows).
    bar->setSliderPosition(m_scrollPos);
    // A mouse action ends at the button release; keyboard and menu actions end here.
    if (!m_barPressed) {
        Scroll(SB_ENDSCROLL, 0);
    }
}

// Takes a line for a delta of exactly 1 or -1, one page for a full notch or more, and gathers
// smaller steps until they make a notch. A larger delta still moves a single page.
void CGalleryCtrl::WheelScroll(int delta) {
    if (delta == 0) {
        return;
    }
    if (delta == 1) {
        m_wheelRest = 0;
        Scroll(SB_LINEUP, 0);
    } else if (delta == -1) {
        m_wheelRest = 0;
        Scroll(SB_LINEDOWN, 0);
    } else if (std::abs(delta) >= kWheelNotch) {
        m_wheelRest = 0;
        Scroll(delta > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
    } else {
        // A change of direction drops what was gathered, so turning back takes effect without
        // first undoing the old rest.
        if ((m_wheelRest > 0) != (delta > 0)) {
            m_wheelRest = 0;
        }
        m_wheelRest += delta;
        // Three steps of 50 add up to 150: the third scrolls a page and leaves 30 for the next.
        // Below a notch the function returns without an end code, so the owner hears nothing.
        if (std::abs(m_wheelRest) < kWheelNotch) {
            return;
        }
        Scroll(m_wheelRest > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0);
        m_wheelRest -= m_wheelRest > 0 ? kWheelNotch : -kWheelNotch;
    }
    Scroll(SB_ENDSCROLL, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CGalleryCtrl::RedrawCellWithoutPicture(int index) {
    QRect cell;
    if (!GetVisibleCellRect(index, cell)) {
        return;
    }
    QRegion region(cell);
    const QRect picture = GetPictureRect(index, cell, GetCaptionRect(index, cell));
    if (!picture.isEmpty()) {
        // The picture and its one-pixel frame stay out of the update region. paintEvent then finds
        // that the clip misses them and does not fetch the bitmap, which keeps selection changes
        // cheap.
        region -= QRegion(picture.adjusted(-1, -1, 1, 1));
    }
    viewport()->update(region);
}

void CGalleryCtrl::RedrawVisibleCellsWithoutPicture() {
    const int first = GetFirstVisibleIndex();
    const int end = std::min(first + m_columns * m_visibleRows, GetItemCount());
    for (int i = first; i < end; ++i) {
        RedrawCellWithoutPicture(i);
    }
}

void CGalleryCtrl::DrawCell(QPainter& p, int index, const QRect& cell, bool drawPicture) {
    const GalleryItem& item = *m_items[index];
    // The order matters: the badge stands beside the caption rectangle, and the picture is fitted
    // around it.
    const QRect caption = GetCaptionRect(index, cell);
    const QRect badge = GetBadgeRect(index, caption);
    const QRect picture = GetPictureRect(index, cell, caption);
    const bool selected = item.selected != 0;
    const QColor cellColor = GetCellColor(selected);

    Draw3dRect(p, cell, Qt::white, Qt::black);
    QRegion background(cell.adjusted(1, 1, -1, -1));
    if (!picture.isEmpty()) {
        // The place of the picture is left out of the fill, so it is not painted over with the
        // cell colour before the picture is drawn, or when it is not drawn this time.
        background -= QRegion(picture.adjusted(-1, -1, 1, 1));
    }
    for (const QRect& r : background) {
        p.fillRect(r, cellColor);
    }

    const QString text = GetItemText(index);
    std::vector<QColor> colors;
    GetItemTextColors(index, selected, colors);
    // A caption callback replaces the whole text drawing, while the badge, the picture and the
    // overlay are still drawn here.
    if (m_captionDraw) {
        m_captionDraw(*this, p, index, caption, badge, text, selected, m_font, colors);
    } else {
        p.save();
        p.setFont(m_font);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(cellColor);
        const QFontMetrics fm(m_font);
        const unsigned format = GetCaptionFormat();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            // With two colours and three lines the third line takes the second colour.
            const QColor color = colors.empty()
                                     ? m_textColor
                                     : colors[std::min<size_t>(static_cast<size_t>(i), colors.size() - 1)];
            p.setPen(color);
            QRect lineRect(caption.left(), caption.top() + i * m_lineHeight, caption.width(), m_lineHeight);
            // The text was already shortened by ElideForFormat, so the ellipsis flags are removed
            // before the shared drawing sees the format.
            DrawTextGuarded(
                p, ElideForFormat(fm, lines[i], caption.width(), format), lineRect,
                (format & ~kEllipsisFormats) | DT_NOPREFIX | DT_VCENTER | DT_SINGLELINE | DT_CENTER);
        }
        p.restore();
    }

    if (item.badge >= 0 && item.badge < static_cast<int>(m_badges.size())) {
        const kv::CDibBitmap& image = m_badges[item.badge];
        image.DrawWhole(p, QRect(badge.topLeft(), image.GetSize()));
    }

    if (drawPicture && !picture.isEmpty()) {
        Draw3dRect(p, picture.adjusted(-1, -1, 1, 1), Qt::black, Qt::white);
        kv::CDibBitmap bitmap;
        // If the picture cannot be had, its frame is still drawn and the inside keeps what was
        // there.
        if (GetItemBitmap(index, bitmap)) {
            bitmap.DrawWhole(p, picture);
        }
    }

    // Drawn last, so the owner's overlay lies on top of caption, badge and picture.
    if (m_overlayDraw) {
        m_overlayDraw(*this, p, index, cell, picture);
    }
}

QRect CGalleryCtrl::BandClientRect() const {
    const int left = std::min(m_bandStart.x(), m_bandCurrent.x());
    const int top = std::min(m_bandStart.y(), m_bandCurrent.y());
    const QRect band(left, top, std::abs(m_bandCurrent.x() - m_bandStart.x()),
                     std::abs(m_bandCurrent.y() - m_bandStart.y()));
    // The band's corners are kept in content coordinates, with the scrolled-off rows added, so the
    // start stays with its cell while scrolling. A start at client y 20 with row 1 on top and
    // cells 200 high is stored as 220; with row 2 on top it is drawn from -180.
    return band.translated(0, -m_scrollPos * m_cellRect.height());
}

void CGalleryCtrl::UpdateBandFrame() {
    const QRect now = m_bandActive ? BandClientRect() : QRect();
    // The old outline is invalidated along with the new one, otherwise its dots would remain. With
    // the band inactive the new one is empty, which erases the frame.
    viewport()->update(FrameRegion(m_bandFrameShown) + FrameRegion(now));
    m_bandFrameShown = now;
}

void CGalleryCtrl::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setFont(m_font);
    const QRegion& clip = event->region();
    QRegion cells;
    const int first = GetFirstVisibleIndex();
    for (int row = 0; row < m_visibleRows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            const int index = first + row * m_columns + column;
            const QRect cell = GetCellRect(index);
            if (index >= GetItemCount()) {
                continue;
            }
            // Collected even when the clip misses the cell, because the background fill below
            // covers everything that is not in this region.
            cells += cell;
            if (!clip.intersects(cell)) {
                continue;
            }
            const QRect picture = GetPictureRect(index, cell, GetCaptionRect(index, cell));
            // The picture is fetched just when the clip touches it or its frame;
            // RedrawCellWithoutPicture depends on this test.
            DrawCell(p, index, cell, !picture.isEmpty() && clip.intersects(picture.adjusted(-1, -1, 1, 1)));
        }
    }
    for (const QRect& r : QRegion(viewport()->rect()) - cells) {
        p.fillRect(r, m_backColor);
    }
    if (m_bandActive) {
        const QRect band = BandClientRect();
        if (!band.isEmpty()) {
            // A dotted frame over the cells: black dots on white, seen on any colour.
            const QRect outline = band.adjusted(0, 0, -1, -1);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(outline);
            QPen dots(Qt::black, 1);
            dots.setDashPattern({1.0, 1.0});
            p.setPen(dots);
            p.drawRect(outline);
        }
    }
}

void CGalleryCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    RecalcLayout(false);
}

// ---------------------------------------------------------------------------------------------
// Notifications and input

void CGalleryCtrl::Notify(int code, int item, void* data) {
    if (!m_owner) {
        return;
    }
    NMGALLERY nm;
    nm.hwndFrom = this;
    nm.idFrom = controlId;
    nm.code = code;
    nm.iItem = item;
    nm.data = data;
    m_owner->OnGalleryNotify(nm);
}

void CGalleryCtrl::wheelEvent(QWheelEvent* event) {
    event->accept();
    WheelScroll(event->angleDelta().y());
}

bool CGalleryCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalScrollBar()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // While the button is held a drag sends many moves. The flag holds the end code
                // back until the release, so the owner is told once.
                m_barPressed = true;
                break;
            case QEvent::MouseButtonRelease:
                if (m_barPressed) {
                    m_barPressed = false;
                    Scroll(SB_ENDSCROLL, 0);
                }
                break;
            case QEvent::Wheel:
                // The bar would scroll by its own step and tell nobody.
                WheelScroll(static_cast<QWheelEvent*>(event)->angleDelta().y());
                return true;
            default:
                break;
        }
        return false;
    }
    if (watched == renameEdit) {
        if (event->type() == QEvent::KeyPress && m_renameItem >= 0) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Returning true consumes the key, so Enter and Escape do not also act on the
                // window around the gallery.
                EndRename(false);
                return true;
            }
            if (key == Qt::Key_Escape) {
                EndRename(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A menu that opens meanwhile (its Undo may be meant for the edit) leaves the edit open.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
                return false;
            // Leaving the edit keeps the typed text. If the rename was already ended, for example
            // by Escape, this call returns at once.
            EndRename(false);
            // When the focus comes back to the gallery, focusInEvent redraws the cells; otherwise
            // the selection may need its unfocused colour and is redrawn here.
            if (QApplication::focusWidget() != this) {
                RedrawVisibleCellsWithoutPicture();
            }
        }
        return false;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Applies a click or an arrow key to the selection. The result 1 means that the action is dealt
// with; for a left press 0 is returned just when no item was hit, and mousePressEvent then tries a
// rubber band.
int CGalleryCtrl::SelectAt(int index, bool shift, bool ctrl, bool onBadge, bool buttonDown) {
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    if (shift) {
        const bool anchored = anchorItem >= 0 && anchorItem < GetItemCount();
        // Shift selects from the anchor to the item and deselects the rest, leaving the anchor in
        // place: with anchor 3, item 7 gives 3 to 7, and item 1 after that gives 1 to 3.
        const int lo = anchored ? std::min(anchorItem, index) : index;
        const int hi = anchored ? std::max(anchorItem, index) : index;
        for (int i = 0; i < GetItemCount(); ++i) {
            if (SetItemSelected(i, i >= lo && i <= hi)) {
                RedrawCellWithoutPicture(i);
            }
        }
        // Set again because SetItemSelected moved it to the last item newly selected in the loop.
        m_currentItem = index;
        Notify(GN_SELCHANGED, index);
        if (buttonDown && m_dragNotify) {
            Notify(GN_ITEMPRESSED, index);
        }
        return 1;
    }
    if (ctrl) {
        // Ctrl toggles the item but does not take away the last selected one. The toggle needs
        // selected to be exactly 0 or 1.
        const bool onlySelected = m_items[index]->selected && GetSelectedCount() == 1;
        if (!onlySelected) {
            m_items[index]->selected ^= 1;
            RedrawCellWithoutPicture(index);
            m_currentItem = index;
            anchorItem = index;
            Notify(GN_SELCHANGED, index);
        }
        if (IsItemSelected(index) && buttonDown && m_dragNotify) {
            Notify(GN_ITEMPRESSED, index);
        }
        return 1;
    }
    if (onBadge) {
        // The badge click is reported first and then goes on as an ordinary click on the item.
        Notify(GN_BADGECLICK, index);
        if (index >= GetItemCount()) {
            return 1;  // the owner dropped the item while handling the badge
        }
    }
    // A click on an item that is already selected keeps the whole selection, so that several items
    // can be pressed and dragged together.
    if (m_items[index]->selected && !m_reselectOnClick) {
        if (buttonDown) {
            if (m_dragNotify) {
                Notify(GN_ITEMPRESSED, index);
            }
            return 1;
        }
        return 0;
    }
    ClearSelection();
    SetItemSelected(index, true);
    m_currentItem = index;
    anchorItem = index;
    RedrawCellWithoutPicture(index);
    Notify(GN_SELCHANGED, index);
    if (buttonDown) {
        if (m_dragNotify) {
            Notify(GN_ITEMPRESSED, index);
        }
        return 1;
    }
    return 0;
}

void CGalleryCtrl::ClearSelection() {
    for (int i = 0; i < GetItemCount(); ++i) {
        if (m_items[i]->selected) {
            m_items[i]->selected = 0;
            // Redraws the cells it changed but does not notify; callers report the selection once
            // they have finished it.
            RedrawCellWithoutPicture(i);
        }
    }
}

int CGalleryCtrl::ClickAt(QMouseEvent* event, bool leftDown) {
    const QPoint point = event->position().toPoint();
    const int index = HitTest(point);
    // Without multiple selection the modifier keys are ignored and the click counts as a plain
    // one.
    const bool shift = m_multiSelect && (event->modifiers() & Qt::ShiftModifier);
    const bool ctrl = m_multiSelect && (event->modifiers() & Qt::ControlModifier);
    bool onBadge = false;
    if (index >= 0) {
        const QRect cell = GetCellRect(index);
        onBadge = GetBadgeRect(index, GetCaptionRect(index, cell)).contains(point);
    }
    return SelectAt(index, shift, ctrl, onBadge, leftDown);
}

QRect CGalleryCtrl::GetRenameRect(int index) const {
    const QRect caption = GetCaptionRect(index, GetCellRect(index));
    // Covers the caption's first line with one pixel above and below, since that is the line a
    // rename edits.
    return QRect(caption.left(), caption.top() - 1, caption.width(), m_lineHeight + 2);
}

bool CGalleryCtrl::TryBeginRenameAt(QPoint point) {
    if (!m_renameOn || !m_renameByClick) {
        return false;
    }
    const int index = HitTest(point);
    // The item has to be selected before the click: the first click selects it, and a later one on
    // its caption opens the edit.
    if (index < 0 || !m_items[index]->selected || !IsItemVisible(index)) {
        return false;
    }
    if (!GetRenameRect(index).contains(point)) {
        return false;
    }
    return BeginRename(index);
}

bool CGalleryCtrl::BeginRubberBand(QPoint point) {
    if (!m_multiSelect || !m_rubberBandOn) {
        return false;
    }
    m_bandSnapshot.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The states from before the drag are the base for each later step, so items the band
        // leaves again get their old state back.
        m_bandSnapshot[i] = static_cast<unsigned char>(m_items[i]->selected);
    }
    m_bandActive = true;
    m_bandFirstMove = true;
    m_bandStart = m_bandCurrent = QPoint(point.x(), point.y() + m_scrollPos * m_cellRect.height());
    m_bandFrameShown = QRect();
    return true;
}

void CGalleryCtrl::UpdateRubberBand(QPoint point, Qt::KeyboardModifiers mods) {
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    if (m_bandFirstMove) {
        m_bandFirstMove = false;
        // A drag without Shift or Ctrl replaces the selection. This waits for the first move, so a
        // press alone changes nothing yet.
        if (!shift && !ctrl) {
            for (int i = 0; i < GetItemCount(); ++i) {
                if (m_items[i]->selected) {
                    m_items[i]->selected = 0;
                    RedrawCellWithoutPicture(i);
                    Notify(GN_SELCHANGED, i);
                }
            }
        }
    }
    const QPoint corner(point.x(), point.y() + m_scrollPos * m_cellRect.height());
    if (corner == m_bandCurrent) {
        return;
    }
    m_bandCurrent = corner;
    // Each mouse move at or beyond the top or bottom edge scrolls one row.
    if (point.y() <= 0) {
        Scroll(SB_LINEUP, 0);
    } else if (point.y() >= viewport()->height()) {
        Scroll(SB_LINEDOWN, 0);
    }
    const int h = m_cellRect.height();
    const QRect frame = BandClientRect();
    // Back in content coordinates. A band drawn straight across or down has no height or width;
    // the minimum of 1 lets it still meet cells.
    const QRect band(frame.left(), frame.top() + m_scrollPos * h, std::max(frame.width(), 1),
                     std::max(frame.height(), 1));
    // Just the visible cells are tested, so items that have scrolled out keep the state they had.
    const int first = GetFirstVisibleIndex();
    const int end = std::min(first + m_columns * m_visibleRows, GetItemCount());
    bool changed = false;
    for (int i = first; i < end; ++i) {
        const bool hit = GetCellRect(i).translated(0, m_scrollPos * h).intersects(band);
        const bool before = i < static_cast<int>(m_bandSnapshot.size()) && m_bandSnapshot[i];
        bool want;
        if (ctrl && !shift) {
            // Ctrl inverts the old state inside the band, Shift adds to it, and a plain band
            // selects exactly what it touches. An item selected before and hit with Ctrl is
            // deselected, and is selected again when the band shrinks away from it.
            want = hit ? !before : before;
        } else if (shift) {
            want = hit || before;
        } else {
            want = hit;
        }
        if (want != (m_items[i]->selected != 0)) {
            m_items[i]->selected = want ? 1 : 0;
            RedrawCellWithoutPicture(i);
            changed = true;
        }
    }
    UpdateBandFrame();
    if (changed) {
        // Sent once for the whole step; the index passed is one past the last cell examined, not a
        // changed item.
        Notify(GN_SELCHANGED, end);
    }
}

void CGalleryCtrl::EndRubberBand() {
    // Equal corners mean that the pointer ended where it began, as in a click on the empty
    // background: this clears the selection.
    if (m_bandStart == m_bandCurrent) {
        for (int i = 0; i < GetItemCount(); ++i) {
            if (m_items[i]->selected) {
                m_items[i]->selected = 0;
                RedrawCellWithoutPicture(i);
                Notify(GN_SELCHANGED, i);
            }
        }
    }
    // Cleared first, so that UpdateBandFrame takes the new frame as empty and removes the old one.
    m_bandActive = false;
    UpdateBandFrame();
}

void CGalleryCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A running rename is finished before the click can change the selection or open another
        // edit.
        EndRename(false);
        setFocus(Qt::MouseFocusReason);
        // Asked before ClickAt, which would treat the press on a selected caption as handled and
        // leave no chance to rename.
        if (TryBeginRenameAt(point)) {
            return;
        }
        if (ClickAt(event, true)) {
            return;
        }
        if (BeginRubberBand(point)) {
            return;
        }
    } else if (event->button() == Qt::RightButton) {
        ClickAt(event, false);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CGalleryCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // On the empty background the item index passed is -1.
        Notify(GN_DBLCLK, HitTest(event->position().toPoint()));
    }
}

void CGalleryCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (m_bandActive) {
        UpdateRubberBand(event->position().toPoint(), event->modifiers());
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CGalleryCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_bandActive && event->button() == Qt::LeftButton) {
        EndRubberBand();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CGalleryCtrl::MoveByArrow(int key, bool shift) {
    const int n = GetItemCount();
    if (n == 0) {
        return;
    }
    int start = 0;
    // Deleted items can leave m_currentItem beyond the end, so it is checked before use; the first
    // selected item and then item 0 stand in for it.
    if (m_currentItem >= 0 && m_currentItem < n) {
        start = m_currentItem;
    } else if (GetFirstSelected() >= 0) {
        start = GetFirstSelected();
    }
    const int c = m_columns;
    int row = start / c;
    int column = start % c;
    switch (key) {
        case Qt::Key_Left:
            --column;
            break;
        case Qt::Key_Right:
            ++column;
            break;
        case Qt::Key_Up:
            --row;
            break;
        case Qt::Key_Down:
            ++row;
            break;
        default:
            return;
    }
    // Left and Right stop at the row's ends instead of going on to the next row.
    column = std::clamp(column, 0, c - 1);
    row = std::clamp(row, 0, (n + c - 1) / c - 1);
    const int target = column + c * row;
    // The last row may be short: with 10 items in 3 columns, Down from item 8 leads to 11, which
    // does not exist, and nothing moves.
    if (target != start && target < n) {
        SelectAt(target, shift && m_multiSelect, false, false, false);
        EnsureVisible(target);
    }
}

void CGalleryCtrl::TypeAhead(int key) {
    const int n = GetItemCount();
    auto startsWith = [this, key](int index) {
        const QString text = GetItemText(index);
        // Limited to ASCII, which fits toupper's range and the key codes that are compared with
        // it.
        if (text.isEmpty() || text.at(0).unicode() >= 0x80) {
            return false;
        }
        return std::toupper(text.at(0).unicode()) == key;
    };
    const int first = GetFirstSelected();
    // If the first selected item already matches, the search starts behind it, so repeated presses
    // of one key walk through the matching items.
    int start = first >= 0 && startsWith(first) ? first + 1 : 0;
    if (start >= n) {
        start = 0;
    }
    for (int k = 0; k < n; ++k) {
        // Wraps past the end and comes back to the starting item last, so a sole match is found
        // again.
        const int index = (start + k) % n;
        if (startsWith(index)) {
            ClearSelection();
            SetItemSelected(index, true);
            RedrawCellWithoutPicture(index);
            EnsureVisible(index);
            Notify(GN_SELCHANGED, index);
            return;
        }
    }
}

void CGalleryCtrl::keyPressEvent(QKeyEvent* event) {
    // The switch covers the arrow keys as well: with it off, both go to the base class.
    if (!m_typeAhead) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            MoveByArrow(key, event->modifiers() & Qt::ShiftModifier);
            return;
        default:
            break;
    }
    // Qt's key codes from 32 to 126 equal the printable ASCII characters, with letters as
    // capitals.
    if (key >= 32 && key <= 126) {
        TypeAhead(key);
        return;
    }
    // Not ours: let the owner see it.
    event->ignore();
}

void CGalleryCtrl::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RedrawVisibleCellsWithoutPicture();
}

void CGalleryCtrl::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    RedrawVisibleCellsWithoutPicture();
}

void CGalleryCtrl::hideEvent(QHideEvent* event) {
    EndRename(false);
    QAbstractScrollArea::hideEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Renaming in place

bool CGalleryCtrl::BeginRename(int index) {
    if (!m_renameOn || index < 0 || index >= GetItemCount() || !IsItemVisible(index)) {
        return false;
    }
    // Finishes a rename of another item first, with its notifications, before the one edit is
    // reused.
    EndRename(false);
    renameEdit->setGeometry(GetRenameRect(index).adjusted(-1, -1, 1, 1));
    std::vector<std::string> lines;
    kv::SplitString(GetItemText(index).toStdString(), lines, '\n', false);
    renameEdit->setFont(m_font);
    // Just the first caption line is edited; EndRename puts the other lines back behind it.
    renameEdit->setText(lines.empty() ? QString() : QString::fromStdString(lines.front()));
    renameEdit->show();
    // Set after the edit is filled and before it takes the focus, because the event filter handles
    // Enter and Escape just while an item is set.
    m_renameItem = index;
    renameEdit->setFocus(Qt::OtherFocusReason);
    renameEdit->selectAll();
    Notify(GN_BEGINRENAME, index);
    return true;
}

void CGalleryCtrl::EndRename(bool cancel) {
    if (m_renameItem < 0) {
        return;
    }
    const int index = m_renameItem;
    // Reset before anything else: moving the focus or hiding the edit sends FocusOut, which calls
    // EndRename again, and that call has to stop at the test above.
    m_renameItem = -1;
    // Hiding the focused edit would hand the focus to whatever comes next in the window.
    auto hideEdit = [this] {
        if (renameEdit->hasFocus()) {
            setFocus(Qt::OtherFocusReason);
        }
        renameEdit->hide();
    };
    if (cancel) {
        hideEdit();
        return;
    }
    const QString old = GetItemText(index);
    std::vector<std::string> lines;
    kv::SplitString(old.toStdString(), lines, '\n', false);
    if (lines.empty()) {
        lines.emplace_back();
    }
    // From "a.jpg" with "12 KB" on the second line, typing "b.jpg" gives "b.jpg" with "12 KB"
    // still below it.
    lines.front() = renameEdit->text().toStdString();
    const QString joined = QString::fromStdString(kv::JoinStrings(lines, '\n'));
    // An empty result leaves the old caption without asking the owner.
    if (!joined.isEmpty()) {
        // The new text is stored before the owner is asked, so that GetItemEditedText returns it
        // during the notification.
        SetItemText(index, joined);
        int accept = 1;
        Notify(GN_ENDRENAME, index, &accept);
        // The owner refuses by writing 0 through the data pointer; without an owner the value
        // stays 1 and the new text is kept.
        if (accept == 0) {
            SetItemText(index, old);
        }
    }
    hideEdit();
    // Sent last, with the edit already hidden, for refused and empty names as well; a cancelled
    // rename has returned before this.
    Notify(GN_RENAMEDONE, index);
}
