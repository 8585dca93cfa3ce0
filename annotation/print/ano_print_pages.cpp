/*
 * Spreads the comments of the chosen root groups over printed pages and draws those pages.
 * Paginate walks through all pages in measuring mode, noting where each page starts in pages_ and
 * where each box ends in boxPlan_. DrawPrintPage restores the cursor (finished_, group_, start_)
 * from that plan and paints one page. Both passes share LayoutBands, LayoutPageBoxes and
 * DrawCommentBox, so a change to the geometry reaches both. After new contents, settings or page
 * geometry the plan must be made again before drawing.
 */
#include "annotation/print/ano_print_pages.h"

#include "annotation/contents/aphoto_tree.h"
#include "annotation/document/content_area.h"
#include "annotation/print/ano_print_settings.h"
#include "annotation/print/content_print_layout.h"
#include "base/geometry.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "ui/content_qfont.h"
#include "ui/draw_helpers.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

// Takes exclusive right and bottom edges. QRect built from two points counts the second as inside,
// hence the minus one: Edges(0, 0, 10, 5) is 10 wide and 5 high.
QRect Edges(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Exclusive right edge; QRect::right() would give one less.
int Right(const QRect& r) {
    return r.left() + r.width();
}

int Bottom(const QRect& r) {
    return r.top() + r.height();
}

// Multiplies before dividing, in 64 bits, so small ratios are not lost: Scale(200, 50, 400) is 25.
// An empty source gives 0 instead of a division by zero.
int Scale(int64_t value, int64_t num, int64_t den) {
    return den == 0 ? 0 : static_cast<int>(value * num / den);
}

// `rect` (in a source of `sourceSize`) laid into `target` the way the source is.
AreaRect MapRect(const AreaRect& rect, const QRect& sourceRect, const QRect& target) {
    // Offsets are taken from the source's own origin, which matters when it is a cut-out. With a
    // source 400 wide at 0 and a target 200 wide at 10, a left edge of 50 lands at 10 + 25 = 35.
    const int sw = sourceRect.width(), sh = sourceRect.height();
    AreaRect out;
    out.left = target.left() + Scale(target.width(), int64_t{rect.left} - sourceRect.left(), sw);
    out.right = target.left() + Scale(target.width(), int64_t{rect.right} - sourceRect.left(), sw);
    out.top = target.top() + Scale(target.height(), int64_t{rect.top} - sourceRect.top(), sh);
    out.bottom = target.top() + Scale(target.height(), int64_t{rect.bottom} - sourceRect.top(), sh);
    return out;
}

// Measures a text (left and top of `rect` kept).
QRect Measure(QPainter& painter, const QFont& font, const QString& text, const QRect& rect, unsigned flags) {
    // The font stays set on the painter, so callers save and restore around this.
    painter.setFont(font);
    QRect measured = rect;
    DrawTextGuarded(painter, text, measured, flags | DT_CALCRECT);
    return measured;
}

// DT_NOPREFIX keeps "&" in the text as a plain character instead of an underline mark.
constexpr unsigned kSingleLine = DT_SINGLELINE | DT_NOPREFIX;
constexpr unsigned kWrapped = DT_WORDBREAK | DT_NOPREFIX;

}  // namespace

QColor AreaKeyColor(int index) {
    static const QColor colours[6] = {QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
                                      QColor(0, 255, 255), QColor(255, 0, 255), QColor(255, 255, 0)};
    // The second remainder handles negative indexes, whose first remainder is negative in C++: -1
    // gives 5, the last colour, and 7 gives 1.
    return colours[((index % 6) + 6) % 6];
}

AnoPrintPages::AnoPrintPages(AnoPrintSettings& settings)
    : settings_(settings), clock_([] { return QDate::currentDate(); }) {}

// The tree and the source image are kept as pointers and must outlive their use here. The page
// plan is not touched, so Paginate has to run afterwards.
void AnoPrintPages::SetContents(const CAPhotoTree* tree, const QString& title, const CRawImage* source,
                                bool detailed) {
    tree_ = tree;
    title_ = title;
    source_ = source;
    detailed_ = detailed;
}

