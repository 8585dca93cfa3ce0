/*
 * Shows a bitmap fitted to the widget or at a fixed zoom with scrolling, and lets the user mark,
 * pan, zoom and drop. Marks and drag anchors are held in image pixels, scroll positions in zoomed
 * pixels, and GetImageRect links both to the client area. A press sets a drag flag, moves act on
 * it and the release clears it, while the owner is told through Notify. Painting builds a kept
 * frame from the source rectangle, and a timer animates the current mark's outline over it. Cursor
 * position, keys and timers come from a replaceable environment object.
 */
#include "ui/image_ctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "base/geometry.h"
#include "image/dib_bitmap.h"
#include "ui/data_source.h"
#include "ui/tool_cursors.h"
#include "ui/window_helpers.h"

namespace kv {

namespace {

// The ids double as positions in the environment's timer array, id 1 being slot 0, so another
// timer needs changes there as well. Periods are in milliseconds.
constexpr int kAntsTimer = 1;
constexpr int kKeyTimer = 2;
constexpr int kAntsPeriod = 300;
constexpr int kKeyPeriod = 150;

bool IsZoomTool(int mode) {
    return mode == ICM_ZOOMIN || mode == ICM_ZOOMDOUBLE || mode == ICM_ZOOMOUT || mode == ICM_ZOOMHALVE;
}

QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255));
}

// The plain drawing of a bitmap: rows are read where they are stored (bottom-up) and turned over
// by the painter, so no copy of the pixels is made per painting. Depths a QImage cannot view
// directly go through the bitmap's own drawing.
bool DrawStoredRows(QPainter& p, const CDibBitmap& dib, const QRect& src, const QRect& dst) {
    QImage::Format format = QImage::Format_Invalid;
    switch (dib.GetBitsPerPixel()) {
        case 32:
            format = QImage::Format_RGB32;
            break;
        case 24:
            format = QImage::Format_BGR888;
            break;
        case 16:
            format = QImage::Format_RGB555;
            break;
        case 8:
            format = QImage::Format_Indexed8;
            break;
        case 1:
            format = QImage::Format_Mono;
            break;
        default:
            return dib.Draw(p, src, dst);
    }
    // The view borrows the bitmap's pixels and must not outlive `dib`. The stride is passed
    // because stored rows may be longer than their pixels.
    QImage view(dib.GetBits(), dib.Width(), dib.Height(), qsizetype(dib.GetStride()), format);
    if (view.isNull())
        return false;
    if (dib.IsPaletted()) {
        QList<QRgb> table;
        for (const RgbQuad& q : dib.ColorTable()) table.append(qRgb(q.red, q.green, q.blue));
        view.setColorTable(table);
    }
    // Rows are stored last first, so the source band is measured from the other end: in a bitmap
    // 100 high, source rows 10 to 39 have their bottom at 40 and start at stored row 60.
    const QRect stored(src.left(), dib.Height() - RectBottom(src), src.width(), src.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Together with the scaling this maps y to 2 * top + height - y, which mirrors the target onto
    // itself: with top 50 and height 20, y 50 goes to 70 and 70 to 50.
    p.translate(0, 2 * dst.top() + dst.height());
    p.scale(1, -1);
    p.drawImage(dst, view, stored);
    p.restore();
    return true;
}

}  // namespace

// ---- environment ----

CImageCtrlEnv::CImageCtrlEnv(CImageCtrl& ctrl) : ctrl_(ctrl) {
    // Slot i reports as id i + 1, which StartTimer and KillTimer undo with `id - 1`. The
    // connections end with the timers, so a replaced environment stops calling the control.
    for (int i = 0; i < 2; ++i)
        QObject::connect(&timers_[i], &QTimer::timeout, &ctrl, [this, i] { ctrl_.OnTimer(i + 1); });
}

QPoint CImageCtrlEnv::CursorPos() const {
    return QCursor::pos();
}

bool CImageCtrlEnv::IsKeyDown(int key) const {
    // Asks for the present key state, not the one at the last event, because the key timer polls
    // while no event arrives.
    const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
    switch (key) {
        case VK_SHIFT:
            return m & Qt::ShiftModifier;
        case VK_CONTROL:
            return m & Qt::ControlModifier;
        case VK_MENU:
            return m & Qt::AltModifier;
        default:
            return false;
    }
}

QWidget* CImageCtrlEnv::WindowAt(QPoint screenPos) const {
    return QApplication::widgetAt(screenPos);
}

void CImageCtrlEnv::StartTimer(int id, int ms) {
    if (id == kAntsTimer || id == kKeyTimer)
        timers_[id - 1].start(ms);
}

void CImageCtrlEnv::KillTimer(int id) {
    if (id == kAntsTimer || id == kKeyTimer)
        timers_[id - 1].stop();
}

bool CImageCtrlEnv::IsTimerRunning(int id) const {
    return (id == kAntsTimer || id == kKeyTimer) && timers_[id - 1].isActive();
}

// ---- life ----

CImageCtrl::CImageCtrl(QWidget* parent) : QWidget(parent), env_(std::make_unique<CImageCtrlEnv>(*this)) {
    // Painting covers the whole widget from the kept frame, so Qt need not erase it first.
    // Tracking delivers moves without a pressed button, which the hover cursor depends on.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_->hide();
    vbar_->hide();
    // actionTriggered fires before the bar's value changes, with the requested place already in
    // sliderPosition. A setValue from code does not fire it, so Scroll can update the bars without
    // being called again.
    connect(hbar_, &QScrollBar::actionTriggered, this,
            [this](int) { ScrollHorz(SB_THUMBPOSITION, hbar_->sliderPosition(), true); });
    connect(vbar_, &QScrollBar::actionTriggered, this,
            [this](int) { ScrollVert(SB_THUMBPOSITION, vbar_->sliderPosition(), true); });
}

CImageCtrl::~CImageCtrl() {
    if (ownsImage_)
        delete image_;
}

bool CImageCtrl::Create(bool border, const QRect& rect, QWidget* parent, int id) {
    owner_ = parent;
    setParent(parent);
    SetControlId(this, id);
    setGeometry(rect);
    Q_UNUSED(border);  // both owners create the control without a frame
    setAcceptDrops(true);
    show();
    return true;
}

void CImageCtrl::SetEnvironment(std::unique_ptr<CImageCtrlEnv> env) {
    // The running timers are noted before the old environment is destroyed along with them, then
    // started in the new one, so a swap does not stop the animation or the key polling. `env` must
    // not be null.
    const bool ants = env_->IsTimerRunning(kAntsTimer);
    const bool keys = env_->IsTimerRunning(kKeyTimer);
    env_ = std::move(env);
    if (ants)
        env_->StartTimer(kAntsTimer, kAntsPeriod);
    if (keys)
        env_->StartTimer(kKeyTimer, kKeyPeriod);
}

