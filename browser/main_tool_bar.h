#pragma once
// The browser's tool bar: ten buttons on a strip of eleven 24 x 24 pictures, and the browser's
// sort method, read from "SortMethod" each time the bar is shown and written when it goes.

#include <QImage>

#include <vector>

#include "ui/tool_bar_ex.h"

class CMainToolBar : public CToolBarEx {
    Q_OBJECT
public:
    static constexpr int kBarId = 59392;

    explicit CMainToolBar(QWidget* parent = nullptr);
    ~CMainToolBar() override;

    // The bar's face colour, which the pictures' magenta takes.
    void SetBarColor(const QColor& face);

    int GetSortMethod() const { return sortMethod_; }
    void SetSortMethod(int method) { sortMethod_ = method; }

    // The buttons' commands, left to right.
    static std::vector<int> ButtonIds();
    // Bitmap 1020: eleven pictures on magenta (picture 1 is not used by a button).
    static QImage Bitmap();

signals:
    // The sort method was read again (the bar was shown).
    void SortMethodLoaded(int method);

protected:
    void showEvent(QShowEvent* event) override;

private:
    int sortMethod_ = 0;
};
