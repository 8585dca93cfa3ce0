#include "ui/tab_ctrl_ex.h"

#include <QPainter>

#include "ui/draw_helpers.h"
#include "ui/window_metrics.h"

CTabCtrlEx::CTabCtrlEx(QWidget* parent)
    : QTabBar(parent), face_(GetSysColor(COLOR_BTNFACE)), band_(GetSysColor(COLOR_BTNFACE)) {
    setDrawBase(false);
    setExpanding(false);
    setFont(GetDialogFont());
}

void CTabCtrlEx::SetFaceColor(const QColor& colour) {
    face_ = colour;
    update();
}

void CTabCtrlEx::SetBandColor(const QColor& colour) {
    band_ = colour;
    update();
}

int CTabCtrlEx::AddTab(const QString& text, const QColor& textColour) {
    const int index = addTab(text);
    setTabData(index, textColour);
    return index;
}

QColor CTabCtrlEx::TabTextColor(int index) const {
    const QVariant data = tabData(index);
    return data.canConvert<QColor>() ? data.value<QColor>() : QColor(Qt::black);
}

void CTabCtrlEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), face_);
    QRect tabs;
    for (int i = 0; i < count(); ++i) {
        tabs = tabs.united(tabRect(i));
    }
    if (!tabs.isNull()) {
        p.fillRect(QRect(0, 0, width(), tabs.bottom() + 1), band_);
    }
    // The active tab last, so that it stands over its neighbours.
    for (int i = 0; i < count(); ++i) {
        if (i != currentIndex()) {
            DrawItem(p, i);
        }
    }
    if (currentIndex() >= 0) {
        DrawItem(p, currentIndex());
    }
}

void CTabCtrlEx::DrawItem(QPainter& p, int index) const {
    QRect r = tabRect(index);
    const bool active = index == currentIndex();
    const QColor light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const QColor shadow = GetSysColor(COLOR_BTNSHADOW);
    const QColor dark = GetSysColor(COLOR_3DDKSHADOW);
    // Inactive tabs sit lower and are closed at the bottom; the active one is raised to the top of
    // the band and open towards the page below it, as the system draws a selected tab.
    if (!active) {
        r.setTop(r.top() + 3);
    }
    p.fillRect(r, face_);
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 1), light);
    p.fillRect(QRect(r.left() + 1, r.top(), r.width() - 2, 1), light);
    p.fillRect(QRect(r.right() - 1, r.top() + 1, 1, r.height() - 1), shadow);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 1), dark);
    if (!active) {
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), light);
    }
    p.save();
    p.setPen(TabTextColor(index));
    p.setBackground(face_);
    QRect text = r;
    if (active) {
        text.translate(0, -1);  // raised with its frame
    }
    DrawTextGuarded(p, tabText(index), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    p.restore();
}