void CImageCtrl::Send(int code, const void* data) {
    if (!owner_)
        return;
    // The notification sits on the stack and `data` often points to a local of the caller, so
    // receivers must copy what they need before they return.
    ImageCtrlNotify n{this, GetControlId(this), code, data};
    emit Notify(&n);
}

bool CImageCtrl::HasImage() const {
    return image_ && image_->IsValid();
}

// Marks the kept frame as stale and schedules a paint. A bare update() would copy the old frame
// again, so changes of zoom, position, image or background have to come through here.
void CImageCtrl::Invalidate() {
    fullPaint_ = true;
    update();
}

// ---- image and zoom ----

void CImageCtrl::SetImage(CDibBitmap* image, bool owns, bool redraw) {
    // Setting the same pointer again keeps the object and just takes the new ownership flag;
    // deleting it here would leave `image_` dangling.
    if (ownsImage_ && image_ != image)
        delete image_;
    image_ = image;
    ownsImage_ = owns;
    UpdateScrollBars();
    if (redraw) {
        Invalidate();
        repaint();
    }
    UpdateSourceRect();
}

void CImageCtrl::SetBackgroundColor(uint32_t colorRef) {
    background_ = colorRef;
    Invalidate();
}

void CImageCtrl::SetZoomMode(bool fixed, bool systemScrollBars) {
    if (fixed == fixedZoom_)
        return;
    fixedZoom_ = fixed;
    systemBars_ = systemScrollBars;
    UpdateScrollBars();
    Invalidate();
}

// Zoom is counted in hundredths of a percent: 10000 draws one screen pixel per image pixel, 5000
// half size. Fit mode works its zoom out on request and leaves `zoom_` untouched.
int64_t CImageCtrl::GetZoom() const {
    return fixedZoom_ ? zoom_ : GetFitZoom();
}

int64_t CImageCtrl::GetFitZoom() const {
    if (!HasImage())
        return 10000;
    return GetFitZoomForRect(QRect(0, 0, image_->Width(), image_->Height()));
}

// The zoom at which `r` fits on both axes, the tighter one deciding: a client of 800 x 600 and a
// rectangle of 1600 x 600 give 5000 and 10000, so 5000. The result is at least 1.
int64_t CImageCtrl::GetFitZoomForRect(const QRect& r) const {
    if (!HasImage())
        return 10000;
    const QRect client = GetClientRect();
    int64_t cw = client.width(), ch = client.height();
    // The space of the bars needed at the present zoom is added back: a horizontal bar costs
    // height, a vertical one width.
    if (fixedZoom_ && systemBars_) {
        const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (NeedsScroll(true))
            ch += extent;
        if (NeedsScroll(false))
            cw += extent;
    }
    if (r.width() <= 0 || r.height() <= 0)
        return 1;
    const int32_t zx = int32_t(cw * 10000 / r.width());
    const int32_t zy = int32_t(ch * 10000 / r.height());
    return std::max<int32_t>(1, std::min(zx, zy));
}

// Rounds down: 1001 pixels at 5000 give 500. The product needs 64 bits, as 50000 pixels at zoom
// 50000 already pass the 32-bit range.
QSize CImageCtrl::ZoomedSize() const {
    if (!HasImage())
        return {};
    return QSize(int(int64_t(image_->Width()) * zoom_ / 10000),
                 int(int64_t(image_->Height()) * zoom_ / 10000));
}

bool CImageCtrl::NeedsScroll(bool horizontal) const {
    if (!fixedZoom_ || !HasImage())
        return false;
    const QSize z = ZoomedSize();
    const QRect c = GetClientRect();
    return horizontal ? z.width() > c.width() : z.height() > c.height();
}

void CImageCtrl::SetZoom(int64_t zoom, bool keepCentre) {
    if (keepCentre) {
        const QRect c = GetClientRect();
        // The centre is read as an image point under the old zoom; once ZoomAtPoint has changed
        // it, the same client position names another point.
        const QPoint centre = ClientToImage(QPoint(c.width() / 2, c.height() / 2));
        ZoomAtPoint(int(zoom), centre.x(), centre.y());
    } else {
        zoom_ = zoom;
        UpdateScrollBars();
        Invalidate();
    }
    UpdateSourceRect();
}

void CImageCtrl::ZoomAtPoint(int zoom, int x, int y) {
    if (uint32_t(zoom) < uint32_t(minZoom))
        zoom = minZoom;
    if (uint32_t(zoom) > uint32_t(maxZoom))
        zoom = maxZoom;
    // The zoom and its scroll ranges must be in place before the point is converted, as
    // ImageToClient uses both. The point is then moved to the middle: position 100, point at 500
    // and a client 600 wide give 100 + 500 - 300 = 300. Scroll limits this, so near a border the
    // point ends off centre.
    zoom_ = zoom;
    UpdateScrollBars();
    const QPoint p = ImageToClient(QPoint(x, y));
    const QRect c = GetClientRect();
    ScrollHorz(SB_THUMBPOSITION, posX_ + p.x() - c.width() / 2, false);
    ScrollVert(SB_THUMBPOSITION, posY_ + p.y() - c.height() / 2, false);
    Invalidate();
    UpdateSourceRect();
}

// ---- scrolling ----

QRect CImageCtrl::GetClientRect() const {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // isHidden is the bar's own flag, whereas isVisible is also false while a parent is not shown,
    // so the client size is right before the control appears.
    const int w = width() - (vbar_->isHidden() ? 0 : extent);
    const int h = height() - (hbar_->isHidden() ? 0 : extent);
    return QRect(0, 0, std::max(0, w), std::max(0, h));
}

void CImageCtrl::LayoutBars() {
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const bool v = !vbar_->isHidden(), h = !hbar_->isHidden();
    vbar_->setGeometry(width() - extent, 0, extent, height() - (h ? extent : 0));
    hbar_->setGeometry(0, height() - extent, width() - (v ? extent : 0), extent);
}

void CImageCtrl::UpdateScrollBars() {
    if (!fixedZoom_ || !HasImage()) {
        hbar_->hide();
        vbar_->hide();
        // Fit mode gives up the scroll position, so a return to fixed zoom starts at the top left.
        posX_ = posY_ = 0;
        minX_ = maxX_ = minY_ = maxY_ = 0;
        return;
    }
    const QSize z = ZoomedSize();
    // The vertical bar first: showing it narrows the client area the horizontal one is judged by.
    auto axis = [&](QScrollBar* bar, int zoomed, bool horizontal, int& minPos, int& maxPos, int& pos) {
        const QRect c0 = GetClientRect();
        if (zoomed > (horizontal ? c0.width() : c0.height())) {
            // Without system bars the bar stays hidden, but the range is still worked out, because
            // panning and auto scrolling use it. 1000 zoomed pixels in a client of 600 allow
            // positions 0 to 400.
            bar->setVisible(systemBars_);
            LayoutBars();
            const QRect c = GetClientRect();
            const int client = horizontal ? c.width() : c.height();
            SetScrollRangePage(bar, 0, zoomed, false, client);
            minPos = 0;
            maxPos = systemBars_ ? bar->maximum() : std::max(0, zoomed - client);
        } else {
            bar->hide();
            LayoutBars();
            minPos = maxPos = 0;
        }
        // A position beyond the new range is pulled back, for instance from 900 to 400 after
        // zooming out.
        pos = std::min(std::max(pos, minPos), maxPos);
        if (systemBars_)
            bar->setValue(pos);
    };
    axis(vbar_, z.height(), false, minY_, maxY_, posY_);
    axis(hbar_, z.width(), true, minX_, maxX_, posX_);
}

