#include "platform/framework/frame_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/printing.h"
#include "platform/framework/view.h"

namespace fw {

FrameWindow::FrameWindow(QWidget* parent) : QMainWindow(parent) {}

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

bool FrameWindow::OnCommand(int id) {
    if (view_ && view_->OnCommand(id))
        return true;
    if (view_ && (id == ID_FILE_PRINT || id == ID_FILE_PRINT_DIRECT)) {
        PrintView(view_, id == ID_FILE_PRINT_DIRECT);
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

bool FrameWindow::CanClose() {
    Application* app = Application::Instance();
    if (app && app->MainWindow() == this)
        return app->SaveAllModified();
    Document* doc = GetActiveDocument();
    return !doc || doc->CanCloseFrame(this);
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
