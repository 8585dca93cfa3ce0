#include "ui/dialog_input_hold.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include "ui/dialog_ex.h"

namespace {

class InputHold : public QObject {
public:
    explicit InputHold(CDialogEx& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                if (TakesInput(watched))
                    return false;
                PassToDialog(static_cast<QKeyEvent*>(event));
                return true;
            case QEvent::ShortcutOverride:
                // Accepted, so no shortcut of the other window fires; the key itself then comes.
                if (TakesInput(watched))
                    return false;
                event->accept();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::TabletPress:
            case QEvent::TouchBegin:
                if (TakesInput(watched))
                    return false;
                Answer();
                return true;
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::TabletMove:
            case QEvent::TabletRelease:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::ContextMenu:
            case QEvent::Shortcut:
            case QEvent::InputMethod:
                return !TakesInput(watched);
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                if (TakesInput(watched))
                    return false;
                event->ignore();
                if (event->type() == QEvent::Drop)
                    Answer();
                return true;
            case QEvent::Close:
                // Only the user's request: the program still closes what it closes itself.
                if (!event->spontaneous() || TakesInput(watched))
                    return false;
                event->ignore();
                Answer();
                return true;
            default:
                return false;
        }
    }

private:
    // The dialog, windows it opened, other modal dialogs and menus take their input themselves.
    bool TakesInput(QObject* watched) const {
        QWidget* top = nullptr;
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            top = widget->window();
        } else if (auto* window = qobject_cast<QWindow*>(watched)) {
            for (QWidget* candidate : QApplication::topLevelWidgets())
                if (candidate->windowHandle() == window)
                    top = candidate;
        } else {
            return true;  // not a window's object: nothing the user aimed at
        }
        if (!top)
            return false;
        return top == &dialog_ || dialog_.isAncestorOf(top) || top->isModal() ||
               top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip;
    }

    void PassToDialog(const QKeyEvent* key) {
        if (key->type() == QEvent::KeyPress)
            Answer();
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        QCoreApplication::sendEvent(dialog_.focusWidget() ? dialog_.focusWidget() : &dialog_, &copy);
    }

    void Answer() {
        dialog_.raise();
        dialog_.activateWindow();
        dialog_.FlashCaption();
        QApplication::beep();
    }

    CDialogEx& dialog_;
};

}  // namespace

int RunHoldingInput(CDialogEx& dialog) {
    InputHold hold(dialog);
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&dialog, &QDialog::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    dialog.setResult(0);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (!ended)
        loop.exec();
    return dialog.result();
}
