#pragma once

// An owner-drawn tab control: a band behind the tabs, tabs in the face colour, and each tab's text in
// the colour its item data holds.

#include <QColor>
#include <QTabBar>

class CTabCtrlEx : public QTabBar {
    Q_OBJECT
public:
    explicit CTabCtrlEx(QWidget* parent = nullptr);

    void SetFaceColor(const QColor& colour);
    void SetBandColor(const QColor& colour);
    QColor FaceColor() const { return face_; }
    QColor BandColor() const { return band_; }

    // Adds a tab whose text is drawn in `textColour`.
    int AddTab(const QString& text, const QColor& textColour);
    QColor TabTextColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawItem(QPainter& painter, int index) const;

    QColor face_;
    QColor band_;
};
