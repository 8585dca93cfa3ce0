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
    for (int i = 0; i < count(); ++i) {
        p.fillRect(tabRect(i), face_);
        DrawItem(p, i);
    }
}

void CTabCtrlEx::DrawItem(QPainter& p, int index) const {
    QRect r = tabRect(index);
    if (index != currentIndex()) {
        r.setTop(r.top() + 3);
    }
    p.save();
    p.setPen(TabTextColor(index));
    p.setBackground(face_);
    DrawTextGuarded(p, tabText(index), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    p.restore();
}
