/*
 * Fills a document with one image and its display and print versions, read from a file or moved in
 * from memory, and saves the view's bitmap to the document's path. The template checks the size
 * first and then calls the framework base, for which the three factory overrides supply document,
 * frame and view. The document owns the images and gives the view their addresses rather than
 * copies. Menu and key commands come in through OnCommand and lead to the open or the save path.
 */
#include "viewer/viewer_doc_template.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "base/file_helpers.h"
#include "base/file_kinds.h"
#include "dialogs/file_save_dlog.h"
#if !defined(KV_READER_BUILD)
#include "dialogs/image_load_progress_dlog.h"
#endif
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "imageio/image_importer.h"
#include "imageio/importable_file.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_main_frame.h"
#include "viewer/viewer_view.h"

namespace {

constexpr int kLoadProgressTemplate = 913;

void Message(unsigned id) {
    if (fw::Application* app = fw::Application::Instance())
        app->MessageBox(kv::ResText(id));
}

// Bits of one whole pixel, all channels together: 3 channels of 8 bits give 24.
int BitDepthOf(const kv::CRawImage& image) {
    return image.Channels() * image.BitsPerChannel();
}

}  // namespace

// ---- document ----

CViewerView* CViewerDoc::View() const {
    fw::FrameWindow* frame = GetFrame();
    return frame ? qobject_cast<CViewerView*>(frame->GetActiveView()) : nullptr;
}

// Empties the images and the time; the title, the modified flag and the view are left to the
// caller.
void CViewerDoc::DeleteContents() {
    mainImage_.Clear();
    displayImage_.Clear();
    printImage_.Clear();
    imageTime_ = 0;
}

void CViewerDoc::UpdateView() {
    if (CViewerView* view = View())
        view->SetImages(&mainImage_, &displayImage_, &printImage_, imageTime_);
}

void CViewerDoc::OpenFromMemory(const QString& title, kv::CRawImage& main, kv::CRawImage& display,
                                kv::CRawImage& print, int64_t time) {
    DeleteContents();
    // With an invalid main image the other two are ignored, and the document ends up empty but
    // still titled and unmodified.
    if (main.IsValid()) {
        // The depth has to be read before the move, which empties the caller's image.
        sourceBitDepth_ = BitDepthOf(main);
        mainImage_.MoveFrom(main);
        imageTime_ = time;
        if (display.IsValid())
            displayImage_.MoveFrom(display);
        if (print.IsValid())
            printImage_.MoveFrom(print);
    }
    SetTitle(title);
    SetModifiedFlag(false);
    UpdateView();
}

bool CViewerDoc::OnOpenDocument(const QString& path) {
    const QFileInfo info(path);
    // This refusal comes before anything is deleted, so the image now in the document survives a
    // bad path.
    if (!info.isFile() || !info.isReadable()) {
        Message(61697);
        return false;
    }
    // From here the old image is gone: a failed or cancelled load leaves an empty document, not
    // the previous picture.
    DeleteContents();
    // The flag stays set during the load; the failure and the success exit both clear it.
    SetModifiedFlag(true);
    QWidget* parent = GetFrame();
    if (!parent && fw::Application::Instance())
        parent = fw::Application::Instance()->MainWindow();
    bool cancelled = false;
    bool loaded = false;
    // Override cursors stack, so this one needs exactly one restore, done below before either
    // exit.
    QApplication::setOverrideCursor(Qt::WaitCursor);
#if defined(KV_READER_BUILD)
    // The reader reads the file directly, without the dialog and without colour matching.
    Q_UNUSED(parent);
    kv::CImageImporter importer(kv::GetImporterMask());
    loaded = importer.LoadRawImage(path.toStdString(), mainImage_) && mainImage_.IsValid();
#else
    {
        // The inner scope destroys the dialog before the cursor is restored and a message can
        // appear.
        CImageLoadProgressDlog dialog(parent, kLoadProgressTemplate, kv::GetInstallFolder(), true, true,
                                      path.toStdString(), mainImage_, 0, true, true);
        loaded = dialog.DoModal() == fw::IDOK && mainImage_.IsValid();
        cancelled = dialog.IsCancelled();
    }
#endif
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        mainImage_.Clear();
        // Any failure but the user's cancel has the one message of the viewer.
        if (!cancelled)
            Message(6049);
        DeleteContents();
        SetModifiedFlag(false);
        UpdateView();
        if (fw::FrameWindow* frame = GetFrame())
            frame->update();
        return false;
    }
    sourceBitDepth_ = BitDepthOf(mainImage_);
    SetModifiedFlag(false);
    return true;
}

bool CViewerDoc::DoFileSave() {
    if (!PathName().isEmpty() && kv::WarnIfReadOnly(PathName().toStdString()))
        return false;
    return fw::Document::DoFileSave();
}