void CImageCtrl::ScrollHorz(int request, int thumbPos, bool redraw) {
    Scroll(true, request, thumbPos, redraw);
}

void CImageCtrl::ScrollVert(int request, int thumbPos, bool redraw) {
    Scroll(false, request, thumbPos, redraw);
}

// Bars, panning, click zooming and auto scrolling all end here. An axis that fits the client is
// left alone, and a request that leads to the same position, such as line down at the bottom,
// neither repaints nor notifies.
void CImageCtrl::Scroll(bool horizontal, int request, int thumbPos, bool redraw) {
    if (!NeedsScroll(horizontal))
        return;
    const QRect c = GetClientRect();
    const int client = horizontal ? c.width() : c.height();
    int& pos = horizontal ? posX_ : posY_;
    const int lo = horizontal ? minX_ : minY_;
    const int hi = horizontal ? maxX_ : maxY_;
    int next = pos;
    switch (request) {
        case SB_LINEUP:
            next = pos - lineStep_;
            break;
        case SB_LINEDOWN:
            next = pos + lineStep_;
            break;
        case SB_PAGEUP:
            next = pos - client;
            break;
        case SB_PAGEDOWN:
            next = pos + client;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            next = thumbPos;
            break;
        case SB_TOP:
            next = lo;
            break;
        case SB_BOTTOM:
            next = hi;
            break;
        default:
            break;
    }
    next = std::clamp(next, lo, std::max(lo, hi));
    if (next == pos) {
        UpdateSourceRect();
        return;
    }
    pos = next;
    if (systemBars_)
        (horizontal ? hbar_ : vbar_)->setValue(pos);
    if (redraw)
        Invalidate();
    UpdateSourceRect();
    Send(horizontal ? ICN_HSCROLLED : ICN_VSCROLLED);
}

// ---- coordinates ----

QRect CImageCtrl::GetImageRect() const {
    if (!HasImage())
        return {};
    const QRect c = GetClientRect();
    const QRect whole(0, 0, image_->Width(), image_->Height());
    if (!fixedZoom_)
        return StretchRectToFit(c, whole, 1);
    const QSize z = ZoomedSize();
    // Each axis is centred while it fits and scrolled once it does not: 400 zoomed pixels in a
    // client of 600 start at 100, while 1000 pixels at position 150 start at -150.
    const int x = z.width() <= c.width() ? (c.width() - z.width()) / 2 : -posX_;
    const int y = z.height() <= c.height() ? (c.height() - z.height()) / 2 : -posY_;
    return QRect(x, y, z.width(), z.height());
}

QRect CImageCtrl::GetVisibleImageRect() const {
    return GetImageRect().intersected(GetClientRect());
}

// Both axes use the ratio of image width to drawn width, which relies on the drawing keeping the
// image's proportions. An image 1000 wide drawn 500 wide from x 20 turns client x 120 into 100 *
// 1000 / 500 = 200.
QRect CImageCtrl::ClientRectToImage(const QRect& r, bool clamp, bool* ok) const {
    const QRect ir = GetImageRect();
    if (!HasImage() || ir.width() <= 0) {
        if (ok)
            *ok = false;
        return {};
    }
    const int64_t w = image_->Width(), h = image_->Height(), iw = ir.width();
    auto map = [&](int v, int origin) { return int((int64_t(v) - origin) * w / iw); };
    int l = map(r.left(), ir.left()), t = map(r.top(), ir.top());
    int rr = map(RectRight(r), ir.left()), b = map(RectBottom(r), ir.top());
    // Left and top are held at 0 or more, right and bottom at the image size or less. A rectangle
    // wholly outside comes out inverted, which `ok` reports as false.
    if (clamp) {
        l = std::max(l, 0);
        t = std::max(t, 0);
        rr = std::min<int64_t>(rr, w);
        b = std::min<int64_t>(b, h);
    }
    if (ok)
        *ok = rr >= l && b >= t;
    return RectLTRB(l, t, rr, b);
}

// Maps the pixel as a 1 x 1 rectangle and takes its corner. The result is at least 0 but may lie
// at or past the right or bottom of the image, so a caller that needs a real pixel must ask for
// `inside`.
QPoint CImageCtrl::ClientToImage(QPoint p, bool* inside) const {
    if (!HasImage()) {
        if (inside)
            *inside = false;
        return QPoint(-1, -1);
    }
    const QRect r = ClientRectToImage(QRect(p, QSize(1, 1)), true);
    if (inside) {
        // Judged before clamping: a point left of or above the image truncates or clamps to 0.
        const QRect ir = GetImageRect();
        *inside = p.x() >= ir.left() && p.y() >= ir.top() && r.left() < image_->Width() &&
                  r.top() < image_->Height();
    }
    return r.topLeft();
}

// Truncates like ClientRectToImage, so a round trip can lose pixels: with 1000 image pixels drawn
// on 300, image x 5 goes to offset 1, which goes back to 3.
QRect CImageCtrl::ImageToClientRect(const QRect& r) const {
    if (!HasImage())
        return {};
    const QRect ir = GetImageRect();
    const int64_t w = image_->Width(), h = image_->Height();
    auto mx = [&](int v) { return int(int64_t(v) * ir.width() / w) + ir.left(); };
    auto my = [&](int v) { return int(int64_t(v) * ir.height() / h) + ir.top(); };
    return RectLTRB(mx(r.left()), my(r.top()), mx(RectRight(r)), my(RectBottom(r)));
}

QPoint CImageCtrl::ImageToClient(QPoint p) const {
    return ImageToClientRect(QRect(p, QSize(1, 1))).topLeft();
}

CQuad CImageCtrl::QuadToClient(const CQuad& q) const {
    CQuad out;
    for (auto c : {CQuad::TopLeft, CQuad::TopRight, CQuad::BottomLeft, CQuad::BottomRight})
        out[c] = ImageToClient(q[c]);
    return out;
}

// Painting and refitting read `srcRect_` as it stands, so it has to be refreshed after the zoom,
// the position or the client area changes.
void CImageCtrl::UpdateSourceRect() {
    srcRect_ = ClientRectToImage(GetVisibleImageRect(), true);
}

// ---- window events ----

