#pragma once
// The function pane under the folder tree: one large annotation button filling the pane. A click,
// or the browser's own files dropped on it, sends command 302 to the browser frame, which opens
// the selected documents or images in the annotation window.

#include <QPointer>
#include <QWidget>

#include "browser/browser_panes.h"

class CDropButton;
struct ButtonNotify;

namespace fw {
class FrameWindow;
}

class CZelFuncPane : public QWidget, public BrowserFuncPane {
    Q_OBJECT
public:
    static constexpr int kButtonId = 2155;
    static constexpr int kMargin = 5;

    explicit CZelFuncPane(QWidget* parent = nullptr);
    ~CZelFuncPane() override;

    // Where the button's command goes (null: the application's main window at the time of the
    // click), and the clipboard format whose file lists may be dropped on the button.
    void Setup(fw::FrameWindow* target, unsigned dropFormat);

    QWidget* Widget() override { return this; }
    void EnableButtons(bool annotation) override;

    CDropButton* Button() const { return button_; }
    // The annotation button's picture (icon 129), drawn here.
    static QIcon AnnotationIcon();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();
    void OnNotify(ButtonNotify* notify);
    void SendAnnotationCommand();

    CDropButton* button_ = nullptr;
    QPointer<fw::FrameWindow> target_;
};