int AnoPrintPages::Columns() const {
    return AnoPrintSettings::ClampColumns(settings_.columnCount);
}

// At least 1, even before the first pagination, so "1/1" can be printed for a page without
// comments.
int AnoPrintPages::PageCount() const {
    return std::max<int>(1, static_cast<int>(pages_.size()));
}

int AnoPrintPages::RootCount() const {
    return tree_ ? tree_->GetRootCount() : 0;
}

// Counts entries of the print list, not roots of the tree. Without a tree it is 0, which is what
// lets DrawCommentBox dereference tree_ after checking this.
int AnoPrintPages::Remaining() const {
    return tree_ ? static_cast<int>(settings_.printList.size()) - finished_ : 0;
}

// A root of 0 means there is none; the result is then a default area.
ContentArea AnoPrintPages::RootArea(int group) const {
    const int root = tree_ ? tree_->GetRootAt(group) : 0;
    return root != 0 ? tree_->GetContent(root).Area() : ContentArea();
}

// With `newMargins` false, the page size and margins of an earlier call stay in force.
int AnoPrintPages::SetupPrinting(const PrintPageGeometry& geometry, bool newMargins, const QFont& paneFont) {
    if (newMargins) {
        pageSize_ = geometry.pageSize;
        // The margin is the printer's offset plus 10/96 inch: at 600 dpi that adds 600 * 10 / 96 =
        // 62 dots.
        margins_ = QSize(geometry.offset.x() + geometry.dpiX * 10 / 96,
                         geometry.offset.y() + geometry.dpiY * 10 / 96);
    }
    // Set before Paginate, which measures text at this resolution. The lower limit of 1 keeps it
    // positive.
    settings_.resolution = std::max(1, geometry.dpiY);
    settings_.SetTitleFont(ContentFontFromQFont(paneFont));
    const int count = Paginate();
    settings_.pageCount = count;
    return count;
}

// Takes the date and header from the top and the page number and footer from the bottom; the body
// is what remains between them.
AnoPrintPages::Bands AnoPrintPages::LayoutBands(QPainter& painter, const QRect& page) const {
    Bands bands;
    const QRect inner = Edges(page.left() + margins_.width(), page.top() + margins_.height(),
                              Right(page) - margins_.width(), Bottom(page) - margins_.height());
    painter.save();
    int top = inner.top();
    int bottom = Bottom(inner);
    int dateWidth = 0;
    if (settings_.date) {
        const QString text = locale_.toString(clock_(), QLocale::ShortFormat);
        bands.date = Measure(painter, settings_.CreatePrintFont(18), text, inner, kSingleLine);
        dateWidth = bands.date.width();
        top = Bottom(bands.date);
    }
    if (!settings_.header.isEmpty()) {
        // The date's width is taken off both sides, not just the left, so the centred header
        // cannot run into the date. With 1000 inside and a date of 200, the header wraps at 600.
        const QRect room =
            Edges(inner.left() + dateWidth, inner.top(), Right(inner) - dateWidth, Bottom(inner));
        const QRect measured =
            Measure(painter, settings_.CreatePrintFont(20), settings_.header, room, kWrapped);
        bands.header = QRect(inner.left() + (inner.width() - measured.width()) / 2, inner.top(),
                             measured.width(), measured.height());
        top = Bottom(bands.header);
    }
    if (settings_.pageNumber) {
        // Measured for its height alone; the band spans the full width, so longer numbers such as
        // "12/34" fit too.
        const QRect measured =
            Measure(painter, settings_.CreatePrintFont(12), QStringLiteral("0/0"), inner, kSingleLine);
        bands.pageNumber =
            Edges(inner.left(), Bottom(inner) - measured.height(), Right(inner), Bottom(inner));
        bottom = bands.pageNumber.top();
    }
    if (!settings_.footer.isEmpty()) {
        const QRect measured =
            Measure(painter, settings_.CreatePrintFont(20), settings_.footer, inner, kWrapped);
        // `bottom` is already the top of the page number when there is one, so the footer stacks
        // above it.
        bands.footer = Edges(inner.left(), bottom - measured.height(), Right(inner), bottom);
        bottom = bands.footer.top();
    }
    painter.restore();
    // When the bands together are taller than the page, the body gets height 0 instead of a
    // negative one.
    bands.body = Edges(inner.left(), top, Right(inner), std::max(top, bottom));
    return bands;
}