bool CViewerDoc::OnSaveDocument(const QString& path) {
    CViewerView* view = View();
    if (!view || !view->CanSaveInPlace())
        return false;
    // Without an application object nobody can confirm, so the save is refused.
    fw::Application* app = fw::Application::Instance();
    if (!app || app->MessageBox(kv::ResText(6269), fw::MB_OKCANCEL) != fw::IDOK)
        return false;
    // What is written is the view's display bitmap, not mainImage_. The modified flag is cleared
    // after a successful write, so a refused or failed save keeps it.
    kv::CDibBitmap bitmap;
    if (!view->GetDisplayBitmap(bitmap) || !view->SaveImage(path, bitmap, 95))
        return false;
    SetModifiedFlag(false);
    return true;
}

void CViewerDoc::OnFileOpen() {
    kv::CImageImporter importer(kv::GetImporterMask());
    const QString filter = QString::fromStdString(importer.BuildOpenFilter(true, true));
    QFileDialog dialog(GetFrame());
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(CFileSaveDlog::ToNameFilters(filter));
    // Qt's own dialog compares the patterns without case, so "*.JPG" lists "a.jpg".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The viewer's own template: another window's type match would take a JPEG away from here.
    if (fw::DocTemplate* docTemplate = GetDocTemplate())
        docTemplate->OpenDocumentFile(dialog.selectedFiles().first(), true);
}

// The result says whether the id belongs here, not whether the action worked: a refused save still
// returns true.
bool CViewerDoc::OnCommand(int id) {
    switch (id) {
        case ID_VIEWER_FILE_OPEN:
            OnFileOpen();
            return true;
#if !defined(KV_READER_BUILD)  // the reader saves nothing
        case ID_VIEWER_FILE_SAVE:
            DoFileSave();
            return true;
#endif
        default:
            return false;
    }
}

// Save is enabled by the same test that OnSaveDocument makes first. Other ids keep their state.
void CViewerDoc::OnUpdateCommand(kv::CommandState& state) {
    if (state.id == ID_VIEWER_FILE_SAVE) {
        CViewerView* view = View();
        state.enabled = view && view->CanSaveInPlace();
    }
}

// ---- template ----

CViewerDocTemplate::CViewerDocTemplate(unsigned pathListFormat)
    : fw::DocTemplate(kv::ResText(130)), pathListFormat_(pathListFormat) {}

fw::Document* CViewerDocTemplate::NewDocument() {
    auto* doc = new CViewerDoc;
    doc->SetPathListFormat(pathListFormat_);
    return doc;
}

fw::FrameWindow* CViewerDocTemplate::NewFrame() {
    return new CViewerMainFrame;
}

fw::View* CViewerDocTemplate::NewView() {
    return new CViewerView;
}

fw::Document* CViewerDocTemplate::OpenDocumentFile(const QString& path, bool visible) {
    // OpenImageFromMemory passes an empty path after its own check of the pixel size, so no file
    // is examined then.
    if (!path.isEmpty() && !kv::IsImageFileSizeAllowed(path.toStdString())) {
        Message(6260);
        return nullptr;
    }
    return fw::DocTemplate::OpenDocumentFile(path, visible);
}

fw::Document* CViewerDocTemplate::OpenImageFromMemory(const QString& title, kv::CRawImage& main,
                                                      kv::CRawImage& display, kv::CRawImage& print,
                                                      int64_t time) {
    if (!kv::IsImageSizeAllowed(main.Width(), main.Height())) {
        Message(6260);
        return nullptr;
    }
    // The empty document is made first and filled afterwards; if this gives null, the caller's
    // images have not been moved.
    auto* doc = qobject_cast<CViewerDoc*>(OpenDocumentFile(QString(), true));
    if (!doc)
        return nullptr;
    doc->OpenFromMemory(title, main, display, print, time);
    return doc;
}

fw::DocTemplate::Confidence CViewerDocTemplate::MatchDocType(const QString& path) const {
    if (fw::DocTemplate::MatchDocType(path) == AlreadyOpen)
        return AlreadyOpen;
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return NoAttempt;
    // QFileInfo gives the suffix without its dot, so it is put back: PHOTO.JPG gives .JPG, which
    // matches a listed .jpg because case is ignored.
    const QString ext = QLatin1Char('.') + suffix;
    kv::CImageImporter importer(kv::GetImporterMask());
    std::vector<std::string> extensions;
    importer.GetAllExtensions(extensions);
    for (const std::string& e : extensions) {
        if (QString::fromStdString(e).compare(ext, Qt::CaseInsensitive) == 0)
            return AttemptNative;
    }
    return NoAttempt;
}

bool CViewerDocTemplate::CanClose() {
    fw::Document* doc = GetDocument();
    if (!doc)
        return true;
    fw::FrameWindow* frame = GetFrame();
    // Settings are stored before the question, so they are kept even when the user then refuses to
    // close.
    if (auto* viewerFrame = qobject_cast<CViewerMainFrame*>(frame))
        viewerFrame->StoreSettings();
    if (frame)
        frame->ActivateFrame();
    return doc->CanCloseFrame(frame);
}
