#include "viewer/viewer_doc_template.h"

#include <QPainter>

#include "platform/command_ids.h"
#include "resources/string_table.h"

void CViewerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(42, 95, 170));
    if (fw::Document* doc = GetDocument()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, doc->PathName());
    }
}

CViewerMainFrame::CViewerMainFrame() {
    resize(800, 600);
}

bool CViewerMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_PREFCHANGEDMSG:
        case ID_CMCHANGEDMSG:
            return true;  // nothing shown yet depends on the preferences
        default:
            return fw::FrameWindow::OnCommand(id);
    }
}

CViewerDocTemplate::CViewerDocTemplate(unsigned pathListFormat)
    : fw::DocTemplate(QString::fromStdString(LoadResString(130))), pathListFormat_(pathListFormat) {}

fw::Document* CViewerDocTemplate::NewDocument() {
    auto* doc = new CViewerDoc;
    doc->SetPathListFormat(pathListFormat_);
    return doc;
}

bool CViewerDocTemplate::CanClose() {
    fw::Document* doc = GetDocument();
    if (!doc)
        return true;
    if (fw::FrameWindow* frame = GetFrame())
        frame->ActivateFrame();
    return doc->CanCloseFrame(GetFrame());
}
