#pragma once

// Small window, focus, scroll-bar and command-enabling helpers shared by the windows.

#include <QList>
#include <QPoint>
#include <QRect>

class QScrollBar;
class QTimer;
class QWidget;

// Controls of a dialog are addressed by number, as the dialog layouts name them.
void SetControlId(QWidget* control, int id);
int GetControlId(const QWidget* control);
QWidget* GetDlgItem(const QWidget* dialog, int id);

// True when the focus widget is `window` or lies inside it.
bool IsFocusWithin(const QWidget* window);

// The widget under a screen point when it is `mainWindow` or lies inside it, refined to its visible
// child at that point; null outside the main window or without one.
QWidget* ChildWindowFromScreenPoint(const QPoint& screenPoint, QWidget* mainWindow);

// A child's rectangle in its parent's (or any ancestor's) coordinates.
QRect GetChildRectInParent(const QWidget* parent, const QWidget* child);
// The same for a dialog control by number; an empty rectangle when the control does not exist.
QRect GetDlgItemRectInParent(const QWidget* dialog, int id);

// Moves every listed control that exists by (dx, dy) and repaints it.
void MoveDlgControls(QWidget* dialog, const QList<int>& ids, int dx, int dy);

// True when the mouse stays within 2 pixels of where it was for `milliseconds`. Events are served while
// waiting; a left-button release ends the wait with false (and still reaches its window), and so does
// leaving the square.
bool WaitMouseHold(int milliseconds);

// Stops a timer for the life of the guard's caller; Restore starts it again with its period.
class CTimerPause {
public:
    explicit CTimerPause(QTimer& timer);
    void Restore();

private:
    QTimer* timer_;
    int period_;
};

// Scroll bars speak in the document's range: [min, max] is the whole extent and `page` the visible
// part, so the last position is max - page + 1.
void SetScrollRangePage(QScrollBar* bar, int min, int max, bool redraw, int page);
int GetScrollRange(const QScrollBar* bar, int* min, int* max);
void SetScrollPosition(QScrollBar* bar, int position, bool redraw);

// Command enabling for edit controls (QLineEdit, QTextEdit, QPlainTextEdit) and the clipboard.
bool CanCutEditSelection(const QWidget* edit);
bool CanCopyEditSelection(const QWidget* edit);
bool CanPasteText(const QWidget* window);
