#pragma once
// The image viewer's document template, document, frame and view. The window is empty for now;
// the viewer fills it in.

#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_window.h"
#include "platform/framework/view.h"

class CViewerDoc : public fw::Document {
    Q_OBJECT
public:
    void SetPathListFormat(unsigned format) { pathListFormat_ = format; }
    unsigned PathListFormat() const { return pathListFormat_; }

private:
    unsigned pathListFormat_ = 0;
};

class CViewerView : public fw::View {
    Q_OBJECT
protected:
    void paintEvent(QPaintEvent* event) override;
};

class CViewerMainFrame : public fw::FrameWindow {
    Q_OBJECT
public:
    CViewerMainFrame();
    bool OnCommand(int id) override;
};

class CViewerDocTemplate : public fw::DocTemplate {
public:
    explicit CViewerDocTemplate(unsigned pathListFormat);
    // True without a document; otherwise activates the window and asks the save question.
    bool CanClose();

protected:
    fw::Document* NewDocument() override;
    fw::FrameWindow* NewFrame() override { return new CViewerMainFrame; }
    fw::View* NewView() override { return new CViewerView; }

private:
    unsigned pathListFormat_;
};
