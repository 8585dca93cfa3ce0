/*
 * Loads, keeps and saves one annotation document, whose data live in body_ while the view found
 * through the frame displays and edits them. Opening runs from OpenDocumentChecked() through
 * OnOpenDocument() to LoadDocument(), which reads a PVN file or, outside the reader build, starts
 * a new document from an image or a camera description. Saving meets in DoSave(), which asks for a
 * name if needed, collects the view's contents into the body and writes it. originState_ records
 * how the document came about and decides whether a further image replaces it or joins it. The
 * reader build leaves out importing and saving.
 */
#include "annotation/window/aphoto_doc.h"

#include "annotation/contents/ano_user_settings.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/window/aphoto_view.h"
#if !defined(KV_READER_BUILD)
#include "annotation/document/camera_annotation.h"
#endif
#include "base/file_helpers.h"
#include "base/res_text.h"
#include "dialogs/file_save_dlog.h"
#include "imageio/importable_file.h"
#include "platform/archive.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/frame_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>

#include <climits>
#include <cstdlib>

namespace {

// The user's setting that keeps the folder Save as last wrote into.
constexpr char kSaveAsFolderSetting[] = "AnoSaveAsFolder";

// One hook shared by all documents, empty until SetSaveDialogHook() fills it. While it is set,
// PromptSaveFileName() calls it in place of the dialog.
CAPhotoDoc::SaveDialogHook& DialogHook() {
    static CAPhotoDoc::SaveDialogHook hook;
    return hook;
}

// Works without an application object too; the message box then has no parent and no title.
// Returns the id of the button pressed.
int Ask(const QString& text, unsigned type) {
    fw::Application* app = fw::Application::Instance();
    return app ? app->MessageBox(text, type) : fw::ShowMessageBox({nullptr, text, QString(), type});
}

// The warning for a document that ends early: how many contents were read, and of how many when
// the file got as far as saying so.
QString DamagedDocumentText(int read, int declared) {
    // With 5 declared and 3 read the text names both numbers. A declared count below the number
    // read cannot be meant, so then only the number read is given.
    const QString counted =
        declared >= read
            ? QStringLiteral("コンテンツ %1 個のうち %2 個を読み込みました。").arg(declared).arg(read)
            : QStringLiteral("読み込めたコンテンツは %1 個です。").arg(read);
#if defined(KV_READER_BUILD)
    return QStringLiteral("この文書は壊れています。") + counted;  // the reader saves nothing
#else
    return QStringLiteral("この文書は壊れています。") + counted +
           QStringLiteral("\n保存すると、読み込めた内容だけが残ります。");
#endif
}

#if !defined(KV_READER_BUILD)
// Whether the file system takes the name: each part within NAME_MAX bytes, the whole within PATH_MAX.
bool IsStorableName(const QString& path) {
    // The limits count bytes, not characters. A kana takes 3 bytes in UTF-8, so with a NAME_MAX of
    // 255 a name of 85 kana fits and one of 86 does not.
    const QByteArray bytes = path.toUtf8();
    // PATH_MAX includes the closing null byte, so a path of exactly that length is already too
    // long.
    if (bytes.size() >= PATH_MAX)
        return false;
    for (const QByteArray& part : bytes.split('/'))
        if (part.size() > NAME_MAX)
            return false;
    return true;
}
#endif

const kv::CommandMap<CAPhotoDoc>& Commands() {
#if defined(KV_READER_BUILD)
    static const auto map = kv::CommandMap<CAPhotoDoc>();  // the reader saves nothing
#else
    static const auto map = kv::CommandMap<CAPhotoDoc>()
                                .on(ID_FILE_SAVE, &CAPhotoDoc::OnFileSave)
                                .on(ID_FILE_SAVE_AS, &CAPhotoDoc::OnFileSaveAs);
#endif
    return map;
}

}  // namespace

// body_ is filled from the start and only ever replaced by a new body, so the methods here use it
// without a null check.
CAPhotoDoc::CAPhotoDoc() : body_(std::make_unique<kv::PhotoDocBody>(GetJpegQualitySetting())) {}

void CAPhotoDoc::SetSaveDialogHook(SaveDialogHook hook) {
    DialogHook() = std::move(hook);
}

// Null while the document has no frame or the frame's active view is of another class. A document
// can therefore be loaded without being displayed.
CAPhotoView* CAPhotoDoc::View() const {
    fw::FrameWindow* frame = GetFrame();
    return frame ? qobject_cast<CAPhotoView*>(frame->GetActiveView()) : nullptr;
}