void CImageCtrl::resizeEvent(QResizeEvent*) {
    if (width() < 5 || height() < 5)
        return;
    LayoutBars();
    if (refitOnResize && !srcRect_.isEmpty()) {
        // Refitting keeps the visible part of the image, not the zoom: the old source rectangle is
        // fitted into the new area and its corner becomes the position, so left 300 at zoom 20000
        // gives 600.
        zoom_ = GetFitZoomForRect(srcRect_);
        posX_ = int(int64_t(srcRect_.left()) * zoom_ / 10000);
        posY_ = int(int64_t(srcRect_.top()) * zoom_ / 10000);
        if (systemBars_) {
            hbar_->setValue(posX_);
            vbar_->setValue(posY_);
        }
    } else {
        UpdateSourceRect();
        UpdateScrollBars();
        UpdateSourceRect();
    }
    Invalidate();
}

void CImageCtrl::showEvent(QShowEvent*) {
    // This timer also drives the mouse-leave check in OnTimer, so both rest while the control is
    // hidden.
    if (!env_->IsTimerRunning(kAntsTimer))
        env_->StartTimer(kAntsTimer, kAntsPeriod);
}

void CImageCtrl::hideEvent(QHideEvent*) {
    env_->KillTimer(kAntsTimer);
}

void CImageCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // The owners show their menus on the right-button notification; the parent must not see it.
    event->accept();
}

// ---- painting ----

bool CImageCtrl::DrawImage(QPainter& p, const QRect& dst) {
    // The choice follows the direction of scaling: enlarging uses enlargeQuality, except that
    // panning takes the plain drawing, and shrinking uses shrinkQuality. Value 1 is bicubic, 2
    // bilinear and the rest plain, with bicubic as the fallback when the plain drawing fails.
    int quality = 0;
    if (srcRect_.width() < dst.width())
        quality = panning_ ? 0 : enlargeQuality;
    else if (srcRect_.width() > dst.width())
        quality = shrinkQuality;
    bool ok = false;
    if (quality == 1)
        ok = image_->DrawScaledBicubic(p, srcRect_, dst);
    else if (quality == 2)
        ok = image_->DrawScaledBilinear(p, srcRect_, dst);
    else
        ok = DrawStoredRows(p, *image_, srcRect_, dst) || image_->DrawScaledBicubic(p, srcRect_, dst);
    return ok;
}

void CImageCtrl::PaintImage(QPainter& p) {
    Send(ICN_PREPAINT);
    const QRect client = GetClientRect();
    QRegion fill(client);
    if (HasImage()) {
        const QRect dst = GetVisibleImageRect();
        if (!dst.isEmpty() && !srcRect_.isEmpty() && !DrawImage(p, dst))
            return;  // a failed drawing leaves the background unfilled
        // Cuts the picture out of the area to fill, so the background does not cover what was just
        // drawn.
        fill -= dst;
    }
    p.save();
    p.setClipRegion(fill);
    p.fillRect(client, FromColorRef(background_));
    p.restore();
}

// Each phase shifts the dashes by one pixel: on an edge of 20 pixels phase 0 marks 0-3, 8-11 and
// 16-19, phase 3 marks 3-6, 11-14 and 19.
void CImageCtrl::DrawAnts(QPainter& p, const CQuad& q, int phase) const {
    // Dashes of 4 pixels every 8, from `a + phase`, the end point itself left out.
    auto dashed = [&](QPoint a, QPoint b) {
        const int dx = b.x() - a.x(), dy = b.y() - a.y();
        const int n = std::max(std::abs(dx), std::abs(dy));
        QPolygon pts;
        for (int i = phase; i < n; i += 8)
            for (int k = i; k < std::min(i + 4, n); ++k)
                pts.append(QPoint(a.x() + dx * k / n, a.y() + dy * k / n));
        if (!pts.isEmpty())
            p.drawPoints(pts);
    };
    const QRect bound = q.GetBoundingRect();
    dashed(q.TL(), q.TR());
    // The callers draw in an inverting mode, where a pixel drawn twice gets its old colour back. A
    // mark one pixel high has both horizontal edges on one row, so the second is left out; the
    // width test below does the same for the vertical edges.
    if (bound.height() > 1)
        dashed(q.BL() - QPoint(0, 1), q.BR() - QPoint(0, 1));
    dashed(q.TL(), q.BL());
    if (bound.width() >= 2)
        dashed(q.TR() - QPoint(1, 0), q.BR() - QPoint(1, 0));
}

void CImageCtrl::paintEvent(QPaintEvent*) {
    const bool haveMarks = isVisible() && HasImage();
    // The current mark's outline alone moves with the ants; everything else is kept in the frame.
    const bool antsOverlay = haveMarks && !drawCallback_ && current_ >= 0 && current_ < int(marks_.size());
    // Rebuilt after Invalidate or a size change; an animation tick alone finds the frame current
    // and just copies it.
    if (fullPaint_ || frame_.size() != size()) {
        frame_ = QImage(size(), QImage::Format_RGB32);
        frame_.fill(FromColorRef(background_));
        QPainter fp(&frame_);
        PaintImage(fp);
        if (haveMarks) {
            // With a black pen this mode inverts the pixels below, so the outline shows on light
            // and dark parts alike.
            fp.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            fp.setPen(QPen(Qt::black, 1));
            for (int i = 0; i < int(marks_.size()); ++i) {
                const CQuad cq = QuadToClient(marks_[i]);
                // A callback that returns true has dealt with the mark; otherwise the standard
                // outline follows.
                if (drawCallback_ && drawCallback_(&fp, i, &cq, uint16_t(antsPhase_), drawContext_))
                    continue;
                if (!(antsOverlay && i == current_) && !marks_[i].IsEmpty())
                    DrawAnts(fp, cq, antsPhase_);
            }
        }
        fullPaint_ = false;
    }
    QPainter p(this);
    p.drawImage(0, 0, frame_);
    // Drawn on the widget and not into the frame, so the next tick starts from the bare picture
    // and need not erase the former phase.
    if (antsOverlay && !marks_[current_].IsEmpty()) {
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(QPen(Qt::black, 1));
        DrawAnts(p, QuadToClient(marks_[current_]), antsPhase_);
    }
}

void CImageCtrl::RedrawMarks() {
    Invalidate();
}

// ---- rotation ----

int CImageCtrl::Rotate(int degrees) {
    if (!HasImage())
        return 0;
    // Taken before the image turns, since the marks rotate within the old bounds, while
    // ReplaceMark clamps them to the new ones: 800 x 600 is 600 x 800 after a quarter turn.
    const QRect bounds(0, 0, image_->Width(), image_->Height());
    if (!image_->Rotate(degrees))
        return 0;
    for (int i = 0; i < int(marks_.size()); ++i) {
        if (marks_[i].IsEmpty())
            continue;
        CQuad q = marks_[i];
        q.Rotate(bounds, degrees);
        ReplaceMark(i, q, false);
    }
    UpdateSourceRect();
    UpdateScrollBars();
    Send(ICN_ROTATED);
    Invalidate();
    // Taken again because UpdateScrollBars may have moved the position since the first time.
    UpdateSourceRect();
    return 1;
}

// ---- marks ----

