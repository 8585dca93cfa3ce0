#pragma once

// The frames' status bar: panes of text on the deep purple theme colour in white, with a grip box in
// the button-face colour at its right end. While the frame shows a fly-by text (a status tip: what
// the tool-bar button or menu item under the mouse does), the first pane shows it in place of its
// own text, which comes back when the fly-by ends.

#include <QRect>
#include <QStatusBar>
#include <QString>
#include <vector>

// Pane styles.
enum StatusPaneStyle : unsigned {
    SBPS_NORMAL = 0x0000,
    SBPS_NOBORDERS = 0x0100,
    SBPS_POPOUT = 0x0200,
    SBPS_DISABLED = 0x4000,
    SBPS_STRETCH = 0x8000,
};

class CStatusBarEx : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBarEx(QWidget* parent = nullptr);

    // One pane per id, in order: an id of 0 gives an empty pane of no width, any other id the
    // string-table text of that id as text, as wide as the text.
    bool SetIndicators(const std::vector<int>& ids);
    void SetPaneInfo(int index, int id, unsigned style, int width);
    void GetPaneInfo(int index, int& id, unsigned& style, int& width) const;
    int CommandToIndex(int id) const;
    int PaneCount() const { return static_cast<int>(panes_.size()); }

    bool SetPaneText(int index, const QString& text, bool update = true);
    // The text a pane shows: for the first pane the fly-by text while there is one.
    QString GetPaneText(int index) const;
    // The bar's own text: the first pane's.
    QString WindowText() const { return GetPaneText(0); }

    // The square at the right end, as high as the bar.
    QRect GripRect() const;
    // Where a pane lies, and where its text is drawn.
    QRect PaneRect(int index) const;
    QRect PaneTextRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pane {
        int id = 0;
        unsigned style = SBPS_NORMAL;
        int width = 0;
        QString text;
    };
    std::vector<Pane> panes_;
};
