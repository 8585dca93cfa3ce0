#include "ui/dialog_input_hold.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "ui/dialog_ex.h"

namespace {

// The dialogs that hold the input now, oldest first, behind one application-wide filter: only the
// newest decides, so a key meant elsewhere reaches it once and never passes from hold to hold. The
// application owns it from the first hold to the end of the last.
class InputHolds : public QObject {
public:
    static InputHolds& Of(QCoreApplication& app) {
        // Found by name: the class has no meta-object of its own to find it by.
        auto* holds = app.findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly);
        return holds ? *static_cast<InputHolds*>(holds) : *new InputHolds(app);
    }

    void Push(CDialogEx& dialog) { dialogs_.emplace_back(&dialog); }

    // Ends the dialog's hold; the last one takes the filter away with it.
    void Pop(CDialogEx& dialog) {
        std::erase_if(dialogs_, [&](const QPointer<CDialogEx>& d) { return !d || d == &dialog; });
        if (dialogs_.empty())
            delete this;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        CDialogEx* dialog = Newest();
        if (!dialog)
            return false;
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                if (TakesInput(*dialog, watched))
                    return false;
                PassToDialog(*dialog, static_cast<QKeyEvent*>(event));
                return true;
            case QEvent::ShortcutOverride:
                // Accepted, so no shortcut of the other window fires; the key itself then comes.
                if (TakesInput(*dialog, watched))
                    return false;
                event->accept();
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::TabletPress:
            case QEvent::TouchBegin:
                if (TakesInput(*dialog, watched))
                    return false;
                Answer(*dialog);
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
                return !TakesInput(*dialog, watched);
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                if (TakesInput(*dialog, watched))
                    return false;
                event->ignore();
                if (event->type() == QEvent::Drop)
                    Answer(*dialog);
                return true;
            case QEvent::Close:
                // Only the user's request: the program still closes what it closes itself.
                if (!event->spontaneous() || TakesInput(*dialog, watched))
                    return false;
                event->ignore();
                Answer(*dialog);
                return true;
            default:
                return false;
        }
    }

private:
    static constexpr const char* kName = "kv-input-holds";

    explicit InputHolds(QCoreApplication& app) : QObject(&app) {
        setObjectName(QLatin1String(kName));
        app.installEventFilter(this);
    }
    ~InputHolds() override { QCoreApplication::instance()->removeEventFilter(this); }

    CDialogEx* Newest() const {
        for (auto d = dialogs_.rbegin(); d != dialogs_.rend(); ++d)
            if (*d)
                return *d;
        return nullptr;
    }

    // Whether `top` is the dialog or a window it opened: its parent chain, which goes on past
    // windows, or the chain of windows each stands in front of, reaches the dialog.
    static bool OwnedBy(const CDialogEx& dialog, const QWidget* top) {
        for (const QWidget* w = top; w; w = w->parentWidget())
            if (w == &dialog)
                return true;
        const QWindow* held = dialog.windowHandle();
        for (const QWindow* w = top->windowHandle(); w && held; w = w->transientParent())
            if (w == held)
                return true;
        return false;
    }

    // The dialog, its windows, other modal dialogs and menus take their input themselves.
    static bool TakesInput(const CDialogEx& dialog, QObject* watched) {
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
        return OwnedBy(dialog, top) || top->isModal() || top->windowType() == Qt::Popup ||
               top->windowType() == Qt::ToolTip;
    }

    static void PassToDialog(CDialogEx& dialog, const QKeyEvent* key) {
        if (key->type() == QEvent::KeyPress)
            Answer(dialog);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        QCoreApplication::sendEvent(dialog.focusWidget() ? dialog.focusWidget() : &dialog, &copy);
    }

    static void Answer(CDialogEx& dialog) {
        dialog.raise();
        dialog.activateWindow();
        dialog.FlashCaption();
        QApplication::beep();
    }

    std::vector<QPointer<CDialogEx>> dialogs_;
};

// The dialog's place on the stack of holds while it runs.
class HoldScope {
public:
    explicit HoldScope(CDialogEx& dialog) : dialog_(dialog) {
        InputHolds::Of(*QCoreApplication::instance()).Push(dialog);
    }
    ~HoldScope() { InputHolds::Of(*QCoreApplication::instance()).Pop(dialog_); }
    HoldScope(const HoldScope&) = delete;
    HoldScope& operator=(const HoldScope&) = delete;

private:
    CDialogEx& dialog_;
};

}  // namespace

int RunHoldingInput(CDialogEx& dialog) {
    HoldScope hold(dialog);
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
