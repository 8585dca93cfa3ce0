/*
 * Gives widgets integer ids, kept as a dynamic property, and builds the dialog lookups, rectangles
 * and moves on them. The scroll-bar functions translate between a range whose maximum includes the
 * page and Qt's, whose maximum is the last reachable position. The edit queries reduce three Qt
 * edit classes to one small state before deciding. Null widgets passed to the queries and scroll
 * functions give a neutral answer or do nothing.
 */
#include "ui/window_helpers.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {
const char kControlIdProperty[] = "kvControlId";
}

void SetControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

int GetControlId(const QWidget* control) {
    const QVariant v = control ? control->property(kControlIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

// Searches all descendants, not just direct children, and returns the first match. Since a widget
// without an id reads as 0, looking for 0 finds the first such widget.
QWidget* GetDlgItem(const QWidget* dialog, int id) {
    if (!dialog) {
        return nullptr;
    }
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (GetControlId(w) == id) {
            return w;
        }
    }
    return nullptr;
}

bool IsFocusWithin(const QWidget* window) {
    if (!window) {
        return false;
    }
    // Climbing by parentWidget also crosses window borders, so focus in a dialog parented to
    // `window` counts as within.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

QWidget* ChildWindowFromScreenPoint(const QPoint& screenPoint, QWidget* mainWindow) {
    if (!mainWindow) {
        return nullptr;
    }
    QWidget* w = QApplication::widgetAt(screenPoint);
    // isAncestorOf stops at window borders, so a widget in a separate dialog yields null even if
    // the main window owns it.
    if (!w || (w != mainWindow && !mainWindow->isAncestorOf(w))) {
        return nullptr;
    }
    return w;
}

QRect GetChildRectInParent(const QWidget* parent, const QWidget* child) {
    if (!parent || !child) {
        return QRect();
    }
    // mapTo requires `parent` to be an ancestor of `child`, at any depth.
    const QPoint topLeft = child->mapTo(parent, QPoint(0, 0));
    return QRect(topLeft, child->size());
}

QRect GetDlgItemRectInParent(const QWidget* dialog, int id) {
    const QWidget* control = GetDlgItem(dialog, id);
    return control ? GetChildRectInParent(dialog, control) : QRect();
}

void MoveDlgControls(QWidget* dialog, const QList<int>& ids, int dx, int dy) {
    for (int id : ids) {
        if (QWidget* control = GetDlgItem(dialog, id)) {
            // Positions are relative to the direct parent: listing a container and a control
            // inside it shifts the inner one twice on screen.
            control->move(control->pos() + QPoint(dx, dy));
            control->update();
        }
    }
}

namespace {

// Notes a left-button release while WaitMouseHold runs, without keeping it from its window.
class ReleaseWatcher : public QObject {
public:
    bool released = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            released = true;
        }
        return false;
    }
};

}  // namespace

// Returns true once the time has passed without a left release or a move out of the square. Events
// are dispatched meanwhile, so other handlers can run before this returns.
bool WaitMouseHold(int milliseconds) {
    const QPoint start = QCursor::pos();
    // From (100, 100) this covers 98 to 101 on both axes.
    const QRect square(start.x() - 2, start.y() - 2, 4, 4);
    ReleaseWatcher watcher;
    qApp->installEventFilter(&watcher);
    QElapsedTimer elapsed;
    elapsed.start();
    bool held = true;
    while (elapsed.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (watcher.released || !square.contains(QCursor::pos())) {
            held = false;
            break;
        }
        QThread::msleep(5);
    }
    qApp->removeEventFilter(&watcher);
    return held;
}

CTimerPause::CTimerPause(QTimer& timer) : timer_(&timer), period_(timer.interval()) {
    timer.stop();
}

// Starts a full period again; time elapsed before the pause is not credited.
void CTimerPause::Restore() {
    timer_->start(period_);
}

void SetScrollRangePage(QScrollBar* bar, int min, int max, bool redraw, int page) {
    if (!bar) {
        return;
    }
    // With min 0, max 99 and page 10 the last position is 90. A page larger than the range
    // collapses it to `min`.
    const int last = page > 0 ? max - page + 1 : max;
    bar->setPageStep(std::max(page, 0));
    bar->setRange(min, std::max(min, last));
    if (redraw) {
        bar->update();
    }
}

int GetScrollRange(const QScrollBar* bar, int* min, int* max) {
    if (!bar) {
        return 0;
    }
    const int page = bar->pageStep();
    const int lo = bar->minimum();
    // Reverses SetScrollRangePage: 90 + 10 - 1 gives 99 again.
    const int hi = page > 0 ? bar->maximum() + page - 1 : bar->maximum();
    if (min) {
        *min = lo;
    }
    if (max) {
        *max = hi;
    }
    return lo;
}

void SetScrollPosition(QScrollBar* bar, int position, bool redraw) {
    if (!bar) {
        return;
    }
    // Qt clamps the value to the current range, so set the range first.
    bar->setValue(position);
    if (redraw) {
        bar->update();
    }
}

namespace {

struct EditState {
    bool exists = false;
    bool readOnly = false;
    bool hasSelection = false;
};

// Null or any other widget class leaves `exists` false.
EditState StateOf(const QWidget* edit) {
    EditState s;
    if (auto* line = qobject_cast<const QLineEdit*>(edit)) {
        s = {true, line->isReadOnly(), line->hasSelectedText()};
    } else if (auto* text = qobject_cast<const QTextEdit*>(edit)) {
        s = {true, text->isReadOnly(), text->textCursor().hasSelection()};
    } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(edit)) {
        s = {true, plain->isReadOnly(), plain->textCursor().hasSelection()};
    }
    return s;
}

}  // namespace

bool CanCutEditSelection(const QWidget* edit) {
    const EditState s = StateOf(edit);
    return s.exists && !s.readOnly && s.hasSelection;
}

bool CanCopyEditSelection(const QWidget* edit) {
    const EditState s = StateOf(edit);
    return s.exists && s.hasSelection;
}

// A widget that is no known edit counts as writable, leaving the clipboard to decide.
bool CanPasteText(const QWidget* window) {
    // Qt's paste slots insert into a read-only edit as well; only its keys refuse.
    if (!window || StateOf(window).readOnly) {
        return false;
    }
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}