CQuad CImageCtrl::GetCurrentMark() const {
    if (current_ < 0 || current_ >= int(marks_.size()))
        return CQuad();
    return marks_[current_];
}

// Adds the part of the quad that lies inside the image and makes it current. If nothing is left
// after clamping, the list and the current index stay as they were.
int CImageCtrl::AddMark(const CQuad& quad) {
    if (!HasImage())
        return 0;
    CQuad q = quad;
    q.ClampToRect(QRect(0, 0, image_->Width(), image_->Height()));
    if (q.IsEmpty())
        return 0;
    marks_.push_back(q);
    current_ = int(marks_.size()) - 1;
    return 1;
}

// Replaces the whole list. When `quad` is empty after clamping, or there is no image, the control
// ends up without marks.
void CImageCtrl::SetCurrentMark(const CQuad& quad) {
    marks_.clear();
    current_ = -1;
    AddMark(quad);
    Invalidate();
}

int CImageCtrl::SetSelection(const CQuad& quad, bool redraw) {
    return SetMarks({quad}, redraw);
}

int CImageCtrl::SetMarks(const std::vector<CQuad>& quads, bool redraw) {
    if (!HasImage())
        return 0;
    // An unchanged list returns without a repaint, except that a single mark with `redraw` set is
    // put in and drawn again.
    if (quads.size() == marks_.size() && std::equal(quads.begin(), quads.end(), marks_.begin()) &&
        (!redraw || quads.size() != 1))
        return 1;
    marks_.clear();
    current_ = -1;
    int result = 1;
    for (const CQuad& q : quads) {
        // The first quad that cannot be added ends the loop; those added before it stay, though
        // the result is 0.
        if (!AddMark(q)) {
            result = 0;
            break;
        }
    }
    if (redraw)
        RedrawMarks();
    return result;
}

void CImageCtrl::SelectAll() {
    if (!HasImage())
        return;
    SetCurrentMark(CQuad(QRect(0, 0, image_->Width(), image_->Height())));
}

int CImageCtrl::ReplaceMark(int index, const CQuad& quad, bool redraw) {
    if (!HasImage() || index < 0 || index >= int(marks_.size()))
        return 0;
    if (!redraw && marks_[index] == quad)
        return 1;
    CQuad q = quad;
    q.ClampToRect(QRect(0, 0, image_->Width(), image_->Height()));
    if (q.IsEmpty())
        return 0;
    marks_[index] = q;
    current_ = index;
    if (redraw)
        RedrawMarks();
    return 1;
}

void CImageCtrl::SetDrawCallback(MarkDrawCallback callback, int64_t context) {
    drawCallback_ = callback;
    drawContext_ = context;
    Invalidate();
}

// Tests in client coordinates and in list order, so the earlier of two overlapping marks wins.
// When -1 is returned `code` is untouched, which is why callers set it to 0 first.
int CImageCtrl::HitTestMarks(QPoint p, int* code) const {
    for (int i = 0; i < int(marks_.size()); ++i) {
        if (marks_[i].IsEmpty())
            continue;
        const CQuad cq = QuadToClient(marks_[i]);
        if (marksHaveHandles) {
            const int c = cq.HitTest(p.x(), p.y());
            if (c != QHC_NONE) {
                if (code)
                    *code = c;
                return i;
            }
        } else {
            const CQuad::Edges e = cq.EdgesAt(p.x(), p.y());
            const bool in = e.left <= p.x() && p.x() < e.right && e.top <= p.y() && p.y() < e.bottom;
            if (code)
                *code = in && marksMovable ? QHC_INSIDE : QHC_NONE;
            return i;
        }
    }
    return -1;
}

// ---- modes and cursors ----

void CImageCtrl::SetCursorMode(int mode) {
    cursorMode_ = mode;
    if (mode > 7)
        return;
    // The zoom key changes the cursor without a mouse move, so the zoom tools have to poll it.
    if (IsZoomTool(mode))
        env_->StartTimer(kKeyTimer, kKeyPeriod);
    else
        env_->KillTimer(kKeyTimer);
}

void CImageCtrl::SetToolCursors(int first, int second, int third) {
    toolCursors_[0] = first;
    toolCursors_[1] = second;
    toolCursors_[2] = third;
}

void CImageCtrl::SetCursorShape(const QCursor& cursor, int code) {
    setCursor(cursor);
    Send(code);
}

bool CImageCtrl::SetToolCursor(int id, int code) {
    if (id == -1)
        return false;
    SetCursorShape(ToolCursor(id), code);
    return true;
}

// Returns 1 when it chose a cursor, 0 when the control is not visible, the mouse is outside it or
// the mode is unknown here. The position comes from the environment and not from an event, so the
// key timer can call this too.
int CImageCtrl::UpdateCursor() {
    if (!isVisible())
        return 0;
    const QPoint p = mapFromGlobal(env_->CursorPos());
    if (!GetClientRect().contains(p)) {
        if (rect().contains(p)) {
            SetCursorShape(Qt::ArrowCursor, ICN_CURSOR_ARROW);
            return 1;
        }
        return 0;
    }
    const bool overImage = GetVisibleImageRect().contains(p);
    const QCursor cross = toolCursors_[0] != -1 ? ToolCursor(toolCursors_[0]) : QCursor(Qt::CrossCursor);
    switch (cursorMode_) {
        case ICM_NONE:
        case ICM_HAND:
        case ICM_FREEHAND:
            if (!(overImage && SetToolCursor(toolCursors_[0], ICN_CURSOR_TOOL)))
                SetCursorShape(Qt::ArrowCursor, ICN_CURSOR_ARROW);
            return 1;
        case ICM_ZOOMIN:
        case ICM_ZOOMDOUBLE:
        case ICM_ZOOMOUT:
        case ICM_ZOOMHALVE: {
            if (!overImage) {
                SetCursorShape(Qt::ArrowCursor, ICN_CURSOR_ARROW);
                return 1;
            }
            const bool key = KeyDown(zoomKey);
            if (!CanZoom(key))
                SetToolCursor(toolCursors_[2], ICN_CURSOR_NOZOOM);
            else if (key)
                SetToolCursor(toolCursors_[1], ICN_CURSOR_ZOOMALT);
            else
                SetToolCursor(toolCursors_[0], ICN_CURSOR_TOOL);
            return 1;
        }
        case ICM_MARK: {
            int code = 0;
            if (HitTestMarks(p, &code) < 0) {
                if (overImage)
                    SetCursorShape(cross, ICN_CURSOR_NEWMARK);
                else
                    SetCursorShape(Qt::ArrowCursor, ICN_CURSOR_ARROW);
                return 1;
            }
            switch (code) {
                case QHC_TOPLEFT:
                case QHC_BOTTOMRIGHT:
                    SetCursorShape(Qt::SizeFDiagCursor, ICN_CURSOR_SIZE);
                    break;
                case QHC_TOPRIGHT:
                case QHC_BOTTOMLEFT:
                    SetCursorShape(Qt::SizeBDiagCursor, ICN_CURSOR_SIZE);
                    break;
                case QHC_TOPEDGE:
                case QHC_BOTTOMEDGE:
                    SetCursorShape(Qt::SizeVerCursor, ICN_CURSOR_SIZE);
                    break;
                case QHC_LEFTEDGE:
                case QHC_RIGHTEDGE:
                    SetCursorShape(Qt::SizeHorCursor, ICN_CURSOR_SIZE);
                    break;
                case QHC_INSIDE: {
                    const CQuad m = GetCurrentMark();
                    // A mark as large as the image has no room to move, as a drag pushes it back
                    // inside, so it gets the cross.
                    if (m.GetWidth() == image_->Width() && m.GetHeight() == image_->Height())
                        SetCursorShape(cross, ICN_CURSOR_SIZE);
                    else
                        SetCursorShape(Qt::SizeAllCursor, ICN_CURSOR_MOVE);
                    break;
                }
                default:
                    SetCursorShape(cross, ICN_CURSOR_SIZE);
                    break;
            }
            return 1;
        }
        default:
            return 0;
    }
}

