/*
 * Keeps one document, its frame and its view together and reuses them for later opens while they
 * exist. OpenDocumentFile drives the sequence: settle unsaved changes or create the document,
 * create a frame if there is none, load or start the document, then update and show the frame. The
 * document is owned through document_, while frame_ only tracks a widget that can also be
 * destroyed from elsewhere. CloseDocument takes both down, and FrameDestroyed handles a frame that
 * goes by itself.
 */
#include "platform/framework/doc_template.h"

#include <QFileInfo>

#include "platform/framework/application.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"
#include "resources/string_table.h"

namespace fw {

DocTemplate::DocTemplate(const QString& docString) : docStrings_(docString.split(QLatin1Char('\n'))) {}

DocTemplate::~DocTemplate() {
    CloseDocument();
}

QString DocTemplate::GetDocString(int index) const {
    return index >= 0 && index < docStrings_.size() ? docStrings_[index] : QString();
}

// The file name must be longer than the extension: with ".abc", "a.abc" passes (5 > 4) but a file
// named just ".abc" does not (4 > 4).
bool DocTemplate::MatchesPath(const QString& path) const {
    const QString ext = GetDocString(filterExt);
    return !ext.isEmpty() && path.endsWith(ext, Qt::CaseInsensitive) &&
           QFileInfo(path).fileName().size() > ext.size();
}

DocTemplate::Confidence DocTemplate::MatchDocType(const QString& path) const {
    if (document_ && !document_->PathName().isEmpty()) {
        const QString open = QFileInfo(document_->PathName()).canonicalFilePath();
        // canonicalFilePath is empty for a file that does not exist, so without the empty check
        // two missing files would count as the same one.
        if (!open.isEmpty() && open == QFileInfo(path).canonicalFilePath())
            return AlreadyOpen;
    }
    return MatchesPath(path) ? AttemptNative : AttemptForeign;
}

Document* DocTemplate::CreateNewDocument() {
    if (document_)
        return document_.get();
    document_.reset(NewDocument());
    if (document_)
        document_->docTemplate_ = this;
    return document_.get();
}

FrameWindow* DocTemplate::CreateNewFrame(Document* document, FrameWindow* /*other*/) {
    FrameWindow* frame = NewFrame();
    if (!frame)
        return nullptr;
    View* view = NewView();
    if (!view) {
        delete frame;
        return nullptr;
    }
    frame->docTemplate_ = this;
    frame->view_ = view;
    view->document_ = document;
    // From here on the frame owns the view, so deleting the frame deletes the view too.
    frame->setCentralWidget(view);
    frame_ = frame;
    Application* app = Application::Instance();
    if (app && !app->MainWindow())
        app->SetMainWindow(frame);
    return frame;
}

void DocTemplate::InitialUpdateFrame(FrameWindow* frame, Document* document, bool visible) {
    if (View* view = frame->GetActiveView())
        view->OnInitialUpdate();
    frame->setWindowTitle(FrameTitle(document));
    if (visible)
        frame->ActivateFrame();
}

QString DocTemplate::FrameTitle(const Document* document) const {
    return document && !document->Title().isEmpty() ? document->Title() : GetDocString(windowTitle);
}

void DocTemplate::SetDefaultTitle(Document* document) {
    QString title = GetDocString(docName);
    if (title.isEmpty())
        title = GetDocString(windowTitle);
    document->SetTitle(title);
}

void DocTemplate::ReportCreateFailure() {
    if (Application* app = Application::Instance())
        app->MessageBox(QString::fromStdString(LoadResString(61700)));
}

Document* DocTemplate::OpenDocumentFile(const QString& path, bool visible) {
    bool created = false;
    Document* document = document_.get();
    if (document) {
        if (!document->SaveModified())
            return nullptr;
    } else {
        document = CreateNewDocument();
        if (!document) {
            ReportCreateFailure();
            return nullptr;
        }
        created = true;
    }
    FrameWindow* frame = frame_;
    if (!frame) {
        frame = CreateNewFrame(document, nullptr);
        if (!frame) {
            ReportCreateFailure();
            if (created)
                document_.reset();
            return nullptr;
        }
        created = true;
    }
    if (path.isEmpty()) {
        // The default title is set first, so an OnNewDocument override can still replace it.
        SetDefaultTitle(document);
        if (!document->OnNewDocument()) {
            if (created)
                CloseDocument();
            return nullptr;
        }
    } else {
        if (!document->OnOpenDocument(path)) {
            if (created)
                CloseDocument();
            return nullptr;
        }
        // Runs only after a successful load, so a path that failed to open does not enter the
        // recent-file list here.
        document->SetPathName(path);
    }
    InitialUpdateFrame(frame, document, visible);
    return document;
}

void DocTemplate::CloseDocument() {
    if (FrameWindow* frame = frame_) {
        // Both links are cut before the delete, so the frame's destructor does not call back into
        // FrameDestroyed. The document goes last because the view still points to it while the
        // frame is torn down.
        frame_.clear();
        frame->docTemplate_ = nullptr;
        Application* app = Application::Instance();
        if (app && app->MainWindow() == frame)
            app->SetMainWindow(nullptr);
        delete frame;
    }
    document_.reset();
}

void DocTemplate::FrameDestroyed(FrameWindow* frame) {
    if (frame_ == frame)
        frame_.clear();
}

}  // namespace fw
