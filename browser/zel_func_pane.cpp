/*
 * Turns a click on the pane's one button and a file drop on it into the same command, sent to a
 * frame window. Setup gives the target and the accepted drop format; CButtonEx::Notify brings the
 * button's drop events to OnNotify, which answers through the notify record's reply field.
 */
#include "browser/zel_func_pane.h"

#include "ui/draw_helpers.h"

#include <QPainter>

#include "platform/command_ids.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "resources/string_table.h"
#include "ui/data_source.h"
#include "ui/drop_button.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"

CZelFuncPane::CZelFuncPane(QWidget* parent) : QWidget(parent) {
    button_ = new CDropButton(this);
    button_->Create(QStringLiteral("a"), QRect(0, 0, 10, 10), this, kButtonId,
                    GetThemeSysColor(COLOR_APPWORKSPACE));
    button_->setIcon(AnnotationIcon());
    button_->setIconSize(QSize(32, 32));
    button_->setToolTip(QString::fromStdString(LoadResString(ID_FUNC_ANOTAION)));
    connect(button_, &QPushButton::clicked, this, &CZelFuncPane::SendAnnotationCommand);
    connect(button_, &CButtonEx::Notify, this, &CZelFuncPane::OnNotify);
}

CZelFuncPane::~CZelFuncPane() {
    // The button reports its focus loss while it is destroyed; nothing here hears it by then.
    button_->disconnect(this);
}

void CZelFuncPane::Setup(fw::FrameWindow* target, unsigned dropFormat) {
    target_ = target;
    button_->AddDropFormat(dropFormat);
    Layout();
}

void CZelFuncPane::EnableButtons(bool annotation) {
    button_->setEnabled(annotation);
}

void CZelFuncPane::Layout() {
    // A pane of 200 by 100 with kMargin 5 gives a button of 190 by 90 at (5, 5).
    button_->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
    button_->update();
}

void CZelFuncPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CZelFuncPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), GetThemeSysColor(COLOR_APPWORKSPACE));
}

void CZelFuncPane::OnNotify(ButtonNotify* notify) {
    switch (notify->code) {
        case kDropFiles:
            // A drop comes as a notification, not as a click, so the enabled state has to be
            // tested here.
            if (button_->isEnabled())
                SendAnnotationCommand();
            break;
        case kDropEnter:
        case kDropOver:
            notify->reply = button_->isEnabled() ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
            break;
        default:
            break;
    }
}

void CZelFuncPane::SendAnnotationCommand() {
    // target_ is a QPointer and reads null once the frame is destroyed; the command then goes to
    // the main window, or nowhere if there is none.
    fw::FrameWindow* target = target_;
    if (!target) {
        fw::Application* app = fw::Application::Instance();
        target = app ? app->MainWindow() : nullptr;
    }
    if (target)
        kv::SendCommand(target, ID_FUNC_ANOTAION);
}

QIcon CZelFuncPane::AnnotationIcon() {
    return DrawAnnotationIcon();
}
