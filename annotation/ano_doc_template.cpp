/*
 * Opens a file into the template's document and frame, making whichever of the two is missing, and
 * shows the document's path in a plain view. OpenDocumentFile() drives the sequence: it loads
 * through CAPhotoDoc::OpenChecked(), then sets the path, then has the frame updated. The template
 * hands its read-only flag and open option to the document, and its viewer pointer to a new frame.
 */
#include "annotation/ano_doc_template.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>

#include "platform/command_ids.h"
#include "resources/string_table.h"

bool CAPhotoDoc::OpenChecked(const QString& path, bool readOnly, int32_t /*option*/) {
    // A failed load returns before the two members change, so they still describe the previous
    // file.
    if (!fw::Document::OnOpenDocument(path))
        return false;
    readOnly_ = readOnly;
    importedPath_.clear();
    return true;
}

void CAPhotoView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 251, 240));
    if (fw::Document* doc = GetDocument()) {
        p.setPen(QColor(42, 0, 85));
        p.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, doc->PathName());
    }
}

CAnoMainFrame::CAnoMainFrame() {
    resize(800, 600);
}

bool CAnoMainFrame::OnCommand(int id) {
    switch (id) {
        case ID_PREFCHANGEDMSG:
        case ID_CMCHANGEDMSG:
            return true;  // nothing shown yet depends on the preferences
        default:
            return fw::FrameWindow::OnCommand(id);
    }
}

CAnoDocTemplate::CAnoDocTemplate(unsigned pathListFormat, bool openReadOnly)
    : fw::DocTemplate(QString::fromStdString(LoadResString(129))),
      pathListFormat_(pathListFormat),
      openReadOnly_(openReadOnly) {}

fw::FrameWindow* CAnoDocTemplate::NewFrame() {
    auto* frame = new CAnoMainFrame;
    // The frame gets the pointer held at this moment; a later SetViewerTemplate() on the template
    // does not reach an existing frame.
    frame->SetViewerTemplate(viewerTemplate_);
    return frame;
}

bool CAnoDocTemplate::MatchesPath(const QString& path) const {
    static const char* const kImages[] = {"jpg", "jpeg", "jpe", "bmp", "tif", "tiff"};
    if (fw::DocTemplate::MatchesPath(path))
        return true;
    // suffix() is the part after the last dot, so "scan.v2.JPG" gives "JPG" and matches "jpg"
    // without regard to case.
    const QString suffix = QFileInfo(path).suffix();
    for (const char* ext : kImages)
        if (suffix.compare(QLatin1String(ext), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

fw::Document* CAnoDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
    if (path.isEmpty())
        return fw::DocTemplate::OpenDocumentFile(path, visible);
    // No save question here: callers ask CanCloseCurrentDocument() first when they replace a document.
    bool created = false;
    // The cast relies on NewDocument() making a CAPhotoDoc; a template with another document type
    // would break it.
    auto* doc = static_cast<CAPhotoDoc*>(GetDocument());
    if (!doc) {
        doc = static_cast<CAPhotoDoc*>(CreateNewDocument());
        if (!doc) {
            ReportCreateFailure();
            return nullptr;
        }
        created = true;
    }
    fw::FrameWindow* frame = GetFrame();
    if (!frame) {
        frame = CreateNewFrame(doc, nullptr);
        if (!frame) {
            ReportCreateFailure();
            // Without a frame the document is closed too, whether or not this call made it.
            CloseDocument();
            return nullptr;
        }
        created = true;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = doc->OpenChecked(path, openReadOnly_, openOption_);
    // Restored before the result is tested, so both outcomes take the wait cursor off Qt's
    // override stack.
    QApplication::restoreOverrideCursor();
    if (!opened) {
        // A document and frame that were both there before stay open when the new file fails to
        // load.
        if (created)
            CloseDocument();
        return nullptr;
    }
    // The view paints PathName(), so the path has to be set before the frame is first updated.
    doc->SetPathName(path);
    InitialUpdateFrame(frame, doc, visible);
    return doc;
}

fw::Document* CAnoDocTemplate::OpenIntoCurrentDocument(const QString& path, bool visible) {
    // Until the document holds images, a file put into it replaces it.
    return OpenDocumentFile(path, visible);
}

bool CAnoDocTemplate::CanCloseCurrentDocument() {
    fw::Document* doc = GetDocument();
    if (!doc)
        return true;
    // The frame comes forward first, so the question appears with the window it concerns.
    if (fw::FrameWindow* frame = GetFrame())
        frame->ActivateFrame();
    return doc->CanCloseFrame(GetFrame());
}

QString CAnoDocTemplate::GetImportedAnnotationPath() const {
    auto* doc = static_cast<CAPhotoDoc*>(GetDocument());
    return doc ? doc->ImportedAnnotationPath() : QString();
}

void CAnoDocTemplate::ClearImportedAnnotationPath() {
    if (auto* doc = static_cast<CAPhotoDoc*>(GetDocument()))
        doc->SetImportedAnnotationPath(QString());
}
