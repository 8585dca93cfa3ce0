#include "platform/framework/frame_window.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>

#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/printing.h"
#include "platform/framework/view.h"

namespace fw {

namespace {

// The application's style without widget animations. The main-window layout moves the parts it places
// (the central widget, bars) through a geometry animation whenever their style animates widgets, even
// with the window's animation off (a zero-length one then). Such animations are deleted later and can
// still be met by the next layout pass: a crash after a bar is shown or hidden and the window resized.
// The frames' bars never dock, float or move, so their parts are placed at once instead.
class StillStyle : public QProxyStyle {
public:
    StillStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Widget_Animation_Duration)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One for all frames, owned by the application so that it outlives every widget using it.
QStyle* FramePartStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new StillStyle;
        style->setParent(qApp);
    }
    return style;
}

// The screen a window at `rect` opens on: the one holding its centre, else the one it overlaps most.
QScreen* ScreenOf(const QRect& rect) {
    if (QScreen* screen = QGuiApplication::screenAt(rect.center()))
        return screen;
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(rect);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

}  // namespace

FrameWindow::FrameWindow(QWidget* parent) : QMainWindow(parent) {
    setAnimated(false);
}

FrameWindow::~FrameWindow() {
    if (docTemplate_)
        docTemplate_->FrameDestroyed(this);
}

Document* FrameWindow::GetActiveDocument() const {
    return view_ ? view_->GetDocument() : nullptr;
}

void FrameWindow::ActivateFrame(int show) {
    if (isMinimized())
        showNormal();
    else
        this->show();
    raise();
    activateWindow();
}

void FrameWindow::FitToScreen() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect outer = frameGeometry(), inner = geometry();
    QScreen* screen = ScreenOf(outer);
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect fitted(outer.topLeft(), outer.size().boundedTo(area.size()));
    // A frame the program placed keeps inside; one it did not place is placed by the window system.
    if (testAttribute(Qt::WA_Moved)) {
        fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
        fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    }
    if (fitted == outer)
        return;
    // The window system's own border, where there is one, stays around the frame.
    const QSize client = inner.size() - (outer.size() - fitted.size());
    if (testAttribute(Qt::WA_Moved))
        move(fitted.topLeft());
    resize(client);
}

void FrameWindow::setVisible(bool visible) {
    if (visible && isWindow() && !isVisible())
        FitToScreen();
    QMainWindow::setVisible(visible);
}

bool FrameWindow::OnCommand(int id) {
    if (view_ && view_->OnCommand(id))
        return true;
    if (view_ && (id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT)) {
        PrintActiveView(id == ID_FILE_PRINT_DIRECT);
        return true;
    }
    if (id == ID_FILE_CLOSE) {
        // Closing asks the document first, as the window's close box does.
        close();
        return true;
    }
    Application* app = Application::Instance();
    return app && app->OnCommand(id);
}

void FrameWindow::PrintActiveView(bool direct) {
    PrintView(view_, direct);
}

bool FrameWindow::CanClose() {
    Application* app = Application::Instance();
    if (app && app->MainWindow() == this)
        return app->SaveAllModified();
    Document* doc = GetActiveDocument();
    return !doc || doc->CanCloseFrame(this);
}

void FrameWindow::childEvent(QChildEvent* event) {
    // Every part the layout may place gets the still style as it arrives, before its first placing;
    // windows owned by the frame (dialogs, menus) keep the application's style.
    if (event->added()) {
        auto* part = qobject_cast<QWidget*>(event->child());
        if (part && !part->isWindow())
            part->setStyle(FramePartStyle());
    }
    QMainWindow::childEvent(event);
}

void FrameWindow::closeEvent(QCloseEvent* event) {
    if (!CanClose()) {
        event->ignore();
        return;
    }
    event->accept();
    Application* app = Application::Instance();
    if (app && app->MainWindow() == this) {
        // The main window takes every document with it and ends the program.
        QTimer::singleShot(0, qApp, [] {
            if (Application* a = Application::Instance())
                a->CloseAllDocuments();
            QApplication::quit();
        });
        return;
    }
    if (docTemplate_) {
        DocTemplate* t = docTemplate_;
        QTimer::singleShot(0, qApp, [t] { t->CloseDocument(); });
    }
}

}  // namespace fw