void CAPhotoDoc::ShowError(const QString& text) {
    Ask(text, fw::MB_OK | fw::MB_ICONEXCLAMATION);
}

bool CAPhotoDoc::OnCommand(int id) {
    return Commands().dispatch(*this, id);
}

void CAPhotoDoc::OnUpdateCommand(kv::CommandState& state) {
    // Relies on the order of the origin values: adding stays possible up to the state with one
    // image. Other commands keep the state they came with.
    if (state.id == ID_ADD_PARENT_IMAGE)
        state.enabled = !IsReadOnly() && originState_ <= kv::kOriginOneImage;
}

// Opening -----------------------------------------------------------------------------------

bool CAPhotoDoc::OpenDocumentChecked(const QString& path, bool unsupportedResult, int32_t loadDirectly) {
    // An unsupported type returns unsupportedResult, so the caller chooses how that case counts;
    // an image that is too large returns false.
    const std::string p = path.toStdString();
    // Turns true only in OnOpenDocument(), so after a failure it tells whether the former contents
    // were already dropped or a check stopped the open before that.
    openTouched_ = false;
#if defined(KV_READER_BUILD)
    // The reader loads PVN documents only.
    if (!kv::IsPvnFile(p)) {
        ShowError(kv::ResText(6173));
        return unsupportedResult;
    }
#else
    if (!kv::IsPvnFile(p) && !kv::IsCameraAnnotationFile(p)) {
        if (!kv::IsImportableFile(p)) {
            ShowError(kv::ResText(6173));
            return unsupportedResult;
        }
        if (!kv::IsImageFileSizeAllowed(p)) {
            ShowError(kv::ResText(6260));
            return false;
        }
    }
#endif
    // Handed over through a member because OnOpenDocument() takes only a path;
    // OpenImageAsDocument() reads it. It goes back to 0 so that a later open that skips this
    // method does not inherit it.
    loadDirectly_ = loadDirectly;
    const bool opened = OnOpenDocument(path);
    loadDirectly_ = 0;
    return opened;
}

bool CAPhotoDoc::OnOpenDocument(const QString& path) {
    openTouched_ = true;
    // The old contents go before the new ones are read, so a failed open leaves an empty document,
    // not the former one. The second call below clears what a failed load had already filled in.
    DeleteContents();
    fw::Document::SetModifiedFlag(false);
    if (!LoadDocument(path)) {
        DeleteContents();
        return false;
    }
    // Loading may have set the flag itself, for an imported image or a damaged document. It is
    // kept unless the document is read-only.
    fw::Document::SetModifiedFlag(IsModified() && !IsReadOnly());
    return true;
}

bool CAPhotoDoc::LoadDocument(const QString& path) {
    sourceImagePath_.clear();
    cameraAnnotationPath_.clear();
    const std::string p = path.toStdString();
    bool ok = false;
    if (kv::IsPvnFile(p)) {
        std::vector<uint8_t> bytes;
        if (!kv::ReadWholeFile(p, bytes)) {
            ShowError(kv::ResText(6129));
            return false;
        }
        body_ = std::make_unique<kv::PhotoDocBody>(GetJpegQualitySetting());
        kv::PhotoDocBody::LoadReport report;
        // An empty file is no error: loading is skipped and the fresh body is shown.
        if (!bytes.empty()) {
            try {
                report = body_->Load(bytes);
            } catch (const std::exception&) {
                // Load() may have filled part of the body before it threw, so a new one takes its
                // place.
                body_ = std::make_unique<kv::PhotoDocBody>(GetJpegQualitySetting());
                ShowError(kv::ResText(6129));
                return false;
            }
            // In documents up to version 1.0 the contents get the current user's name. "1.0"
            // qualifies and "1.1" does not; text that is no number reads as 0 and qualifies as
            // well.
            if (std::atof(body_->version.c_str()) <= 1.0)
                for (kv::ContentTreeItem& item : body_->contents)
                    item.record.SetUserName(AnoUserSettings().UserName.toStdString());
        }
        originState_ = body_->originState;
        CAPhotoView* view = View();
        ok = view == nullptr || view->ShowDocument(*body_);
        if (ok && !report.complete) {
            // What was read is shown; nothing is written until the user saves, and closing asks.
            ShowError(DamagedDocumentText(static_cast<int>(body_->contents.size()), report.declaredContents));
            // Goes to the base class because this class's own SetModifiedFlag() ignores true for a
            // read-only document; OnOpenDocument() settles that case afterwards.
            fw::Document::SetModifiedFlag(true);
        }
    }
#if !defined(KV_READER_BUILD)
    else if (kv::IsCameraAnnotationFile(p)) {
        ok = ImportCameraAnnotation(path);
        if (ok)
            cameraAnnotationPath_ = path;
    } else {
        ok = OpenImageAsDocument(path);
    }
#endif
    if (ok) {
        if (CAPhotoView* view = View()) {
            // Comes after loading because only then does the body hold the read-only state of the
            // opened document.
            view->SetReadOnlyUI(IsReadOnly());
            // A new document's folder is its main image's.
            const QString shown = sourceImagePath_.isEmpty() ? path : sourceImagePath_;
            if (view->ImagePane() != nullptr)
                view->ImagePane()->ShowDocumentFolder(QFileInfo(shown).absolutePath());
        }
    }
    return ok;
}

