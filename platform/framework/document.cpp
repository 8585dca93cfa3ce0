/*
 * Holds a document's path, title and modified flag and supplies default behaviour for new, open,
 * save and close. The frame is not stored but reached through the template, so title changes and
 * view updates reach no window until a template and a frame exist. Closing goes back to the
 * template, which destroys the document.
 */
#include "platform/framework/document.h"

#include <QFileInfo>

#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"
#include "resources/string_table.h"

namespace fw {

void Document::SetPathName(const QString& path, bool addToRecentList) {
    pathName_ = path;
    SetTitle(QFileInfo(path).fileName());
    if (addToRecentList && Application::Instance())
        Application::Instance()->AddToRecentFileList(path);
}

void Document::SetTitle(const QString& title) {
    title_ = title;
    // A frame is only found through docTemplate_, so that pointer cannot be null inside this
    // branch.
    if (FrameWindow* frame = GetFrame())
        frame->setWindowTitle(docTemplate_->FrameTitle(this));
}

FrameWindow* Document::GetFrame() const {
    return docTemplate_ ? docTemplate_->GetFrame() : nullptr;
}

void Document::UpdateAllViews(View* sender, int hint) {
    FrameWindow* frame = GetFrame();
    View* view = frame ? frame->GetActiveView() : nullptr;
    if (view && view != sender && view->GetDocument() == this)
        view->OnUpdate(sender, hint);
}

bool Document::OnNewDocument() {
    DeleteContents();
    pathName_.clear();
    modified_ = false;
    return true;
}

bool Document::OnOpenDocument(const QString& path) {
    DeleteContents();
    modified_ = false;
    return QFileInfo(path).isFile();
}

bool Document::OnSaveDocument(const QString& path) {
    modified_ = false;
    return true;
}

// With a template set, this object is deleted during the call, so callers must not touch it
// afterwards.
void Document::OnCloseDocument() {
    if (docTemplate_)
        docTemplate_->CloseDocument();
}

bool Document::SaveModified() {
    if (!modified_)
        return true;
    Application* app = Application::Instance();
    const QString name = title_.isEmpty() ? QFileInfo(pathName_).fileName() : title_;
    const QString text = QString::fromStdString(LoadResString(61699)).arg(name);
    // Without an application nobody can be asked; the answer counts as No and the changes may be
    // dropped.
    const int answer = app ? app->MessageBox(text, MB_YESNOCANCEL) : IDNO;
    if (answer == IDCANCEL)
        return false;
    // A failed save returns false, which keeps the document from being discarded.
    if (answer == IDYES)
        return DoFileSave();
    return true;
}

bool Document::CanCloseFrame(FrameWindow*) {
    return SaveModified();
}

bool Document::DoFileSave() {
    return !pathName_.isEmpty() && OnSaveDocument(pathName_);
}

}  // namespace fw
