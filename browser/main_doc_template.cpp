#include "browser/main_doc_template.h"

#include <QPainter>

#include "base/reg_settings.h"
#include "platform/command_ids.h"
#include "resources/string_table.h"

void CZelMainView::ShowFolder(const QString& folder) {
    folder_ = folder;
    update();
}

void CZelMainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 251, 240));
    p.setPen(QColor(42, 0, 85));
    p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, folder_);
}

CZelMainFrame::CZelMainFrame() {
    resize(960, 640);
}

void CZelMainFrame::OpenInitialFolder() {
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