#if !defined(KV_READER_BUILD)
// Makes a new, unsaved document with the image as its main image. It is marked modified at once,
// since no PVN file holds it yet. The image's path is kept for the folder display and for
// proposing a save name.
bool CAPhotoDoc::OpenImageAsDocument(const QString& path) {
    CAPhotoView* view = View();
    if (view == nullptr || !view->OpenMainImage(path, loadDirectly_))
        return false;
    fw::Document::SetModifiedFlag(true);
    const QString title = QString::fromStdString(kv::DocTitleFromFile(path.toStdString()));
    SetTitle(title);
    view->SetTitle(title);
    originState_ = kv::kOriginOneImage;
    SetReadOnly(false);
    sourceImagePath_ = path;
    return true;
}

// Opens the main photo named in the description, then adds its linked contents one by one. Kinds,
// rectangles and paths are parallel lists: index i of each belongs to the same content.
bool CAPhotoDoc::ImportCameraAnnotation(const QString& path) {
    kv::CameraAnnotation description;
    try {
        if (!description.Parse(path.toStdString()))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    const QString mainImage = QString::fromStdString(description.GetMainImagePath());
    if (!QFileInfo(mainImage).isFile())
        return true;  // nothing more: an empty document, as the description names no photo here
    if (!OpenImageAsDocument(mainImage))
        return false;
    if (View() != nullptr)
        for (size_t i = 0; i < description.Kinds().size(); ++i)
            if (!AddLinkedContent(description.Kinds()[i], description.Rects()[i], description.Paths()[i]))
                break;  // the content limits are reached: one refusal is enough
    return true;
}

// The result says whether to go on, not whether the content was added: a file that cannot be read
// is skipped with true, and only a refusal by the view returns false and ends the caller's loop.
// The caller has checked that the view exists.
bool CAPhotoDoc::AddLinkedContent(int32_t kind, const kv::AreaRect& rect, const std::string& path) {
    kv::ContentRecord record(kind, AnoUserSettings().UserName.toStdString(), kv::ContentRecord::Now(),
                             kv::ContentArea(rect, kv::kShapeRectangle));
    CAPhotoView* view = View();
    bool ok = false;
    if (kind == kv::kContentImage) {
        kv::CRawImage image;
        ok = view->LoadImageFile(path, image) && record.SetImage(path, image);
    } else if (kind == kv::kContentSound) {
        ok = record.SetFile(path);
    }
    return !ok || view->AddContent(record);
}

#endif

bool CAPhotoDoc::OpenIntoDocument(const QString& path) {
#if defined(KV_READER_BUILD)
    Q_UNUSED(path);
    return false;  // every document is read-only in the reader
#else
    if (IsReadOnly())
        return false;
    const std::string p = path.toStdString();
    const bool pvn = kv::IsPvnFile(p);
    // Only files opened as plain images have a size limit here; the check comes before anything in
    // the document changes.
    if (!pvn && !kv::IsCameraAnnotationFile(p) && !kv::IsImageFileSizeAllowed(p)) {
        ShowError(kv::ResText(6260));
        return false;
    }
    bool ok;
    // A PVN file replaces the document in any case. Another file joins as a parent image only
    // while the document holds exactly one image: opening a JPEG into such a document adds it,
    // into an empty one makes it the main image.
    if (pvn || originState_ != kv::kOriginOneImage)
        ok = OnOpenDocument(path);
    else
        ok = AddParentImage(path);
    // A PVN file keeps the flag OnOpenDocument() gave it; anything else has changed the document.
    if (ok && !pvn)
        SetModifiedFlag(true);
    return ok;
#endif
}

#if !defined(KV_READER_BUILD)
bool CAPhotoDoc::AddParentImage(const QString& path) {
    CAPhotoView* view = View();
    if (view == nullptr || !view->AddParentImage(path))
        return false;
    SetModifiedFlag(true);
    // From now on OpenIntoDocument() no longer adds to this document but replaces it.
    originState_ = kv::kOriginParentAdded;
    return true;
}
#endif

// State ---------------------------------------------------------------------------------------

void CAPhotoDoc::SetReadOnly(bool readOnly) {
    // The state lives in the body and so is written to the file with it; the view only mirrors it
    // in its controls.
    body_->readOnly = readOnly ? 1 : 0;
    if (CAPhotoView* view = View())
        view->SetReadOnlyUI(readOnly);
}

void CAPhotoDoc::SetViewOnly(bool viewOnly) {
    body_->readOnly = 1;
    if (CAPhotoView* view = View())
        view->SetViewOnlyUI(viewOnly);
}

void CAPhotoDoc::SetModifiedFlag(bool modified) {
    // A read-only document cannot become modified, but clearing the flag works for it too. Loading
    // and saving go around this check by calling the base class.
    if (modified && IsReadOnly())
        return;
    fw::Document::SetModifiedFlag(modified);
}

void CAPhotoDoc::SetPathName(const QString& path, bool addToRecentList) {
    // Only a PVN path is kept as the document's path. For an image the path stays empty, so Save
    // asks for a name instead of writing over the image. The title loses just the last suffix:
    // "a.b.jpg" gives "a.b".
    if (kv::IsPvnFile(path.toStdString())) {
        fw::Document::SetPathName(path, addToRecentList);
        return;
    }
    fw::Document::SetPathName(QString(), false);
    SetTitle(QFileInfo(path).completeBaseName());
}

bool CAPhotoDoc::OnNewDocument() {
    if (!fw::Document::OnNewDocument())
        return false;
    body_ = std::make_unique<kv::PhotoDocBody>(GetJpegQualitySetting());
    originState_ = kv::kOriginNotSet;
    sourceImagePath_.clear();
    cameraAnnotationPath_.clear();
    SetTitle(QString());
    return true;
}

void CAPhotoDoc::DeleteContents() {
    // The panes are reset while the old body still exists; only then is it replaced.
    if (CAPhotoView* view = View())
        view->ResetPanes();
    body_ = std::make_unique<kv::PhotoDocBody>(GetJpegQualitySetting());
    fw::Document::DeleteContents();
}

bool CAPhotoDoc::CanCloseFrame(fw::FrameWindow* frame) {
    CAPhotoView* view = View();
    if (view == nullptr)
        return true;
    // The view is asked first; if it refuses, the base class's own check does not run.
    if (!view->CanClose())
        return false;
    return fw::Document::CanCloseFrame(frame);
}

// Saving ----------------------------------------------------------------------------------------

#if defined(KV_READER_BUILD)
bool CAPhotoDoc::DoFileSave() {
    return false;  // the reader saves nothing
}
#else
bool CAPhotoDoc::DoFileSave() {
    const QString path = PathName();
    // Saves in place only if the file still exists and can be written. For a new document, a
    // deleted file or a write-protected one the empty path makes DoSave() ask for a name.
    if (!path.isEmpty() && QFileInfo::exists(path) && !kv::IsReadOnlyFile(path.toStdString()))
        return DoSave(path);
    return DoSave(QString());
}

void CAPhotoDoc::OnFileSave() {
    const QString path = PathName();
    // The question comes only when an existing file would be overwritten; a document without one
    // goes straight on.
    if (!path.isEmpty() && QFileInfo::exists(path) && Ask(kv::ResText(6269), fw::MB_OKCANCEL) != fw::IDOK)
        return;
    DoFileSave();
}

void CAPhotoDoc::OnFileSaveAs() {
    DoSave(QString());
}

// An empty path asks the user for a name, a given one is written without asking. With replace the
// document goes on under the new name; without it, it keeps its former path.
bool CAPhotoDoc::DoSave(const QString& path, bool replace) {
    QString name = path;
    CAPhotoView* view = View();
    // Starts with the document's own state, which holds when a path is given; the save dialog can
    // change it.
    bool readOnly = IsReadOnly();
    if (name.isEmpty()) {
        kv::SaveProposal proposal;
        proposal.docPath = PathName().toStdString();
        proposal.docTitle = Title().toStdString();
        proposal.paneTitle = view ? view->GetTitle().toStdString() : std::string();
        proposal.sourceImagePath = sourceImagePath_.toStdString();
        proposal.replace = replace;
        name = QString::fromStdString(kv::ProposeSaveName(proposal));
        if (PromptSaveFileName(name, replace ? 61441 : 61444, readOnly) == 0)
            return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The file carries the state asked for; the document takes it only once the file is written.
    const int32_t wasReadOnly = body_->readOnly;
    body_->readOnly = readOnly ? 1 : 0;
    // Has to run before writing: until then the body lacks what the user changed in the view.
    PrepareBodyForStore(*body_);
    std::string error;
    const bool saved = kv::SavePhotoDocFile(*body_, name.toStdString(), &error);
    QApplication::restoreOverrideCursor();
    if (!saved) {
        // Puts the former state back, so a failed save leaves the document as it was.
        body_->readOnly = wasReadOnly;
        ShowError(error.empty() ? kv::ResText(6131)
                                : kv::ResText(6131) + QStringLiteral("\n") + QString::fromStdString(error));
        return false;
    }
    // Only a folder chosen in the dialog is remembered, not that of a save in place.
    if (path.isEmpty())
        RememberSaveDialogFolder(kSaveAsFolderSetting, QFileInfo(name).absolutePath());
    fw::Document::SetModifiedFlag(false);
    // Only a document that came from a camera description reports its saving to the view's owner.
    if (!cameraAnnotationPath_.isEmpty() && view != nullptr)
        view->PostToOwner(ID_ANODOCSAVED);
    if (replace)
        SetPathName(name);
    SetReadOnly(readOnly);
    return true;
}

// Fills in what the body does not follow by itself: the identifier, the origin state and the
// view's current contents. Without a view the loaded contents are stored as they are.
void CAPhotoDoc::PrepareBodyForStore(kv::PhotoDocBody& body) const {
    body.identifier = "KaveroNotaviser";
    body.originState = originState_;
    if (CAPhotoView* view = View())
        view->CopyToBody(body);
}

// name goes in as the proposal and comes back as the choice. A result of 0 means there is no name
// to save under, and DoSave() stops.
int CAPhotoDoc::PromptSaveFileName(QString& name, int titleId, bool& readOnly) {
    bool readOnlyBox = false;
    if (DialogHook()) {
        if (!DialogHook()(name, titleId, readOnlyBox))
            return 0;
    } else {
        QFileDialog dialog(View(), kv::ResText(titleId));
        // Qt's own dialog is needed because the check box below is put into its layout, which a
        // native dialog does not offer.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(kv::ResText(129).split(QLatin1Char('\n')).value(3));
        // Added when the user types no suffix: "photo" becomes "photo.pvn".
        dialog.setDefaultSuffix(QStringLiteral("pvn"));
        // A name without a folder would open in the program's working folder.
        if (!name.contains(QLatin1Char('/')))
            dialog.setDirectory(SaveDialogFolder(PathName(), kSaveAsFolderSetting));
        // A proposal that starts with an asterisk is a pattern, not a file name, so it is not
        // entered in the name field; only its folder is used, if it has one.
        if (!name.startsWith(QLatin1Char('*')))
            dialog.selectFile(name);
        else if (name.contains(QLatin1Char('/')))
            dialog.setDirectory(QFileInfo(name).path());
        auto* box = new QCheckBox(QStringLiteral("読み取り専用で保存する"), &dialog);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return 0;
        name = dialog.selectedFiles().first();
        readOnlyBox = box->isChecked();
    }
    // Checked after both ways, as the hook can return any name just as the dialog can.
    if (!IsStorableName(name)) {
        ShowError(kv::ResText(6254));
        return 0;
    }
    if (readOnlyBox) {
        if (Ask(kv::ResText(6252), fw::MB_OKCANCEL | fw::MB_ICONQUESTION) != fw::IDOK)
            return 2;
        readOnly = true;
        return 1;
    }
    // An unticked box makes the saved document writable, even if it was read-only before.
    readOnly = false;
    return 1;
}
#endif
