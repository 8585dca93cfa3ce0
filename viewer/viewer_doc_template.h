#pragma once
// The image viewer's document and template: one document of one image (opened from a file or
// handed over in memory) in one frame, saved back over its own file after a rotation.

#include <QPointer>
#include <cstdint>

#include "image/raw_image.h"
#include "platform/commands.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"

class CViewerView;

class CViewerDoc : public fw::Document {
    Q_OBJECT
public:
    void SetPathListFormat(unsigned format) { pathListFormat_ = format; }
    unsigned PathListFormat() const { return pathListFormat_; }

    kv::CRawImage& MainImage() { return mainImage_; }
    kv::CRawImage& DisplayImage() { return displayImage_; }
    kv::CRawImage& PrintImage() { return printImage_; }
    int64_t ImageTime() const { return imageTime_; }
    int SourceBitDepth() const { return sourceBitDepth_; }

    // Takes over the caller's images (the main one is left empty; the others only when valid).
    void OpenFromMemory(const QString& title, kv::CRawImage& main, kv::CRawImage& display,
                        kv::CRawImage& print, int64_t time);

    bool OnOpenDocument(const QString& path) override;
    bool OnSaveDocument(const QString& path) override;
    void DeleteContents() override;
    // Refuses a read-only file with its message before anything is asked or written.
    bool DoFileSave() override;

    bool OnCommand(int id);
    void OnUpdateCommand(kv::CommandState& state);

    CViewerView* View() const;

private:
    void OnFileOpen();
    // Shows the images (empty ones too) in the view at the fit zoom.
    void UpdateView();

    kv::CRawImage mainImage_;
    kv::CRawImage displayImage_;
    kv::CRawImage printImage_;
    int64_t imageTime_ = 0;
    int sourceBitDepth_ = 0;
    unsigned pathListFormat_ = 0;
};

class CViewerDocTemplate : public fw::DocTemplate {
public:
    explicit CViewerDocTemplate(unsigned pathListFormat);

    // Refuses images outside 8..3840 pixels a side (message 6260) before anything is replaced.
    fw::Document* OpenDocumentFile(const QString& path, bool visible = true) override;
    // Shows images already in memory; the caller's main image is taken over.
    fw::Document* OpenImageFromMemory(const QString& title, kv::CRawImage& main, kv::CRawImage& display,
                                      kv::CRawImage& print, int64_t time);
    // Already open by file identity, else native for every extension an importer lists.
    Confidence MatchDocType(const QString& path) const override;
    // True without a document; otherwise stores the frame's settings, activates the window and asks
    // the save question.
    bool CanClose();

protected:
    fw::Document* NewDocument() override;
    fw::FrameWindow* NewFrame() override;
    fw::View* NewView() override;

private:
    unsigned pathListFormat_;
};
