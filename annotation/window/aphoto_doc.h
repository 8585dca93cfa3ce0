#pragma once

// The annotation window's document: one PVN document body, what a path becomes when it is opened
// (a PVN document, a camera's annotation description, or a photo as the main image of a new
// document), the save with its read-only option, the origin state, and the refusal of changes
// while read-only.

#include "annotation/document/photo_doc_body.h"
#include "platform/commands.h"
#include "platform/framework/document.h"

#include <QString>

#include <functional>
#include <memory>

class CAPhotoView;

class CAPhotoDoc : public fw::Document {
    Q_OBJECT
public:
    CAPhotoDoc();

    kv::PhotoDocBody& Body() { return *body_; }
    CAPhotoView* View() const;

    // The open that replaces the document. A file no importer reads shows 6173 and answers
    // `unsupportedResult`; an image outside 8..3840 pixels a side shows 6260 and fails.
    virtual bool OpenDocumentChecked(const QString& path, bool unsupportedResult, int32_t loadDirectly);
    // The open into the current document: a parent image while the document was made from one
    // image, else a replacement. False while read-only.
    bool OpenIntoDocument(const QString& path);
    bool AddParentImage(const QString& path);

    bool OnOpenDocument(const QString& path) override;
    bool OnNewDocument() override;
    void DeleteContents() override;
    void SetPathName(const QString& path, bool addToRecentList = true) override;
    void SetModifiedFlag(bool modified = true) override;
    bool CanCloseFrame(fw::FrameWindow* frame) override;
    bool DoFileSave() override;

    void OnFileSave();
    void OnFileSaveAs();
    // Saves under `path`, or asks for a name when it is empty. True when saved.
    bool DoSave(const QString& path, bool replace = true);
    // The save dialog: 0 cancelled (or a name the file system cannot take, after 6254), 1 OK, 2 OK
    // with the read-only box ticked but 6252 cancelled. On 1 `readOnly` is the state the saved
    // document asks for; on 2 it stays as it came in.
    int PromptSaveFileName(QString& name, int titleId, bool& readOnly);
    // The store step of every save and of the mail copy: the identifier, the origin state, and
    // the view's title, quality and contents.
    void PrepareBodyForStore(kv::PhotoDocBody& body) const;

    bool IsReadOnly() const { return body_->readOnly == 1; }
    void SetReadOnly(bool readOnly);
    void SetViewOnly(bool viewOnly);
    int32_t GetOriginState() const { return originState_; }
    void SetOriginState(int32_t state) { originState_ = state; }
    const QString& SourceImagePath() const { return sourceImagePath_; }
    const QString& ImportedAnnotationPath() const { return cameraAnnotationPath_; }
    void SetImportedAnnotationPath(const QString& path) { cameraAnnotationPath_ = path; }
    int32_t LoadDirectly() const { return loadDirectly_; }
    // Whether the last open got as far as emptying the document (a refused file does not).
    bool LastOpenTouchedContents() const { return openTouched_; }

    bool OnCommand(int id);
    void OnUpdateCommand(kv::CommandState& state);

    // Tests answer the save dialog here: the hook gets the proposed name and title id, returns false
    // for Cancel, and fills in the chosen name and the read-only box.
    using SaveDialogHook = std::function<bool(QString& name, int titleId, bool& readOnlyBox)>;
    static void SetSaveDialogHook(SaveDialogHook hook);

private:
    bool LoadDocument(const QString& path);
    bool OpenImageAsDocument(const QString& path);
    bool ImportCameraAnnotation(const QString& path);
    // False only when the content limits refused the content.
    bool AddLinkedContent(int32_t kind, const kv::AreaRect& rect, const std::string& path);
    void ShowError(const QString& text);

    std::unique_ptr<kv::PhotoDocBody> body_;
    int32_t originState_ = kv::kOriginNotSet;
    QString sourceImagePath_;
    QString cameraAnnotationPath_;
    int32_t loadDirectly_ = 1;
    bool openTouched_ = false;
};
