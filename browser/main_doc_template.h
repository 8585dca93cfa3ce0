#pragma once
// The folder browser's document template, document, frame (the main window) and view. The frame
// and view are empty for now; the browser window fills them in.

#include <QString>

#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"

class CZelMainDoc : public fw::Document {
    Q_OBJECT
};

class CZelMainView : public fw::View {
    Q_OBJECT
public:
    bool IsInitialised() const { return initialised_; }
    void SetInitialised() { initialised_ = true; }
    const QString& ShownFolder() const { return folder_; }
    void ShowFolder(const QString& folder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool initialised_ = false;
    QString folder_;
};

class CZelMainFrame : public fw::FrameWindow {
    Q_OBJECT
public:
    CZelMainFrame();
    // At the end of start-up without a document from the command line: the last browsed folder
    // ("ScanFolder"), else the desktop.
    void OpenInitialFolder();
    bool OnCommand(int id) override;
};

class CMainDocTemplate : public fw::DocTemplate {
public:
    CMainDocTemplate();
    // True without a document; otherwise the document's answer whether its frame may close.
    bool CanClose();
    // Forgets the annotation document at `path` in the listed files (nothing while the browser
    // has no list).
    void ForgetAnnotationDocument(const QString& path);

protected:
    fw::Document* NewDocument() override { return new CZelMainDoc; }
    fw::FrameWindow* NewFrame() override { return new CZelMainFrame; }
    fw::View* NewView() override { return new CZelMainView; }
};
