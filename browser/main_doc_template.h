#pragma once
// The folder browser's document template, document and frame (the main window); the view is
// CZelMainView. The frame is bare for now; the browser window fills it in.

#include <QString>

#include "browser/zel_main_view.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"

class CZelMainDoc : public fw::Document {
    Q_OBJECT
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
