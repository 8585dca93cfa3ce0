/*
 * Stacks one top-level content and its descendants down a page in pre-order. The same walk serves
 * two passes: a measuring pass finds the last position that fits, and a drawing pass then paints
 * from the start position to that one. PrintRootGroup resets the walk's state in the members
 * before each pass, so nothing carries over between pages except the start position the caller
 * hands back in. A returned start of 0 means the group is finished.
 */
#include "annotation/print/content_print_layout.h"

#include "annotation/contents/aphoto_tree.h"
#include "annotation/contents/content_drawing.h"
#include "annotation/print/ano_print_settings.h"
#include "ui/draw_helpers.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace kv {

namespace {

// A rectangle from exclusive edges, as the layout computes them.
QRect Edges(int left, int top, int right, int bottom) {
    // QRect's corner constructor takes inclusive corners, hence the minus one: edges 10, 0, 110,
    // 50 give a width of 100 and a height of 50.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The exclusive edge; QRect::bottom() would be one less and would not match Edges().
int Bottom(const QRect& r) {
    return r.top() + r.height();
}

int Right(const QRect& r) {
    return r.left() + r.width();
}

}  // namespace

ContentPrintLayout::ContentPrintLayout(const CAPhotoTree& tree, const AnoPrintSettings& settings,
                                       bool detailed)
    : tree_(tree), settings_(settings), detailed_(detailed) {}

int ContentPrintLayout::MeasureRootGroupPage(QPainter& painter, int n, int start, int& last,
                                             const QRect& page) {
    int planned = 0;
    // The measuring walk sets its own last position, so the value passed in here does not matter.
    const int next = PrintRootGroup(painter, n, start, planned, page, false);
    // The page ends just before the next start: a next start of 5 gives last 4, and 0 gives the
    // group's final position.
    last = next > 0 ? next - 1 : tree_.GetRootSubtreeSize(n) - 1;
    return next;
}

int ContentPrintLayout::DrawRootGroupPage(QPainter& painter, int n, int start, int last, const QRect& page) {
    return PrintRootGroup(painter, n, start, last, page, true);
}

int ContentPrintLayout::PrintRootGroup(QPainter& painter, int n, int start, int& last, const QRect& page,
                                       bool draw) {
    const int root = tree_.GetRootAt(n);
    if (root == 0) {
        return 0;
    }
    page_ = page;
    // A working copy of the page: its top sinks with each placed content, its left edge moves with
    // the level.
    current_ = page;
    counter_ = 0;
    start_ = start;
    last_ = last;
    size_ = tree_.GetRootSubtreeSize(n);
    draw_ = draw;
    const int result = LayoutGroup(painter, root, true);
    last = last_;
    return result;
}

// Recursive pre-order walk over siblings and their children. A non-zero result is the next page's
// start and passes up unchanged through all levels, which ends the walk.
int ContentPrintLayout::LayoutGroup(QPainter& painter, int item, bool outermost) {
    // The outermost call handles one item only, because the siblings of a top-level content are
    // groups of their own.
    for (; item != 0; item = outermost ? 0 : tree_.GetNextSibling(item)) {
        // Positions before the start are not placed, but they are still counted and descended
        // into, so a continuation page gets the right numbers and indentation.
        if (counter_ >= start_) {
            if (draw_) {
                if (counter_ > last_) {
                    return counter_;
                }
                if (!PrintContent(painter, item, page_, current_, false, true)) {
                    PrintContent(painter, item, page_, current_, true, true);
                }
            } else {
                last_ = counter_;
                if (!PrintContent(painter, item, page_, current_, false, false)) {
                    // Unless it is the first on this page, a content that does not fit moves whole
                    // to the next one.
                    if (counter_ != start_) {
                        return counter_;
                    }
                    // A single content taller than the page: cut at the page bottom.
                    PrintContent(painter, item, page_, current_, true, false);
                    return counter_ + 1 < size_ ? counter_ + 1 : 0;
                }
            }
        }
        ++counter_;
        // Stops before descending once the last planned position is drawn. With 4 items and last 3
        // the counter is now 4, so the result is 0.
        if (draw_ && counter_ > last_) {
            return counter_ >= size_ ? 0 : counter_;
        }
        const int child = tree_.GetFirstChild(item);
        if (child != 0) {
            // Ten pixels at 96 dpi, scaled to the printer: 62 at 600 dpi.
            const int indent = settings_.resolution * 10 / 96;
            current_.setLeft(current_.left() + indent);
            const int result = LayoutGroup(painter, child, false);
            // The recursion shares current_, so the indent must be taken back before the next
            // sibling or an early return.
            current_.setLeft(current_.left() - indent);
            if (result != 0) {
                return result;
            }
        }
    }
    return 0;
}

bool ContentPrintLayout::PrintContent(QPainter& painter, int item, const QRect& page, QRect& current,
                                      bool force, bool draw) {
    const ContentRecord& record = tree_.GetContent(item);
    painter.save();
    const QFont font = settings_.CreateTextFont(0);
    painter.setFont(font);
    const QFont logical = settings_.LogicalTextFont();
    const bool fullHeight = tree_.GetLevel(item) == 0;
    const int top = current.top();
    QRect cell = Edges(current.left(), top, Right(current), Bottom(page));
    DrawCellForPrint(record, painter, settings_.resolution, &logical, page, cell, kCellMeasureFormat,
                     fullHeight, detailed_, force, settings_.useThumbnail);
    const int h = cell.height();
    // A tenth of the height is added as spacing and counts in the fit test: top 100 and height 200
    // give a bottom of 320. The 64-bit sum cannot overflow.
    int64_t bottom = int64_t{top} + h + h / 10;
    if (bottom < top || bottom > Bottom(page)) {
        if (!force) {
            painter.restore();
            return false;
        }
        bottom = Bottom(page);
    }
    if (draw && bottom > top) {
        QRect target = Edges(current.left(), top, Right(current), static_cast<int>(bottom));
        DrawCellForPrint(record, painter, settings_.resolution, &logical, page, target, kCellDrawFormat,
                         fullHeight, detailed_, force, settings_.useThumbnail);
    }
    painter.restore();
    // The top moves in the measuring pass too, or later contents would be measured from the wrong
    // place. A refusal above leaves it untouched, so the caller can retry with force.
    current.setTop(static_cast<int>(bottom));
    return true;
}

void ContentPrintLayout::PrintTitle(QPainter& painter, const QRect& rect, const AnoPrintSettings& settings,
                                    const QString& title, QFont& font) {
    QRect line = rect;
    line.setHeight(settings.GetTitleHeight());
    DrawTextFitted(painter, line, font, title, DT_CENTER | DT_NOPREFIX);
}

void ContentPrintLayout::DrawTextFitted(QPainter& painter, const QRect& rect, QFont& font,
                                        const QString& text, unsigned flags) {
    painter.save();
    const auto measure = [&] {
        painter.setFont(font);
        QRect measured = rect;
        DrawTextGuarded(painter, text, measured, flags | DT_CALCRECT);
        return measured.width();
    };
    // A font sized in points reports pixelSize() as -1, which ends the loop at once; only fonts
    // sized in pixels shrink.
    while (measure() > rect.width() && std::abs(font.pixelSize()) > 1) {
        font.setPixelSize(std::abs(font.pixelSize()) - 1);
    }
    // The last measure() call left the final font size set on the painter.
    QRect target = rect;
    DrawTextGuarded(painter, text, target, flags);
    painter.restore();
}

}  // namespace kv
