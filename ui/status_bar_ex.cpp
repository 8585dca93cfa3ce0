/*
 * Paints a row of text panes and a grip box by hand in place of the look of QStatusBar. The panes
 * sit in one vector, and their positions are not stored: PaneRect works them out from the pane
 * widths and the bar's present size on each call, and PaneTextRect narrows the result for text.
 * Painting reads its text through GetPaneText, so a message of the base class covers the first
 * pane's text without overwriting it. The setters change the vector and ask for a repaint, and
 * they ignore an index out of range.
 */
#include "ui/status_bar_ex.h"

#include <QPainter>
#include <algorithm>

#include "resources/string_table.h"
#include "ui/draw_helpers.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

namespace {

// The grip mark (icon 229): three diagonal ridges towards the bottom-right corner.
void DrawGripIcon(QPainter& p, const QPoint& topLeft) {
    const QColor light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    // The offsets 4, 8 and 12 give ridges 12, 8 and 4 pixels long, each running from the box's
    // bottom row up to its right column. The checks on x keep the dark pixels inside the 16-pixel
    // box.
    for (int k = 0; k < 3; ++k) {
        const int offset = 4 + k * 4;
        for (int i = 0; i < 16 - offset; ++i) {
            const int x = topLeft.x() + offset + i, y = topLeft.y() + 15 - i;
            p.fillRect(QRect(x, y, 1, 1), light);
            if (x + 1 < topLeft.x() + 16) {
                p.fillRect(QRect(x + 1, y, 1, 1), dark);
            }
            if (x + 2 < topLeft.x() + 16) {
                p.fillRect(QRect(x + 2, y, 1, 1), dark);
            }
        }
    }
}

}  // namespace

CStatusBarEx::CStatusBarEx(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    setFont(GetNonClientMetrics().statusFont);
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // bar itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QStatusBar::messageChanged, this, [this] { update(); });
}

bool CStatusBarEx::SetIndicators(const std::vector<int>& ids) {
    panes_.clear();
    for (int id : ids) {
        Pane pane;
        pane.id = id;
        if (id != 0) {
            pane.text = QString::fromStdString(LoadResString(static_cast<unsigned>(id)));
            // The width is measured only here, with the font of this moment; a later SetPaneText
            // leaves it as it is.
            pane.width = MeasureTextWidth(font(), pane.text);
        }
        panes_.push_back(pane);
    }
    update();
    return true;
}

void CStatusBarEx::SetPaneInfo(int index, int id, unsigned style, int width) {
    if (index < 0 || index >= PaneCount()) {
        return;
    }
    Pane& pane = panes_[static_cast<size_t>(index)];
    pane.id = id;
    pane.style = style;
    // A negative width becomes 0, so a pane cannot pull its followers to the left.
    pane.width = std::max(0, width);
    update();
}

void CStatusBarEx::GetPaneInfo(int index, int& id, unsigned& style, int& width) const {
    if (index < 0 || index >= PaneCount()) {
        id = 0;
        style = 0;
        width = 0;
        return;
    }
    const Pane& pane = panes_[static_cast<size_t>(index)];
    id = pane.id;
    style = pane.style;
    width = pane.width;
}

int CStatusBarEx::CommandToIndex(int id) const {
    // With duplicate ids the first pane wins, and id 0 finds the first pane that has no id.
    for (int i = 0; i < PaneCount(); ++i) {
        if (panes_[static_cast<size_t>(i)].id == id) {
            return i;
        }
    }
    return -1;
}

bool CStatusBarEx::SetPaneText(int index, const QString& text, bool repaint) {
    if (index < 0 || index >= PaneCount()) {
        return false;
    }
    Pane& pane = panes_[static_cast<size_t>(index)];
    if (pane.text != text) {
        pane.text = text;
        if (repaint) {
            update();
        }
    }
    return true;
}

QString CStatusBarEx::GetPaneText(int index) const {
    if (index == 0 && PaneCount() > 0 && !currentMessage().isEmpty()) {
        return currentMessage();
    }
    return index >= 0 && index < PaneCount() ? panes_[static_cast<size_t>(index)].text : QString();
}

QSize CStatusBarEx::sizeHint() const {
    return QSize(100, std::max(20, GetFontTextHeight(font()) + 4));
}

QRect CStatusBarEx::GripRect() const {
    return QRect(width() - height(), 0, height(), height());
}

QRect CStatusBarEx::PaneRect(int index) const {
    if (index < 0 || index >= PaneCount()) {
        return QRect();
    }
    int total = 0;
    for (const Pane& pane : panes_) {
        total += pane.width;
    }
    // A bar 600 wide and 20 high with 300 pixels of panes has 600 - 300 - 20 - 4 = 276 to spare.
    // The first stretching pane takes it all; a negative spare counts as 0, so panes do not
    // shrink.
    const int spare = width() - total - GripRect().width() - 4;
    bool stretched = false;
    int left = 0;
    for (int i = 0; i < PaneCount(); ++i) {
        const Pane& pane = panes_[static_cast<size_t>(i)];
        int right = left + pane.width;
        if (!stretched && (pane.style & SBPS_STRETCH)) {
            stretched = true;
            right += std::max(0, spare);
        }
        if (i == index) {
            return QRect(left, 0, right - left, height());
        }
        left = right;
    }
    return QRect();
}

QRect CStatusBarEx::PaneTextRect(int index) const {
    QRect r = PaneRect(index);
    if (r.isNull()) {
        return r;
    }
    const int left = std::max(r.left(), 8);
    // Text stops 8 pixels before the grip even where the pane runs under it. A pane wholly beyond
    // that point gets width 0, which paintEvent skips.
    const int right = std::min(r.left() + r.width(), GripRect().left() - 8);
    return QRect(left, r.top(), std::max(0, right - left), r.height());
}

void CStatusBarEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), GetDeepPurpleColor());
    const QRect grip = GripRect();
    p.fillRect(grip, GetThemeSysColor(COLOR_BTNFACE));
    DrawGripIcon(p, QPoint(grip.left() + grip.width() - 16, grip.top() + grip.height() - 16));

    p.setFont(font());
    p.setPen(Qt::white);
    for (int i = 0; i < PaneCount(); ++i) {
        QRect r = PaneTextRect(i);
        if (r.width() <= 0) {
            continue;
        }
        const bool flyBy = i == 0 && !currentMessage().isEmpty();
        // The last pane is right-aligned, but a message in a bar of one pane stays on the left.
        const unsigned align = i == PaneCount() - 1 && !flyBy ? DT_RIGHT : DT_LEFT;
        p.save();
        p.setClipRect(r);
        DrawTextGuarded(p, GetPaneText(i), r, align | DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS);
        p.restore();
    }
}
