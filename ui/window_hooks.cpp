/*
 * Routes the events of hooked widgets through linked lists of hooks, one list per widget, all held
 * in a map inside a single shared event filter. An event enters at the newest hook and moves along
 * next_ as hooks call the base WindowProc, until one returns true or the list ends. Attach sets up
 * the map entry, the filter and the destroyed connection with a widget's first hook, and Detach
 * removes all three with its last.
 */
#include "ui/window_hooks.h"

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <unordered_map>

// The one event filter installed on every hooked widget; it hands each event to the widget's chain.
class SubclassWndProc : public QObject {
public:
    struct Chain {
        CSubclassWnd* first = nullptr;
        QMetaObject::Connection destroyed;
    };

    static SubclassWndProc& Instance() {
        static SubclassWndProc* proc = new SubclassWndProc;  // lives as long as the process
        return *proc;
    }

    std::unordered_map<QObject*, Chain> chains;

    // A destroyed widget's hooks are all detached; they may then be attached again or destroyed.
    void DetachAll(QObject* window) {
        // Looks the widget up again after each Detach, because the last one erases the entry and
        // would leave a kept iterator dangling.
        for (auto it = chains.find(window); it != chains.end(); it = chains.find(window)) {
            it->second.first->Detach();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto it = chains.find(watched);
        return it != chains.end() && it->second.first->WindowProc(event);
    }
};

CSubclassWnd::~CSubclassWnd() {
    Detach();
}

bool CSubclassWnd::HookWindow(QWidget* window) {
    Detach();
    if (window) {
        Attach(window);
    }
    return true;
}

bool CSubclassWnd::WindowProc(QEvent* event) {
    return next_ ? next_->WindowProc(event) : false;
}

void CSubclassWnd::Attach(QWidget* window) {
    SubclassWndProc& proc = SubclassWndProc::Instance();
    auto [it, inserted] = proc.chains.try_emplace(window);
    next_ = it->second.first;
    it->second.first = this;
    if (inserted) {
        window->installEventFilter(&proc);
        it->second.destroyed =
            QObject::connect(window, &QObject::destroyed, &proc, [&proc](QObject* w) { proc.DetachAll(w); });
    }
    window_ = window;
    object_ = window;
}

void CSubclassWnd::Detach() {
    if (!window_) {
        return;
    }
    SubclassWndProc& proc = SubclassWndProc::Instance();
    const auto it = proc.chains.find(object_);
    if (it != proc.chains.end()) {
        if (it->second.first == this) {
            if (next_) {
                it->second.first = next_;
            } else {
                QObject::disconnect(it->second.destroyed);
                // Goes through object_, since during the destroyed signal the QWidget part is
                // already gone and just the QObject remains.
                object_->removeEventFilter(&proc);
                proc.chains.erase(it);
            }
        } else {
            for (CSubclassWnd* h = it->second.first; h; h = h->next_) {
                if (h->next_ == this) {
                    h->next_ = next_;
                    break;
                }
            }
        }
    }
    // A null window_ turns a repeated Detach into a no-op, as when the destructor follows
    // DetachAll.
    next_ = nullptr;
    window_ = nullptr;
    object_ = nullptr;
}