// Fonts and flags must match those in LayoutBands, or the text will not fit the bands measured
// there.
void AnoPrintPages::DrawBands(QPainter& painter, const Bands& bands) const {
    painter.save();
    painter.setPen(Qt::black);
    QRect r;
    if (settings_.date) {
        painter.setFont(settings_.CreatePrintFont(18));
        // Drawn through a copy because DrawTextGuarded can change the rectangle it is given.
        r = bands.date;
        DrawTextGuarded(painter, locale_.toString(clock_(), QLocale::ShortFormat), r, kSingleLine);
    }
    if (!settings_.header.isEmpty()) {
        painter.setFont(settings_.CreatePrintFont(20));
        r = bands.header;
        DrawTextGuarded(painter, settings_.header, r, kWrapped | DT_CENTER);
    }
    if (settings_.pageNumber) {
        painter.setFont(settings_.CreatePrintFont(12));
        r = bands.pageNumber;
        DrawTextGuarded(painter, QStringLiteral("%1/%2").arg(currentPage_).arg(PageCount()), r,
                        kSingleLine | DT_CENTER);
    }
    if (!settings_.footer.isEmpty()) {
        painter.setFont(settings_.CreatePrintFont(20));
        r = bands.footer;
        DrawTextGuarded(painter, settings_.footer, r, kWrapped);
    }
    painter.restore();
}

QRect AnoPrintPages::BodyRect(QPainter& painter, const QRect& page) {
    return LayoutBands(painter, page).body;
}

// Landscape splits the body into left and right halves with boxes stacked in each; portrait splits
// it into upper and lower halves with boxes side by side. Boxes come in reading order, first half
// first.
std::vector<QRect> AnoPrintPages::LayoutPageBoxes(const QRect& body, int page) const {
    const int n = Columns();
    const int l = body.left(), t = body.top(), r = Right(body), b = Bottom(body);
    QRect halves[2];
    if (Landscape()) {
        const int mid = l + body.width() / 2;
        halves[0] = Edges(l, t, mid, b);
        halves[1] = Edges(mid, t, r, b);
    } else {
        const int mid = t + body.height() / 2;
        halves[0] = Edges(l, t, r, mid);
        halves[1] = Edges(l, mid, r, b);
    }
    const auto split = [&](const QRect& half, std::vector<QRect>& out) {
        for (int i = 0; i < n; ++i) {
            if (Landscape()) {
                const int64_t h = half.height();
                // Computing each edge from i leaves no gap and loses no remainder: 100 dots in
                // three boxes break at 33, 66 and 100.
                out.push_back(Edges(half.left(), half.top() + static_cast<int>(h * i / n), Right(half),
                                    half.top() + static_cast<int>(h * (i + 1) / n)));
            } else {
                const int64_t w = half.width();
                out.push_back(Edges(half.left() + static_cast<int>(w * i / n), half.top(),
                                    half.left() + static_cast<int>(w * (i + 1) / n), Bottom(half)));
            }
        }
    };
    std::vector<QRect> boxes;
    // On page 1 the first half stays whole for the image and title. With two columns, page 1 has
    // three boxes, box 0 being the image, and later pages have four.
    if (page == 1) {
        boxes.push_back(halves[0]);
    } else {
        split(halves[0], boxes);
    }
    split(halves[1], boxes);
    return boxes;
}

