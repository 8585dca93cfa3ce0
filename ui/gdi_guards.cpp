/*
 * Changes a painter's pen, brush, font or clip in the constructor and undoes it in the destructor,
 * so each guard must end before its painter does. Pen, brush and font guards put the saved value
 * back, while the clip guards switch clipping off and do not bring back an earlier clip.
 */
#include "ui/gdi_guards.h"

#include <QPaintEngine>
#include <QPainter>

CDCObjectSelector::CDCObjectSelector(QPainter& painter, const QPen& pen)
    : painter_(&painter), oldPen_(painter.pen()) {
    painter.setPen(pen);
}

CDCObjectSelector::CDCObjectSelector(QPainter& painter, const QBrush& brush)
    : painter_(&painter), oldBrush_(painter.brush()) {
    painter.setBrush(brush);
}

CDCObjectSelector::~CDCObjectSelector() {
    // Each constructor fills one of the two optionals, so just the object that was replaced is put
    // back.
    if (oldPen_) {
        painter_->setPen(*oldPen_);
    }
    if (oldBrush_) {
        painter_->setBrush(*oldBrush_);
    }
}

namespace {
bool IsRecording(QPainter& painter) {
    // A painter that is not active has no paint engine and counts as not recording.
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Picture;
}
}  // namespace

CSafeObjectSelector::CSafeObjectSelector(QPainter& painter, const QPen& pen) {
    // While recording, `selector_` stays empty, so nothing is selected and nothing is restored at
    // the end.
    if (!IsRecording(painter)) {
        selector_.emplace(painter, pen);
    }
}

CSafeObjectSelector::CSafeObjectSelector(QPainter& painter, const QBrush& brush) {
    if (!IsRecording(painter)) {
        selector_.emplace(painter, brush);
    }
}

CSafeObjectSelector::~CSafeObjectSelector() = default;

CDCFontSelector::CDCFontSelector(QPainter& painter, const QFont& font)
    : painter_(&painter), oldFont_(painter.font()) {
    painter.setFont(font);
}

CDCFontSelector::~CDCFontSelector() {
    painter_->setFont(oldFont_);
}

CDCClipSelector::CDCClipSelector(QPainter& painter, const QRegion* region, Qt::ClipOperation mode) {
    // `painter_` is set along with the clip; left null, it tells the destructor to leave the
    // painter's clipping alone.
    if (region) {
        painter.setClipRegion(*region, mode);
        painter_ = &painter;
    }
}

CDCClipSelector::CDCClipSelector(QPainter& painter, const QRect& rect, Qt::ClipOperation mode)
    : painter_(&painter) {
    painter.setClipRect(rect, mode);
}

CDCClipSelector::~CDCClipSelector() {
    if (painter_) {
        painter_->setClipping(false);
    }
}

CScaledClipRegion::CScaledClipRegion(QPainter& painter, const QRegion* logical, Qt::ClipOperation mode) {
    if (!logical || logical->isEmpty()) {
        return;
    }
    device_ = painter.deviceTransform().map(*logical);
    // The clip is given in device units: select it with the logical-to-device mapping switched off.
    const QTransform world = painter.worldTransform();
    // Both parts of the mapping are noted before they are switched off and put back right after
    // the clip is set, so the caller goes on drawing in logical units.
    const bool view = painter.viewTransformEnabled();
    painter.setViewTransformEnabled(false);
    painter.setWorldTransform(QTransform());
    painter.setClipRegion(device_, mode);
    painter.setWorldTransform(world);
    painter.setViewTransformEnabled(view);
    painter_ = &painter;
}

CScaledClipRegion::~CScaledClipRegion() {
    if (painter_) {
        painter_->setClipping(false);
    }
}
