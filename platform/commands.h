#pragma once

// Commands between windows: a per-class table from command id to handler, posting (queued on the
// target's event loop) and sending (synchronous), and the enable/check query that menus and tool
// bars make before they show a command. A target is any QObject with `bool OnCommand(int id)`;
// targets that answer the query also have `void OnUpdateCommand(kv::CommandState&)`.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <concepts>
#include <optional>
#include <vector>

namespace kv {

// What a menu item or tool button shows for a command. Update handlers change it; a command no
// handler answers for stays enabled.
struct CommandState {
    int id = 0;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> text;
    // Why a disabled command refuses, when its rule gives a reason the user should read.
    std::optional<QString> reason;
};

template <class T>
concept CommandTarget = std::derived_from<T, QObject> && requires(T& t, int id) {
    { t.OnCommand(id) } -> std::convertible_to<bool>;
};

// The command table of one class. The first entry whose id range holds the command wins; a class
// whose table does not handle a command hands it to its base class's OnCommand.
template <class T>
class CommandMap {
public:
    using Handler = void (T::*)();
    using RangeHandler = void (T::*)(int id);
    using UpdateHandler = void (T::*)(CommandState& state);

    CommandMap& on(int id, Handler handler) { return add(commands_, id, id, Entry{.handler = handler}); }
    CommandMap& onRange(int first, int last, RangeHandler handler) {
        return add(commands_, first, last, Entry{.rangeHandler = handler});
    }
    CommandMap& onUpdate(int id, UpdateHandler handler) { return onUpdateRange(id, id, handler); }
    CommandMap& onUpdateRange(int first, int last, UpdateHandler handler) {
        return add(updates_, first, last, Entry{.updateHandler = handler});
    }

    // True when the table has a handler for id; the handler has then run.
    bool dispatch(T& target, int id) const {
        const Entry* e = find(commands_, id);
        if (e == nullptr) {
            return false;
        }
        if (e->handler != nullptr) {
            (target.*(e->handler))();
        } else {
            (target.*(e->rangeHandler))(id);
        }
        return true;
    }

    // True when the table has an update handler for state.id; it has then filled in state.
    bool update(T& target, CommandState& state) const {
        const Entry* e = find(updates_, state.id);
        if (e == nullptr) {
            return false;
        }
        (target.*(e->updateHandler))(state);
        return true;
    }

private:
    struct Entry {
        int first = 0;
        int last = 0;
        Handler handler = nullptr;
        RangeHandler rangeHandler = nullptr;
        UpdateHandler updateHandler = nullptr;
    };

    CommandMap& add(std::vector<Entry>& list, int first, int last, Entry e) {
        e.first = first;
        e.last = last;
        list.push_back(e);
        return *this;
    }
    static const Entry* find(const std::vector<Entry>& list, int id) {
        for (const Entry& e : list) {
            if (id >= e.first && id <= e.last) {
                return &e;
            }
        }
        return nullptr;
    }

    std::vector<Entry> commands_;
    std::vector<Entry> updates_;
};

// Queues the command on the target's event loop and returns at once. A target deleted before
// the command is delivered never receives it.
template <CommandTarget T>
void PostCommand(T* target, int id) {
    QMetaObject::invokeMethod(
        target,
        [target = QPointer<T>(target), id] {
            if (target) {
                target->OnCommand(id);
            }
        },
        Qt::QueuedConnection);
}

// Runs the command now and returns whether the target handled it. From another thread the
// caller waits until the target's own thread has run it.
template <CommandTarget T>
bool SendCommand(T* target, int id) {
    if (target->thread() == QThread::currentThread()) {
        return target->OnCommand(id);
    }
    bool handled = false;
    QMetaObject::invokeMethod(
        target, [target, id, &handled] { handled = target->OnCommand(id); }, Qt::BlockingQueuedConnection);
    return handled;
}

// Asks the target how a command should be shown.
template <CommandTarget T>
CommandState UpdateCommand(T* target, int id) {
    CommandState state;
    state.id = id;
    if constexpr (requires(CommandState & s) { target->OnUpdateCommand(s); }) {
        target->OnUpdateCommand(state);
    }
    return state;
}

}  // namespace kv