int AnoPrintPages::Paginate() {
    settings_.columnCount = Columns();
    pages_.clear();
    boxPlan_.clear();
    const int keptPage = currentPage_;
    if (!tree_ || settings_.printList.empty()) {
        // Without contents there is still one page, so the image and title can be printed.
        // boxPlan_ stays empty, and nothing remains for the comment boxes.
        pages_.push_back(PageStart{0, settings_.printList.empty() ? 0 : settings_.printList.front(), 0});
        settings_.pageCount = 1;
        return 1;
    }
    // Measuring needs only the printer's resolution: any painter of that resolution measures alike.
    QImage scratch(1, 1, QImage::Format_RGB32);
    // Converts dots per inch to dots per metre, an inch being 0.0254 m: 600 dpi becomes 23622.
    scratch.setDotsPerMeterX(settings_.resolution * 10000 / 254);
    scratch.setDotsPerMeterY(settings_.resolution * 10000 / 254);
    QPainter painter(&scratch);
    // The plan holds for pages of this size; DrawPrintPage must be given a page as large.
    const QRect body = LayoutBands(painter, QRect(QPoint(0, 0), pageSize_)).body;
    finished_ = 0;
    group_ = settings_.printList.front();
    start_ = 0;
    for (int page = 1; Remaining() > 0; ++page) {
        // Saved before the boxes below move the cursor on, so that this page can later be drawn by
        // itself.
        pages_.push_back(PageStart{finished_, group_, start_});
        drawingPage_ = page;
        const std::vector<QRect> boxes = LayoutPageBoxes(body, page);
        // Box 0 of page 1 belongs to the image. Once the list is used up, the remaining boxes
        // return early and add nothing to boxPlan_.
        for (int box = page == 1 ? 1 : 0; box < static_cast<int>(boxes.size()); ++box) {
            DrawCommentBox(painter, box, boxes[static_cast<size_t>(box)], true);
        }
    }
    currentPage_ = keptPage;
    settings_.pageCount = PageCount();
    return PageCount();
}

// Draws the page in currentPage_. Its start comes from the plan, so pages can be drawn in any
// order or repeatedly, provided Paginate has run with the same settings.
void AnoPrintPages::DrawPrintPage(QPainter& painter, const QRect& page) {
    settings_.columnCount = Columns();
    const Bands bands = LayoutBands(painter, page);
    DrawBands(painter, bands);
    const std::vector<QRect> boxes = LayoutPageBoxes(bands.body, currentPage_);
    if (currentPage_ >= 1 && currentPage_ <= static_cast<int>(pages_.size())) {
        const PageStart& s = pages_[static_cast<size_t>(currentPage_ - 1)];
        finished_ = s.finished;
        group_ = s.group;
        start_ = s.start;
    } else {
        // A page the plan does not know: no contents on it.
        finished_ = static_cast<int>(settings_.printList.size());
        group_ = 0;
        start_ = 0;
    }
    // DrawCommentBox needs the page number to find its entries in boxPlan_.
    drawingPage_ = currentPage_;
    painter.save();
    if (currentPage_ == 1) {
        DrawFirstPageImage(painter, boxes.front());
    }
    for (int box = currentPage_ == 1 ? 1 : 0; box < static_cast<int>(boxes.size()); ++box) {
        DrawCommentBox(painter, box, boxes[static_cast<size_t>(box)], false);
    }
    painter.restore();
}

