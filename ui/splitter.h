#pragma once

// A static splitter: a grid of rows by columns of panes with bars between them that the user drags.
// Panes are found by their control id (the first pane id + row * 16 + column). Its layout can be
// held: a fixed row keeps its height when the splitter is resized, a hidden column parked behind
// the last one is shown again, a pane's window is replaced under the same id, and an observer may
// veto a layout.

#include <QColor>
#include <QRect>
#include <QWidget>
#include <vector>

class QPainter;
class CSplitter;

constexpr int AFX_IDW_PANE_FIRST = 0xE900;

// Asked before every layout of the splitter's panes; it may correct the column widths, and the
// layout is made only when it answers true.
class CSplitterLayoutObserver {
public:
    virtual ~CSplitterLayoutObserver() = default;
    virtual bool CanLayout(CSplitter& splitter) = 0;
};

class CSplitter : public QWidget {
    Q_OBJECT
public:
    enum DrawType { kSplitBox, kSplitBar, kSplitIntersection, kSplitBorder };

    explicit CSplitter(QWidget* parent = nullptr);

    // Sets up a grid of rows by columns; the panes are added with SetPane.
    bool CreateStatic(int rows, int columns);
    // Puts `pane` at (row, column) under that cell's pane id with an initial size.
    void SetPane(int row, int column, QWidget* pane, const QSize& initial);
    QWidget* GetPane(int row, int column) const;
    static int IdFromRowCol(int row, int column) { return AFX_IDW_PANE_FIRST + row * 16 + column; }

    int GetRowCount() const { return static_cast<int>(rowCount_); }
    int GetColumnCount() const { return static_cast<int>(columnCount_); }
    void SetRowInfo(int row, int ideal, int minimum);
    void GetRowInfo(int row, int& current, int& minimum) const;
    void SetColumnInfo(int column, int ideal, int minimum);
    void GetColumnInfo(int column, int& current, int& minimum) const;
    int GetColumnIdealWidth(int column) const;
    // True once the panes exist.
    bool IsCreated() const { return created_; }

    void SetFixedRow(int row) { fixedRow_ = row; }
    int FixedRow() const { return fixedRow_; }
    // Bar colours; invalid colours stand for the system's face, highlight and shadow colours.
    void SetSplitterColors(const QColor& face, const QColor& highlight, const QColor& shadow);
    void SetLayoutObserver(CSplitterLayoutObserver* observer) { observer_ = observer; }

    // The column whose panes the owner parked behind the last column; -1 when none.
    void SetHiddenColumn(int column) { hiddenColumn_ = column; }
    int HiddenColumn() const { return hiddenColumn_; }
    void SetColumnCount(int columns);
    void ShowColumn();
    // Puts `window` into the pane at (row, column) under the pane's id; the old window is hidden.
    int ReplacePaneWindow(int row, int column, QWidget* window);

    virtual void RecalcLayout();
    // Draws one part of the splitter; without a painter the part is only invalidated.
    virtual void OnDrawSplitter(QPainter* painter, DrawType type, const QRect& rect);

    // Where the panes and bars lie after the last layout.
    QRect PaneRect(int row, int column) const;
    // What the borders and bars take across and down, beside the panes themselves.
    QSize Spacing() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct RowColInfo {
        int ideal = 0;
        int minimum = 0;
        int current = 0;
    };
    static void LayoutAxis(std::vector<RowColInfo>& infos, size_t count, int size);
    std::vector<QRect> BarRects(bool columns) const;
    int Position(const std::vector<RowColInfo>& infos, size_t index) const;
    QColor Face() const;
    QColor Highlight() const;
    QColor Shadow() const;

    size_t rowCount_ = 0;
    size_t columnCount_ = 0;
    std::vector<RowColInfo> rows_;
    std::vector<RowColInfo> columns_;
    bool created_ = false;
    bool laidOut_ = false;
    int fixedRow_ = -1;
    int hiddenColumn_ = -1;
    QColor face_, highlight_, shadow_;
    CSplitterLayoutObserver* observer_ = nullptr;
    // A bar being dragged: its row or column and where the drag started.
    int trackingRow_ = -1;
    int trackingColumn_ = -1;
};