void CImageCtrl::OnTimer(int id) {
    if (id == kAntsTimer) {
        if (!GetCurrentMark().IsEmpty() && isVisible() && HasImage()) {
            // Eight phases match the dash period of 8 pixels, so the step from 7 to 0 continues
            // the pattern without a jump.
            antsPhase_ = (antsPhase_ + 1) & 7;
            // Only the current mark's outline changes: repaint it over the kept frame.
            if (!drawCallback_)
                update();
        }
        // Leaving is found by polling, and another window lying over the control counts as leaving
        // too. mouseMoveEvent sets the flag again, so the next move is reported as an enter.
        if (mouseInside_) {
            const QPoint screen = env_->CursorPos();
            if (env_->WindowAt(screen) != this || !GetClientRect().contains(mapFromGlobal(screen))) {
                mouseInside_ = false;
                Send(ICN_MOUSELEAVE);
            }
        }
    } else if (id == kKeyTimer) {
        const bool key = KeyDown(zoomKey);
        // Acts on a change of the key, so holding it down does not set the cursor and notify on
        // each tick.
        if (key != lastZoomKey_) {
            lastZoomKey_ = key;
            UpdateCursor();
        }
    }
}

// ---- zoom tools ----

bool CImageCtrl::CanZoom(bool k) const {
    // `k` reverses the tool. The stepping tools need some room left, as ZoomStep cuts the last
    // step at the limit; doubling and halving need the full step: with a maxZoom of 80000, 50000
    // cannot double.
    const int64_t z = zoom_;
    switch (cursorMode_) {
        case ICM_ZOOMIN:
            return k ? z > minZoom : z < maxZoom;
        case ICM_ZOOMOUT:
            return k ? z < maxZoom : z > minZoom;
        case ICM_ZOOMDOUBLE:
            return k ? z / 2 >= minZoom : z * 2 <= maxZoom;
        case ICM_ZOOMHALVE:
            return k ? z * 2 <= maxZoom : z / 2 >= minZoom;
        default:
            return false;
    }
}

void CImageCtrl::ZoomStep(bool k) {
    // An owner that does the zooming itself gets the wish as a code, and `zoom_` stays as it is.
    if (!selfZoom) {
        Send(k ? ICN_ZOOMOUT : ICN_ZOOMIN);
        return;
    }
    if (!CanZoom(k))
        return;
    int64_t z = zoom_;
    const bool in5 = cursorMode_ == ICM_ZOOMOUT;
    switch (cursorMode_) {
        case ICM_ZOOMIN:
        case ICM_ZOOMOUT: {
            // ICM_ZOOMIN without the key and ICM_ZOOMOUT with it both enlarge.
            const bool zoomIn = (cursorMode_ == ICM_ZOOMIN) != k;
            if (zoomIn) {
                // At exactly 10000 the tools pick different steps. With steps of 25 from 100
                // percent and 10 below, ICM_ZOOMIN goes to 12500 or, with the key, 9000;
                // ICM_ZOOMOUT goes to 7500 or, with the key, 11000.
                const bool upper = in5 ? z > 10000 : z >= 10000;
                z += int64_t(upper ? zoomStepFrom100 : zoomStepBelow100) * 100;
            } else {
                const bool upper = in5 ? z >= 10000 : z > 10000;
                z -= int64_t(upper ? zoomStepFrom100 : zoomStepBelow100) * 100;
            }
            break;
        }
        case ICM_ZOOMDOUBLE:
            z = k ? z / 2 : z * 2;
            break;
        case ICM_ZOOMHALVE:
            z = k ? z * 2 : z / 2;
            break;
        default:
            break;
    }
    z = std::max<int64_t>(z, minZoom);
    z = std::min<int64_t>(z, maxZoom);
    zoom_ = z;
    UpdateScrollBars();
    Invalidate();
    UpdateSourceRect();
}

void CImageCtrl::OnZoomClick(QPoint p) {
    const bool k = KeyDown(zoomKey);
    if (!fixedZoom_) {
        if (!selfZoom)
            Send(k ? ICN_ZOOMOUT : ICN_ZOOMIN);
        return;
    }
    // The clicked image point is noted before the step so that it can be brought back under the
    // cursor: at position 100, with the click at x 200 and the point now at 260, the new position
    // is 160.
    const QPoint q = ClientToImage(p);
    if (!GetImageRect().contains(p) || !CanZoom(k))
        return;
    ZoomStep(k);
    const QPoint q2 = ImageToClient(q);
    ScrollHorz(SB_THUMBPOSITION, posX_ + q2.x() - p.x(), true);
    ScrollVert(SB_THUMBPOSITION, posY_ + q2.y() - p.y(), true);
    Send(ICN_ZOOMED);
}

// ---- mouse ----

void CImageCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        pressPoint_ = p;
        anchor_ = ClientToImage(p, &pressOnImage_);
        Send(ICN_RBUTTONDOWN);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // Read before ICN_BUTTONDOWN goes out, so a receiver that changes the mode does not alter what
    // this press does.
    const int mode = cursorMode_;
    pressPoint_ = p;
    anchor_ = ClientToImage(p, &pressOnImage_);
    lastDrag_ = anchor_;
    // Moving and resizing start from this copy on each move, so rounding does not add up during
    // the drag.
    dragStart_ = HitTestMarks(p, nullptr) >= 0 ? GetCurrentMark() : CQuad();
    Send(ICN_BUTTONDOWN);
    switch (mode) {
        case ICM_HAND:
            if (fixedZoom_) {
                panning_ = true;
                Send(ICN_PANSTART);
            }
            break;
        case ICM_ZOOMIN:
        case ICM_ZOOMDOUBLE:
        case ICM_ZOOMOUT:
        case ICM_ZOOMHALVE:
            OnZoomClick(p);
            break;
        case ICM_MARK: {
            // 0 makes ApplyDragToMark span a new rectangle from the anchor; a hit code makes it
            // resize the mark instead.
            dragHit_ = 0;
            int code = 0;
            if (HitTestMarks(p, &code) >= 0) {
                dragHit_ = code;
                (code == QHC_INSIDE ? moving_ : resizing_) = true;
            } else if (GetVisibleImageRect().contains(p)) {
                newMark_ = true;
            }
            break;
        }
        case ICM_FREEHAND:
            if (GetVisibleImageRect().contains(p)) {
                freehandDrag_ = true;
                freehand_.clear();
            }
            break;
        default:
            break;
    }
}

void CImageCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (mousePosNotify_) {
        const QPoint ip = ClientToImage(p);
        const bool first = !mouseInside_;
        mouseInside_ = true;
        Send(first ? ICN_MOUSEENTER : ICN_MOUSEMOVE, &ip);
    }
    if (!moving_ && !resizing_ && !newMark_ && !freehandDrag_ && !panning_) {
        UpdateCursor();
        return;
    }
    const QPoint q = ClientToImage(p);
    if (moving_) {
        if (q == lastDrag_)
            return;
        AutoScroll(p);
        CQuad cand = dragStart_;
        const QPoint d = q - anchor_;
        for (auto c : {CQuad::TopLeft, CQuad::TopRight, CQuad::BottomLeft, CQuad::BottomRight}) cand[c] += d;
        const QRect b = cand.GetBoundingRect();
        const int w = image_->Width(), h = image_->Height();
        // Shifts the mark back inside without cutting it, so it keeps its size: a left edge at -15
        // gives +15, a right edge at 1020 in an image 1000 wide gives -20.
        QPoint push((b.left() < 0 ? -b.left() : 0) + (RectRight(b) > w ? w - RectRight(b) : 0),
                    (b.top() < 0 ? -b.top() : 0) + (RectBottom(b) > h ? h - RectBottom(b) : 0));
        for (auto c : {CQuad::TopLeft, CQuad::TopRight, CQuad::BottomLeft, CQuad::BottomRight})
            cand[c] += push;
        if (!(cand == GetCurrentMark())) {
            SetCurrentMark(cand);
            lastDrag_ = q;
        }
        const CQuad m = GetCurrentMark();
        Send(ICN_MARKCHANGING, &m);
        RedrawMarks();
    } else if (resizing_) {
        if (q == lastDrag_)
            return;
        const bool changed = ApplyDragToMark(p);
        AutoScroll(p);
        if (changed) {
            const CQuad m = GetCurrentMark();
            Send(ICN_MARKCHANGING, &m);
        }
        RedrawMarks();
    } else if (newMark_ || freehandDrag_) {
        if (q == lastDrag_)
            return;
        bool changed = true;
        if (newMark_)
            changed = ApplyDragToMark(p);
        else
            TrackFreehand(p);
        lastDrag_ = q;
        AutoScroll(p);
        if (changed) {
            const CQuad m = GetCurrentMark();
            Send(ICN_MARKCHANGING, &m);
        }
        RedrawMarks();
    } else if (panning_) {
        // The anchor stays the image point that was pressed, so each move scrolls by the distance
        // still left: at zoom 20000, anchor 50 and cursor point 45 give 5 * 20000 / 10000 = 10
        // pixels.
        const int z = int(zoom_);
        ScrollHorz(SB_THUMBPOSITION, posX_ + z * (anchor_.x() - q.x()) / 10000, true);
        ScrollVert(SB_THUMBPOSITION, posY_ + z * (anchor_.y() - q.y()) / 10000, true);
    }
}

void CImageCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (moving_ || resizing_) {
        moving_ = resizing_ = false;
    } else if (newMark_ || freehandDrag_) {
        newMark_ = freehandDrag_ = false;
        RedrawMarks();
    } else if (panning_) {
        panning_ = false;
        // An enlarged picture was drawn plainly while panning, so it is painted once more at its
        // set quality. No mark changed, so ICN_MARKDONE is not sent.
        Invalidate();
        SetCursorShape(Qt::ArrowCursor, ICN_CURSOR_ARROW);
        Send(ICN_PANEND);
        return;
    } else {
        return;
    }
    const CQuad m = GetCurrentMark();
    Send(ICN_MARKDONE, &m);
}

void CImageCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends a double click in place of the second press. The right one is therefore handled as
    // a press, and a left one with a zoom tool zooms again, so quick clicks keep stepping.
    if (event->button() == Qt::RightButton) {
        mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    Send(ICN_DBLCLK);
    if (IsZoomTool(cursorMode_))
        OnZoomClick(event->position().toPoint());
}

// ---- drag geometry ----

namespace {

// Cuts the longer side to the shorter one for a new rectangle (code 0), a corner or an edge.
QRect ConstrainSquare(int l, int t, int r, int b, int code) {
    const int w = std::abs(r - l), h = std::abs(b - t);
    // Puts the moving side at `extent` from the fixed one, on the side where it already lies. From
    // 10,10 to 50,30 a new rectangle has its width cut from 40 to 20, so its right side ends at
    // 30.
    auto place = [](int& moving, int fixed, int extent) {
        moving = moving >= fixed ? fixed + extent : fixed - extent;
    };
    if (code == 0) {
        if (w > h)
            place(r, l, h);
        else
            place(b, t, w);
    } else if (code & QHC_CORNER) {
        if (w > h) {
            if (code & QHC_LEFT)
                place(l, r, h);
            else
                place(r, l, h);
        } else {
            if (code & QHC_TOP)
                place(t, b, w);
            else
                place(b, t, w);
        }
    } else if (code == QHC_TOPEDGE) {
        // An edge drag moves that edge alone, so its distance is set to the other side's length,
        // longer or shorter: a mark 80 wide whose top is dragged comes out 80 high.
        place(t, b, w);
    } else if (code == QHC_BOTTOMEDGE) {
        place(b, t, w);
    } else if (code == QHC_LEFTEDGE) {
        place(l, r, h);
    } else if (code == QHC_RIGHTEDGE) {
        place(r, l, h);
    }
    return RectLTRB(l, t, r, b);
}

// Orders the sides with right and bottom taken as exclusive, whereas QRect::normalized works on
// the inclusive corners and gives other results.
QRect Normalised(const QRect& r) {
    return RectLTRB(std::min(r.left(), RectRight(r)), std::min(r.top(), RectBottom(r)),
                    std::max(r.left(), RectRight(r)), std::max(r.top(), RectBottom(r)));
}

}  // namespace

QRect CImageCtrl::RectFromAnchor(QPoint q, bool square) const {
    QRect r = RectLTRB(anchor_.x(), anchor_.y(), q.x(), q.y());
    if (square)
        r = ConstrainSquare(anchor_.x(), anchor_.y(), q.x(), q.y(), 0);
    r = Normalised(r);
    int l = r.left(), t = r.top(), rr = RectRight(r), b = RectBottom(r);
    // A rectangle that is too narrow grows away from the anchor, which stays in place: with a
    // minimum of 8 and the anchor at 100, a cursor at 103 gives 100 to 108 and one at 97 gives 92
    // to 100.
    if (rr - l < minMarkWidth) {
        if (anchor_.x() < q.x())
            rr = l + minMarkWidth;
        else
            l = rr - minMarkWidth;
    }
    if (b - t < minMarkHeight) {
        if (anchor_.y() < q.y())
            b = t + minMarkHeight;
        else
            t = b - minMarkHeight;
    }
    return RectLTRB(l, t, rr, b);
}

