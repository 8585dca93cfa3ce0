#pragma once

// Lets an object watch and alter the events of a widget that belongs to someone else, without
// deriving from its class. Several hooks may watch one widget; they form a chain, the most recently
// attached first, and each passes an event on to the next; after the last one the widget handles the
// event itself.

class QEvent;
class QObject;
class QWidget;

class CSubclassWnd {
public:
    CSubclassWnd() = default;
    virtual ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // Attaches the hook to `window` (detaching it from any previous one first); null detaches it.
    // Returns true.
    bool HookWindow(QWidget* window);

    QWidget* HookedWindow() const { return window_; }

    // Handles one event of the hooked widget; true consumes it. The base passes it down the chain;
    // derived hooks call the base for whatever they do not consume.
    virtual bool WindowProc(QEvent* event);

private:
    friend class SubclassWndProc;
    void Attach(QWidget* window);
    void Detach();

    QWidget* window_ = nullptr;
    QObject* object_ = nullptr;  // the same widget, kept for use while it is being destroyed
    CSubclassWnd* next_ = nullptr;
};