// Fills one box and moves the cursor on. Measuring paints nothing and appends the box's last item
// to boxPlan_; drawing reads that entry back. The text rectangle must be the same in both modes,
// or the drawn text will not match the plan.
void AnoPrintPages::DrawCommentBox(QPainter& painter, int box, const QRect& rect, bool measure) {
    if (Remaining() <= 0) {
        return;
    }
    const int res = settings_.resolution;
    QRect text;
    // A group's picture appears at its start and when extracted images are wanted; otherwise a
    // colour key ties the text to its area. At 600 dpi the key is 100 dots wide and the text
    // starts at 162.
    if (start_ > 0 || !settings_.extractedImage) {
        if (!measure && group_ < RootCount()) {
            const int side = res / 6;
            painter.fillRect(QRect(rect.left(), rect.top(), side, side), AreaKeyColor(group_));
        }
        text = Edges(rect.left() + res * 26 / 96, rect.top(), Right(rect), Bottom(rect));
    } else {
        // The upper half is set aside even while measuring, since the text gets just the lower
        // half.
        const int mid = rect.top() + rect.height() / 2;
        if (!measure) {
            DrawContentPicture(painter, group_, Edges(rect.left(), rect.top(), Right(rect), mid));
        }
        text = Edges(rect.left(), mid, Right(rect), Bottom(rect));
    }
    ContentPrintLayout layout(*tree_, settings_, detailed_);
    int next = 0;
    if (measure) {
        int last = 0;
        next = layout.MeasureRootGroupPage(painter, group_, start_, last, text);
        boxPlan_.push_back(last);
    } else {
        const int n = Columns();
        // Page 1 has n comment boxes and later pages 2n. With n = 2, page 1 uses entries 0 and 1
        // (boxes 1 and 2), page 2 starts at 2 + 0 and page 3 at (6 - 3) * 2 = 6.
        const int index = drawingPage_ == 1 ? box - 1 : box + (2 * drawingPage_ - 3) * n;
        if (index < 0 || index >= static_cast<int>(boxPlan_.size())) {
            return;
        }
        next = layout.DrawRootGroupPage(painter, group_, start_, boxPlan_[static_cast<size_t>(index)], text);
    }
    // 0 means the group is done, and the next one in the print list starts in the following box.
    // Any other value is where this group continues.
    if (next == 0) {
        ++finished_;
        group_ = Remaining() > 0 ? settings_.printList[static_cast<size_t>(finished_)] : 0;
        start_ = 0;
    } else {
        start_ = next;
    }
}

void AnoPrintPages::DrawFirstPageImage(QPainter& painter, const QRect& box) {
    const int inset = settings_.resolution * 10 / 96;
    // Three quarters of the height go to the image and the rest to the title: a box 800 high
    // splits at 600.
    const int split = box.top() + box.height() * 3 / 4;
    const QRect image =
        Edges(box.left(), box.top(), Right(box), split).adjusted(inset, inset, -inset, -inset);
    const QRect title =
        Edges(box.left(), split, Right(box), Bottom(box)).adjusted(inset, inset, -inset, -inset);
    DrawImageWithAreas(painter, image);
    painter.save();
    painter.setPen(Qt::black);
    ContentPrintLayout::PrintTitle(painter, title, settings_, title_, settings_.titleFont);
    painter.restore();
}

void AnoPrintPages::DrawImageWithAreas(QPainter& painter, const QRect& box) {
    if (!source_ || !source_->IsValid() || box.isEmpty()) {
        return;
    }
    const QRect sourceRect(0, 0, source_->Width(), source_->Height());
    std::unique_ptr<CDibBitmap> dib = source_->CreateDibSection();
    if (!dib) {
        // Too large for one bitmap: scale it to the box first.
        const QRect fit = StretchRectToFit(box, sourceRect, 1);
        CRawImage scaled;
        if (!scaled.Create(kStoreHeap, fit.width(), fit.height(), source_->Type(), 1)) {
            return;
        }
        // The scaled copy keeps the source's pixel type and already has the proportions of the
        // final drawing.
        source_->ScaleBilinearInto(scaled);
        dib = scaled.CreateDibSection();
        if (!dib) {
            return;
        }
    }
    // Areas are stored in source pixels, so they are mapped from the full source size to the
    // rectangle really drawn. This holds for the scaled copy as well.
    const QRect drawn = DrawBitmapFitted(painter, *dib, box);
    if (!settings_.contentArea) {
        return;
    }
    for (const int32_t index : settings_.printList) {
        // The print list may name groups the tree does not have; they get no outline.
        if (index >= RootCount()) {
            continue;
        }
        ContentArea area = RootArea(index);
        // Changes a local copy; the area in the tree keeps its source coordinates.
        area.SetRect(MapRect(area.Rect(), sourceRect, drawn));
        DrawAreaOutline(painter, area, index);
    }
}

