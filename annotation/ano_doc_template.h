#pragma once
// The annotation window's document template, document, frame and view. The window is empty for
// now; the annotation editor fills it in.

#include <QString>

#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"

class CViewerDocTemplate;

class CAPhotoDoc : public fw::Document {
    Q_OBJECT
public:
    // The checked open: `readOnly` marks the document read-only, `option` comes from the template.
    bool OpenChecked(const QString& path, bool readOnly, int32_t option);
    bool IsReadOnly() const { return readOnly_; }
    // The camera annotation description this document was made from (empty when none).
    const QString& ImportedAnnotationPath() const { return importedPath_; }
    void SetImportedAnnotationPath(const QString& path) { importedPath_ = path; }

private:
    bool readOnly_ = false;
    QString importedPath_;
};

class CAPhotoView : public fw::View {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent* event) override;
};

class CAnoMainFrame : public fw::FrameWindow {
    Q_OBJECT
public:
    CAnoMainFrame();
    void SetViewerTemplate(CViewerDocTemplate* viewer) { viewerTemplate_ = viewer; }
    CViewerDocTemplate* ViewerTemplate() const { return viewerTemplate_; }
    bool OnCommand(int id) override;

private:
    CViewerDocTemplate* viewerTemplate_ = nullptr;
};

class CAnoDocTemplate : public fw::DocTemplate {
public:
    CAnoDocTemplate(unsigned pathListFormat, bool openReadOnly);

    void SetViewerTemplate(CViewerDocTemplate* viewer) { viewerTemplate_ = viewer; }
    CViewerDocTemplate* ViewerTemplate() const { return viewerTemplate_; }
    fw::FrameWindow* CurrentFrame() const { return GetFrame(); }
    unsigned PathListFormat() const { return pathListFormat_; }
    // Handed to the document's checked open; 0 except during one open of the application's.
    int32_t OpenOption() const { return openOption_; }
    void SetOpenOption(int32_t option) { openOption_ = option; }

    // Documents ".pvn" and the images ".jpg", ".jpeg", ".jpe", ".bmp", ".tif", ".tiff".
    bool MatchesPath(const QString& path) const override;
    fw::Document* OpenDocumentFile(const QString& path, bool visible = true) override;
    // The same open into the current document (an image becomes its parent image).
    fw::Document* OpenIntoCurrentDocument(const QString& path, bool visible = true);
    // True without a document; otherwise activates the window and asks the save question.
    bool CanCloseCurrentDocument();
    QString GetImportedAnnotationPath() const;
    void ClearImportedAnnotationPath();

protected:
    fw::Document* NewDocument() override { return new CAPhotoDoc; }
    fw::FrameWindow* NewFrame() override;
    fw::View* NewView() override { return new CAPhotoView; }

private:
    unsigned pathListFormat_;
    bool openReadOnly_;
    int32_t openOption_ = 0;
    CViewerDocTemplate* viewerTemplate_ = nullptr;
};