// Moves the sides named in `dragHit_` and leaves the others as they were at the press. A side
// stops at the minimum size and does not cross its opposite: with the right side at 200 and a
// minimum of 8, a left side dragged to 250 stays at 192.
QRect CImageCtrl::ResizeRect(QPoint q, bool square) const {
    int l = dragStart_.TL().x(), t = dragStart_.TL().y(), r = dragStart_.BR().x(), b = dragStart_.BR().y();
    if (dragHit_ & QHC_LEFT)
        l = std::min(q.x(), r - minMarkWidth);
    if (dragHit_ & QHC_TOP)
        t = std::min(q.y(), b - minMarkHeight);
    if (dragHit_ & QHC_RIGHT)
        r = std::max(q.x(), l + minMarkWidth);
    if (dragHit_ & QHC_BOTTOM)
        b = std::max(q.y(), t + minMarkHeight);
    QRect rect = square ? ConstrainSquare(l, t, r, b, dragHit_) : RectLTRB(l, t, r, b);
    return Normalised(rect);
}

// Returns whether the mark differs from the one before, which decides if ICN_MARKCHANGING is sent.
// The list afterwards holds the new mark alone, or nothing when the clamped result is empty.
bool CImageCtrl::ApplyDragToMark(QPoint cursor) {
    if (!HasImage()) {
        const bool had = !GetCurrentMark().Equals(CQuad());
        marks_.clear();
        current_ = -1;
        return had;
    }
    const CQuad before = GetCurrentMark();
    const QPoint q = ClientToImage(cursor);
    // Read on each move, so the key can be pressed or released in the middle of a drag.
    const bool square = KeyDown(squareKey);
    const QRect r = dragHit_ ? ResizeRect(q, square) : RectFromAnchor(q, square);
    CQuad quad(r);
    quad.ClampToRect(QRect(0, 0, image_->Width(), image_->Height()));
    marks_.clear();
    current_ = -1;
    if (!quad.IsEmpty()) {
        marks_.push_back(quad);
        current_ = 0;
    }
    return !(GetCurrentMark() == before);
}

// Selects the bounding rectangle of the points passed since the press, not their shape. Each point
// is limited to the image first, so the mark needs no clamping.
void CImageCtrl::TrackFreehand(QPoint cursor) {
    if (!HasImage()) {
        marks_.clear();
        current_ = -1;
        return;
    }
    QPoint q = ClientToImage(cursor);
    q.setX(std::clamp(q.x(), 0, image_->Width()));
    q.setY(std::clamp(q.y(), 0, image_->Height()));
    if (freehand_.empty() || freehand_.back() != q)
        freehand_.push_back(q);
    int l = q.x(), t = q.y(), r = l, b = t;
    for (const QPoint& f : freehand_) {
        l = std::min(l, f.x());
        t = std::min(t, f.y());
        r = std::max(r, f.x());
        b = std::max(b, f.y());
    }
    marks_.assign(1, CQuad(RectLTRB(l, t, r, b)));
    current_ = 0;
}

// Runs on mouse moves and not on a timer, so the picture advances one line step per move and stops
// when the mouse rests.
void CImageCtrl::AutoScroll(QPoint p) {
    const QRect ir = GetImageRect();
    const QRect c = GetClientRect();
    if (!fixedZoom_ || (ir.width() <= c.width() && ir.height() <= c.height()))
        return;
    if (p.x() <= c.left())
        ScrollHorz(SB_LINEUP, 0, true);
    else if (p.x() >= RectRight(c))
        ScrollHorz(SB_LINEDOWN, 0, true);
    if (p.y() <= c.top())
        ScrollVert(SB_LINEUP, 0, true);
    else if (p.y() >= RectBottom(c))
        ScrollVert(SB_LINEDOWN, 0, true);
    UpdateSourceRect();
}

// ---- drag and drop ----

void CImageCtrl::AddDropFormat(unsigned format) {
    if (format != 0)
        dropFormats_.AddFormat(format);
}

// A format that is not accepted or a control with drops disabled answers none before the handler
// is asked; without a handler, accepted data is taken as a copy.
int CImageCtrl::DropEffect(const QMimeData* data, bool enter, int keyState, QPoint p) {
    if (!dropFormats_.HasAcceptedFormat(data) || !dropEnabled_)
        return DROPEFFECT_NONE;
    if (dropHandler_)
        return enter ? dropHandler_->OnDragEnter(data, keyState, p)
                     : dropHandler_->OnDragOver(data, keyState, p);
    return DROPEFFECT_COPY;
}

namespace {

// Packs buttons and modifiers into the number the drop handler gets: Ctrl with the left button is
// 8 + 1 = 9.
int KeyState(Qt::KeyboardModifiers m, Qt::MouseButtons b) {
    int s = 0;
    if (b & Qt::LeftButton)
        s |= 1;
    if (b & Qt::RightButton)
        s |= 2;
    if (m & Qt::ShiftModifier)
        s |= 4;
    if (m & Qt::ControlModifier)
        s |= 8;
    if (b & Qt::MiddleButton)
        s |= 16;
    if (m & Qt::AltModifier)
        s |= 32;
    return s;
}

}  // namespace

void CImageCtrl::dragEnterEvent(QDragEnterEvent* event) {
    const QPoint p = event->position().toPoint();
    AnswerDrop(event, DropEffect(event->mimeData(), true, KeyState(event->modifiers(), event->buttons()), p));
}

void CImageCtrl::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint p = event->position().toPoint();
    const int keys = KeyState(event->modifiers(), event->buttons());
    // The scroll call comes before the effect is asked for, so a handler that scrolls here answers
    // for the moved view.
    if (dropEnabled_ && dropFormats_.HasAcceptedFormat(event->mimeData()) && dropHandler_)
        dropHandler_->OnDragScroll(this, keys, p);
    AnswerDrop(event, DropEffect(event->mimeData(), false, keys, p));
}

void CImageCtrl::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!dropEnabled_ || !dropFormats_.HasAcceptedFormat(data)) {
        event->ignore();
        return;
    }
    const int effect = ToDropEffect(event->dropAction());
    // A handler refuses by returning 0, and then ICN_DROP is not sent.
    if (dropHandler_ && dropHandler_->OnDrop(data, effect, event->position().toPoint()) == 0) {
        event->ignore();
        return;
    }
    dropData_ = data;
    Send(ICN_DROP);
    dropData_ = nullptr;
    event->acceptProposedAction();
}

}  // namespace kv