// Leaves a twentieth of the box free on each side, so a box 400 wide draws within 360. The
// returned rectangle is where the bitmap landed, which callers need for placing outlines.
QRect AnoPrintPages::DrawBitmapFitted(QPainter& painter, const CDibBitmap& bitmap, const QRect& box) const {
    const int dx = box.width() / 20, dy = box.height() / 20;
    const QRect inner = box.adjusted(dx, dy, -dx, -dy);
    const QRect fitted = StretchRectToFit(inner, QRect(0, 0, bitmap.Width(), bitmap.Height()), 1);
    if (!bitmap.DrawWhole(painter, fitted)) {
        painter.drawImage(fitted, bitmap.ToQImage());
    }
    return fitted;
}

void AnoPrintPages::DrawAreaOutline(QPainter& painter, const ContentArea& area, int index) const {
    painter.save();
    // Outlines may reach beyond the image; the clip holds them to the page and keeps any clip
    // already set.
    painter.setClipRect(QRect(QPoint(0, 0), pageSize_), Qt::IntersectClip);
    area.Draw(painter, AreaKeyColor(index), settings_.resolution);
    painter.restore();
}

void AnoPrintPages::DrawContentPicture(QPainter& painter, int group, const QRect& box) {
    const ContentArea area = RootArea(group);
    if (area.Rect().IsEmpty() || !source_ || !source_->IsValid() || box.isEmpty()) {
        return;
    }
    const AreaRect& r = area.Rect();
    ImageRect part;
    // An area may stick out of the image, and just the overlap can be cut. In a source 1000 wide,
    // an area from 900 to 1100 gives a part from 900 to 1000.
    part.left = std::max(0, r.left);
    part.top = std::max(0, r.top);
    part.right = std::min(source_->Width(), r.right);
    part.bottom = std::min(source_->Height(), r.bottom);
    QRect partRect(part.left, part.top, part.right - part.left, part.bottom - part.top);
    std::unique_ptr<CDibBitmap> dib;
    CRawImage cut;
    if (part.right > part.left && part.bottom > part.top && cut.CreateFromRect(*source_, part)) {
        dib = cut.CreateDibSection();
    }
    if (!dib) {
        // When the part cannot be cut out, the whole image is shown. partRect has to follow,
        // because the outline below is mapped from it.
        partRect = QRect(0, 0, source_->Width(), source_->Height());
        dib = source_->CreateDibSection();
        if (!dib) {
            return;
        }
    } else if (area.Shape() != kShapeRectangle && area.Shape() != kShapeNone) {
        // Everything outside the shape is white.
        const QRect whole(0, 0, dib->Width(), dib->Height());
        // The shape keeps its full size, in coordinates of the cut-out: an area starting at -20 is
        // cut from 0, so the target starts at -20. Using the clipped size would squeeze the shape.
        AreaRect target{r.left - part.left, r.top - part.top, r.right - part.left, r.bottom - part.top};
        QRegion region;
        auto masked = std::make_unique<CDibBitmap>();
        // If any of these steps fails, the unmasked rectangle is drawn instead.
        if (area.CreateRegion(target, region) && masked->Create(whole.width(), whole.height(), 24) &&
            dib->StretchInto(*masked, whole, whole, &region)) {
            dib = std::move(masked);
        }
    }
    const QRect drawn = DrawBitmapFitted(painter, *dib, box);
    if (settings_.contentArea) {
        ContentArea outline = area;
        // The unclipped area is mapped through the part that was drawn, so the outline lines up
        // with the picture even where the area leaves the image.
        outline.SetRect(MapRect(r, partRect, drawn));
        DrawAreaOutline(painter, outline, group);
    }
}

}  // namespace kv
