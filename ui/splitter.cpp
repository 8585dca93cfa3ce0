/*
 * Arranges child panes in a grid with draggable bars between them. Each row and column keeps an
 * ideal size, which callers and the mouse set, and a current size, which RecalcLayout derives from
 * it. Pane rectangles, bars, painting and hit tests start from the current sizes, so they match
 * the last layout. CreateStatic sizes the tables before SetPane can fill them. Panes are found by
 * control id among the children, not through stored pointers, so giving a widget another id moves
 * it to another cell at the next layout.
 */
#include "ui/splitter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "ui/draw_helpers.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

namespace {

// A pane's border, and the gap between two panes (border, bar, border).
constexpr int kBorder = 2;
// 2 + 3 + 2: the bar between the two borders is 3 pixels thick.
constexpr int kGap = 7;

}  // namespace

CSplitter::CSplitter(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, which works because paintEvent fills the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive with no button down, or the cursor would not change over a bar.
    setMouseTracking(true);
}

bool CSplitter::CreateStatic(int rows, int columns) {
    if (rows < 1 || columns < 1 || rows > 16 || columns > 16) {
        return false;
    }
    rowCount_ = static_cast<size_t>(rows);
    columnCount_ = static_cast<size_t>(columns);
    rows_.assign(rowCount_, RowColInfo{});
    columns_.assign(columnCount_, RowColInfo{});
    return true;
}

void CSplitter::SetPane(int row, int column, QWidget* pane, const QSize& initial) {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= rowCount_ ||
        static_cast<size_t>(column) >= columnCount_ || !pane) {
        return;
    }
    // setParent hides the widget, so show has to follow. The sizes become ideals only; no layout
    // runs here.
    pane->setParent(this);
    SetControlId(pane, IdFromRowCol(row, column));
    rows_[static_cast<size_t>(row)].ideal = initial.height();
    columns_[static_cast<size_t>(column)].ideal = initial.width();
    pane->show();
    created_ = true;
}

QWidget* CSplitter::GetPane(int row, int column) const {
    // Only the splitter's own children: a nested splitter's panes use the same ids.
    const int id = IdFromRowCol(row, column);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (GetControlId(child) == id) {
            return child;
        }
    }
    return nullptr;
}

void CSplitter::SetRowInfo(int row, int ideal, int minimum) {
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        rows_[static_cast<size_t>(row)].ideal = ideal;
        rows_[static_cast<size_t>(row)].minimum = minimum;
    }
}

void CSplitter::GetRowInfo(int row, int& current, int& minimum) const {
    current = minimum = 0;
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        current = rows_[static_cast<size_t>(row)].current;
        minimum = rows_[static_cast<size_t>(row)].minimum;
    }
}

void CSplitter::SetColumnInfo(int column, int ideal, int minimum) {
    if (column >= 0 && static_cast<size_t>(column) < columns_.size()) {
        columns_[static_cast<size_t>(column)].ideal = ideal;
        columns_[static_cast<size_t>(column)].minimum = minimum;
    }
}

void CSplitter::GetColumnInfo(int column, int& current, int& minimum) const {
    current = minimum = 0;
    if (column >= 0 && static_cast<size_t>(column) < columns_.size()) {
        current = columns_[static_cast<size_t>(column)].current;
        minimum = columns_[static_cast<size_t>(column)].minimum;
    }
}

int CSplitter::GetColumnIdealWidth(int column) const {
    return column >= 0 && static_cast<size_t>(column) < columns_.size()
               ? columns_[static_cast<size_t>(column)].ideal
               : 0;
}

void CSplitter::SetSplitterColors(const QColor& face, const QColor& highlight, const QColor& shadow) {
    face_ = face;
    highlight_ = highlight;
    shadow_ = shadow;
    update();
}

QColor CSplitter::Face() const {
    return face_.isValid() ? face_ : GetSysColor(COLOR_BTNFACE);
}
QColor CSplitter::Highlight() const {
    return highlight_.isValid() ? highlight_ : GetSysColor(COLOR_BTNHIGHLIGHT);
}
QColor CSplitter::Shadow() const {
    return shadow_.isValid() ? shadow_ : GetSysColor(COLOR_BTNSHADOW);
}

