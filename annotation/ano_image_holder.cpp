/*
 * Keeps a borrowed bitmap and a list of areas, and has an image control draw the areas as outlines
 * over the bitmap. Calls from the owner change the list and go through ShowMarks() to the control;
 * a mark dragged by the user comes back through OnCtrlNotify(), replaces the list and is announced
 * with ImageNotify.
 */
#include "annotation/ano_image_holder.h"

#include "image/dib_bitmap.h"
#include "ui/image_ctrl.h"
#include "ui/quad.h"

namespace kv {
namespace {

QRect ToQRect(const AreaRect& r) {
    return RectLTRB(r.left, r.top, r.right, r.bottom);
}

// The hand tool, 263, and other ids not listed fall to the rectangle.
AreaShape ShapeOfTool(int tool) {
    switch (tool) {
        case 259:
            return kShapeRoundRect;
        case 260:
            return kShapeEllipse;
        case 261:
            return kShapeFreehand;
        default:
            return kShapeRectangle;
    }
}

}  // namespace

AnoImageHolder::AnoImageHolder(QWidget* parent) : QWidget(parent) {
    ctrl_ = new CImageCtrl;
    ctrl_->Create(false, rect(), this, kImageCtrlId);
    ctrl_->SetZoomMode(false, false);
    ctrl_->EnableMousePositionNotify(true);
    connect(ctrl_, &CImageCtrl::Notify, this, &AnoImageHolder::OnCtrlNotify);
    setMinimumHeight(kMinHeight);
}

void AnoImageHolder::resizeEvent(QResizeEvent*) {
    ctrl_->setGeometry(rect());
}

void AnoImageHolder::AttachOwner() {
    dib_ = nullptr;
    areas_.clear();
    zoomed_ = false;
    ctrl_->SetImage(nullptr, false, true);
}

void AnoImageHolder::SetImage(CDibBitmap* dib, bool resetZoom) {
    // An invalid bitmap counts as none, so HasImage() is false for it. The pointer is kept, so the
    // caller must keep the bitmap alive until another is set.
    dib_ = dib != nullptr && dib->IsValid() ? dib : nullptr;
    ctrl_->SetImage(dib_, false, true);
    if (resetZoom)
        ResetZoom();
    ShowMarks();
}

void AnoImageHolder::ShowArea(const ContentArea& area) {
    areas_.clear();
    // An empty area leaves the list empty, and GetArea() then returns a default ContentArea.
    if (!area.Rect().IsEmpty())
        areas_.push_back(area);
    ShowMarks();
}

void AnoImageHolder::ShowAreas(const std::vector<ContentArea>& areas) {
    areas_ = areas;
    ShowMarks();
}

void AnoImageHolder::SetZoomArea(const ContentArea& area) {
    ShowArea(area);
    zoomed_ = !area.Rect().IsEmpty();
}

void AnoImageHolder::ResetZoom() {
    zoomed_ = false;
    ctrl_->SetZoomMode(false, false);
}

void AnoImageHolder::Rotate(int degrees) {
    if (dib_ != nullptr)
        ctrl_->Rotate(degrees);
}

void AnoImageHolder::SetTool(int commandId) {
    tool_ = commandId;
    ctrl_->SetCursorMode(commandId == 263 ? ICM_HAND : commandId == 261 ? ICM_FREEHAND : ICM_MARK);
}

void AnoImageHolder::EnableMouseNotify(bool on) {
    mouseNotify_ = on;
}

void AnoImageHolder::ShowMarks() {
    // The areas stay in the list without an image; SetImage() calls here again and outlines them
    // once a bitmap arrives.
    if (dib_ == nullptr)
        return;
    std::vector<CQuad> quads;
    for (const ContentArea& a : areas_) quads.emplace_back(ToQRect(a.Rect()));
    ctrl_->SetMarks(quads, true);
}

void AnoImageHolder::OnCtrlNotify(ImageCtrlNotify* notify) {
    switch (notify->code) {
        case ICN_MARKCHANGING:
            emit ImageNotify(ICN_MARKCHANGING, QPoint());
            break;
        case ICN_MARKDONE: {
            // For this code the data is a quad, while the mouse codes below carry a point. Just
            // the bounding rectangle is kept, with the tool's shape beside it.
            const QRect r = static_cast<const CQuad*>(notify->data)->GetBoundingRect();
            // The finished mark replaces the former areas, so a drag without width or height
            // leaves none.
            areas_.clear();
            if (!readOnly_ && r.width() > 0 && r.height() > 0)
                areas_.emplace_back(AreaRect{r.left(), r.top(), RectRight(r), RectBottom(r)},
                                    ShapeOfTool(tool_));
            ShowMarks();
            // Sent after the list is updated, so a receiver can read the new area with GetArea().
            emit ImageNotify(ICN_MARKDONE, QPoint());
            break;
        }
        // Entering is reported as a move, so a receiver gets the first position without handling a
        // further code.
        case ICN_MOUSEENTER:
        case ICN_MOUSEMOVE:
            if (mouseNotify_)
                emit ImageNotify(ICN_MOUSEMOVE, *static_cast<const QPoint*>(notify->data));
            break;
        case ICN_MOUSELEAVE:
            if (mouseNotify_)
                emit ImageNotify(ICN_MOUSELEAVE, QPoint());
            break;
        default:
            break;
    }
}

}  // namespace kv
