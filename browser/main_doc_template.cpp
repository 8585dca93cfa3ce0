#include "browser/main_doc_template.h"

#include "base/reg_settings.h"
#include "platform/command_ids.h"
#include "resources/string_table.h"

CZelMainFrame::CZelMainFrame() {
    resize(960, 640);
}

void CZelMainFrame::OpenInitialFolder() {
    // The folder tree selects the folder and the document broadcasts the change; until the tree
    // exists the view only learns the folder and that start-up is over.
    QString folder = QString::fromStdString(kv::GetRegStringById(kv::kPreferenceSection, 5));
    if (folder.isEmpty())
        folder = QString::fromStdString(kv::GetDesktopFolder());
    if (auto* view = qobject_cast<CZelMainView*>(GetActiveView())) {
        view->ShowFolder(folder);
        view->SetInitialised();
    }
}

bool CZelMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_PREFCHANGEDMSG:
        case ID_CMCHANGEDMSG:
            return true;  // nothing shown yet depends on the preferences
        default:
            return fw::FrameWindow::OnCommand(id);
    }
}

CMainDocTemplate::CMainDocTemplate() : fw::DocTemplate(QString::fromStdString(LoadResString(128))) {}

bool CMainDocTemplate::CanClose() {
    fw::Document* doc = GetDocument();
    return !doc || doc->CanCloseFrame(GetFrame());
}

void CMainDocTemplate::ForgetAnnotationDocument(const QString&) {}