void CSplitter::SetColumnCount(int columns) {
    if (columns < 1 || columns > 16) {
        return;
    }
    // The table grows but never shrinks here, so a column dropped from the count keeps its sizes.
    columnCount_ = static_cast<size_t>(columns);
    if (columns_.size() < columnCount_) {
        columns_.resize(columnCount_);
    }
}

// Puts the hidden column back at its index h. Its panes wait under the ids of column n, one past
// the visible ones. With h = 1 and n = 2, the pane of column 1 moves to column 2, the parked pane
// takes column 1, and three columns are laid out.
void CSplitter::ShowColumn() {
    if (hiddenColumn_ < 0) {
        return;
    }
    const size_t h = static_cast<size_t>(hiddenColumn_), n = columnCount_;
    if (h > n || n >= 16) {
        return;
    }
    if (columns_.size() < n + 1) {
        columns_.resize(n + 1);
    }
    const int parkedWidth = columns_[n].current;
    hiddenColumn_ = -1;
    columnCount_ = n + 1;
    for (size_t row = 0; row < rowCount_; ++row) {
        const int r = static_cast<int>(row);
        // Looked up before the shift, since the last visible pane is about to take the same id.
        QWidget* parked = GetPane(r, static_cast<int>(n));
        if (parked) {
            parked->show();
        }
        // Runs from n - 1 down to h, so each pane moves to an id that the one before it has
        // already left.
        for (size_t col = n; col-- > h;) {
            if (QWidget* pane = GetPane(r, static_cast<int>(col)); pane && pane != parked) {
                SetControlId(pane, IdFromRowCol(r, static_cast<int>(col) + 1));
            }
        }
        if (parked) {
            SetControlId(parked, IdFromRowCol(r, static_cast<int>(h)));
        }
    }
    for (size_t col = n; col > h; --col) {
        // Widths on screen become the ideals, so each shifted column keeps its width except the
        // last, which takes the rest.
        columns_[col].ideal = columns_[col - 1].current;
    }
    columns_[h].ideal = parkedWidth;
    RecalcLayout();
}

int CSplitter::ReplacePaneWindow(int row, int column, QWidget* window) {
    // The caller's number still counts the hidden column: with column 1 hidden, column 2 is found
    // at 1.
    if (hiddenColumn_ >= 0 && column >= hiddenColumn_) {
        --column;
    }
    QWidget* old = GetPane(row, column);
    const int id = IdFromRowCol(row, column);
    int rowCurrent = 0, rowMinimum = 0, columnCurrent = 0, columnMinimum = 0;
    GetRowInfo(row, rowCurrent, rowMinimum);
    GetColumnInfo(column, columnCurrent, columnMinimum);
    // The old widget is not deleted: it stays a hidden child, without the id that would let
    // GetPane return it.
    if (old && old != window) {
        SetControlId(old, 0);
        old->hide();
    }
    if (window) {
        window->setParent(this);
        SetControlId(window, id);
        window->show();
    }
    // Freezes the sizes on screen as the ideals, so that the swap does not move the bars.
    if (rowCurrent >= 0 && rowMinimum >= 0) {
        SetRowInfo(row, rowCurrent, rowMinimum);
    }
    if (columnCurrent >= 0 && columnMinimum >= 0) {
        SetColumnInfo(column, columnCurrent, columnMinimum);
    }
    RecalcLayout();
    return 1;
}

// Every row or column but the last takes its ideal size (none when it is below its minimum); the
// last one takes what is left.
void CSplitter::LayoutAxis(std::vector<RowColInfo>& infos, size_t count, int size) {
    int position = kBorder;
    for (size_t i = 0; i < count; ++i) {
        RowColInfo& info = infos[i];
        // With size 300 and ideals 100 and 80 for the first two of three columns, the starts are
        // 2, 109 and 196, and the last gets 300 - 2 - 196 = 102. Without room left the size is 0,
        // not negative.
        const int left = std::max(0, size - kBorder - position);
        if (i + 1 == count) {
            info.current = left;
        } else {
            info.current = info.ideal < info.minimum ? 0 : std::clamp(info.ideal, 0, left);
        }
        position += info.current + kGap;
    }
}

