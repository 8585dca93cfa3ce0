#pragma once

// Scoped guards that put a pen, brush, font or clip region into a painter and give the previous
// state back at the end of their scope. A guard that changed nothing restores nothing.

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QRegion>
#include <optional>

class QPainter;

// Selects a pen or a brush; the previous one is selected back.
class CDCObjectSelector {
public:
    CDCObjectSelector(QPainter& painter, const QPen& pen);
    CDCObjectSelector(QPainter& painter, const QBrush& brush);
    ~CDCObjectSelector();
    CDCObjectSelector(const CDCObjectSelector&) = delete;
    CDCObjectSelector& operator=(const CDCObjectSelector&) = delete;

private:
    QPainter* painter_;
    std::optional<QPen> oldPen_;
    std::optional<QBrush> oldBrush_;
};

// Like CDCObjectSelector, but leaves a recording (metafile) painter alone.
class CSafeObjectSelector {
public:
    CSafeObjectSelector(QPainter& painter, const QPen& pen);
    CSafeObjectSelector(QPainter& painter, const QBrush& brush);
    ~CSafeObjectSelector();
    CSafeObjectSelector(const CSafeObjectSelector&) = delete;
    CSafeObjectSelector& operator=(const CSafeObjectSelector&) = delete;

private:
    std::optional<CDCObjectSelector> selector_;
};

class CDCFontSelector {
public:
    CDCFontSelector(QPainter& painter, const QFont& font);
    ~CDCFontSelector();
    CDCFontSelector(const CDCFontSelector&) = delete;
    CDCFontSelector& operator=(const CDCFontSelector&) = delete;

private:
    QPainter* painter_;
    QFont oldFont_;
};

// Selects a clip region (in the painter's logical coordinates) with a combine mode; at the end the
// painter is left without clipping. A null region does nothing.
class CDCClipSelector {
public:
    CDCClipSelector(QPainter& painter, const QRegion* region, Qt::ClipOperation mode);
    CDCClipSelector(QPainter& painter, const QRect& rect, Qt::ClipOperation mode);
    ~CDCClipSelector();
    CDCClipSelector(const CDCClipSelector&) = delete;
    CDCClipSelector& operator=(const CDCClipSelector&) = delete;

private:
    QPainter* painter_ = nullptr;
};

// Converts a region from logical to device units (the painter's scale and the device position of the
// logical origin) and selects it as clip region; owns the converted region. A null or empty region
// selects nothing.
class CScaledClipRegion {
public:
    CScaledClipRegion(QPainter& painter, const QRegion* logical, Qt::ClipOperation mode);
    ~CScaledClipRegion();
    CScaledClipRegion(const CScaledClipRegion&) = delete;
    CScaledClipRegion& operator=(const CScaledClipRegion&) = delete;

    const QRegion& DeviceRegion() const { return device_; }

private:
    QPainter* painter_ = nullptr;
    QRegion device_;
};