int CSplitter::Position(const std::vector<RowColInfo>& infos, size_t index) const {
    // Repeats LayoutAxis's walk over the current sizes, so it needs a layout first.
    int position = kBorder;
    for (size_t i = 0; i < index; ++i) {
        position += infos[i].current + kGap;
    }
    return position;
}

QRect CSplitter::PaneRect(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= rowCount_ ||
        static_cast<size_t>(column) >= columnCount_) {
        return QRect();
    }
    const size_t r = static_cast<size_t>(row), c = static_cast<size_t>(column);
    return QRect(Position(columns_, c), Position(rows_, r), columns_[c].current, rows_[r].current);
}

QSize CSplitter::Spacing() const {
    // Pixels no pane can use: three columns give 4 + 2 * 7 = 18.
    const auto across = [](size_t count) { return 2 * kBorder + (count > 0 ? int(count - 1) * kGap : 0); };
    return QSize(across(columnCount_), across(rowCount_));
}

void CSplitter::RecalcLayout() {
    // A refusal keeps the last sizes and pane positions.
    if (observer_ && !observer_->CanLayout(*this)) {
        return;
    }
    if (rowCount_ == 0 || columnCount_ == 0) {
        return;
    }
    LayoutAxis(rows_, rowCount_, height());
    LayoutAxis(columns_, columnCount_, width());
    for (size_t r = 0; r < rowCount_; ++r) {
        for (size_t c = 0; c < columnCount_; ++c) {
            QWidget* pane = GetPane(static_cast<int>(r), static_cast<int>(c));
            if (!pane) {
                continue;
            }
            const QRect rect = PaneRect(static_cast<int>(r), static_cast<int>(c));
            pane->setGeometry(rect);
            // A collapsed pane is hidden, and shown again once it has room.
            pane->setVisible(rect.width() > 0 && rect.height() > 0);
        }
    }
    laidOut_ = true;
    update();
}

void CSplitter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int f = fixedRow_;
    const bool keep = laidOut_ && f >= 0 && static_cast<size_t>(f) < rowCount_;
    const int oldHeight = keep ? rows_[static_cast<size_t>(f)].current : 0;
    RecalcLayout();
    // The first layout puts the change in height into the last row; when that is the fixed row,
    // the row above takes it over. From height 200 to 250 with rows of 129 and 60, the second
    // fixed, the layout gives 129 and 110; then 129 + 110 - 60 = 179 goes above and 60 stays. Row
    // 0 has no row above and is left alone.
    if (keep && f > 0) {
        RowColInfo& fixed = rows_[static_cast<size_t>(f)];
        RowColInfo& above = rows_[static_cast<size_t>(f) - 1];
        const int aboveHeight = std::max(0, above.current + fixed.current - oldHeight);
        SetRowInfo(f - 1, aboveHeight, std::max(0, above.minimum));
        SetRowInfo(f, std::max(0, oldHeight), std::max(0, fixed.minimum));
        RecalcLayout();
    }
}

std::vector<QRect> CSplitter::BarRects(bool columns) const {
    std::vector<QRect> bars;
    const auto& infos = columns ? columns_ : rows_;
    const size_t count = columns ? columnCount_ : rowCount_;
    for (size_t i = 0; i + 1 < count; ++i) {
        // Skips the pane's own border: a first column 100 wide ends at 102, so the bar covers 104
        // to 106.
        const int start = Position(infos, i) + infos[i].current + kBorder;
        const int thickness = kGap - 2 * kBorder;
        bars.push_back(columns ? QRect(start, 0, thickness, height()) : QRect(0, start, width(), thickness));
    }
    return bars;
}

void CSplitter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Face());
    for (const QRect& bar : BarRects(true)) {
        OnDrawSplitter(&p, kSplitBar, bar);
    }
    for (const QRect& bar : BarRects(false)) {
        OnDrawSplitter(&p, kSplitBar, bar);
    }
    for (size_t r = 0; r < rowCount_; ++r) {
        for (size_t c = 0; c < columnCount_; ++c) {
            const QRect pane = PaneRect(static_cast<int>(r), static_cast<int>(c));
            if (!pane.isEmpty()) {
                OnDrawSplitter(&p, kSplitBorder, pane.adjusted(-kBorder, -kBorder, kBorder, kBorder));
            }
        }
    }
}

void CSplitter::OnDrawSplitter(QPainter* p, DrawType type, const QRect& rect) {
    // Without a painter the call only schedules a repaint of the area.
    if (!p) {
        update(rect);
        return;
    }
    switch (type) {
        case kSplitBox:
            Draw3dRect(*p, rect, Face(), GetSysColor(COLOR_WINDOW));
            Draw3dRect(*p, rect.adjusted(1, 1, -1, -1), Highlight(), Shadow());
            p->fillRect(rect.adjusted(2, 2, -2, -2), Face());
            break;
        case kSplitBorder:
            Draw3dRect(*p, rect, Shadow(), Highlight());
            Draw3dRect(*p, rect.adjusted(1, 1, -1, -1), GetSysColor(COLOR_WINDOWFRAME), Face());
            break;
        case kSplitBar:
        case kSplitIntersection:
            p->fillRect(rect, Face());
            break;
    }
}

void CSplitter::mousePressEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    const auto columnBars = BarRects(true), rowBars = BarRects(false);
    for (size_t i = 0; i < columnBars.size(); ++i) {
        // The grab area takes in both borders, the whole gap of 7 pixels. Where two bars cross,
        // both indices are set and one drag moves both.
        if (columnBars[i].adjusted(-kBorder, 0, kBorder, 0).contains(pt)) {
            trackingColumn_ = static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < rowBars.size(); ++i) {
        if (rowBars[i].adjusted(0, -kBorder, 0, kBorder).contains(pt)) {
            trackingRow_ = static_cast<int>(i);
        }
    }
    if (trackingColumn_ < 0 && trackingRow_ < 0) {
        QWidget::mousePressEvent(event);
    }
}

void CSplitter::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pt = event->position().toPoint();
    if (trackingColumn_ >= 0) {
        const size_t c = static_cast<size_t>(trackingColumn_);
        // Holds the bar's middle under the pointer: with the column starting at 2, x = 105 gives
        // 105 - 2 - 3 = 100. An ideal dragged below the minimum collapses the column in
        // LayoutAxis.
        columns_[c].ideal = std::max(0, pt.x() - Position(columns_, c) - kGap / 2);
    }
    if (trackingRow_ >= 0) {
        const size_t r = static_cast<size_t>(trackingRow_);
        rows_[r].ideal = std::max(0, pt.y() - Position(rows_, r) - kGap / 2);
    }
    if (trackingColumn_ >= 0 || trackingRow_ >= 0) {
        RecalcLayout();
        // Returning early keeps the resize cursor while the pointer runs ahead of the bar.
        return;
    }
    Qt::CursorShape shape = Qt::ArrowCursor;
    for (const QRect& bar : BarRects(true)) {
        if (bar.adjusted(-kBorder, 0, kBorder, 0).contains(pt)) {
            shape = Qt::SplitHCursor;
        }
    }
    for (const QRect& bar : BarRects(false)) {
        if (bar.adjusted(0, -kBorder, 0, kBorder).contains(pt)) {
            shape = Qt::SplitVCursor;
        }
    }
    setCursor(shape);
    QWidget::mouseMoveEvent(event);
}

void CSplitter::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing any button ends both drags.
    trackingColumn_ = trackingRow_ = -1;
    QWidget::mouseReleaseEvent(event);
}
