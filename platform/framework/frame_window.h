#pragma once
// A top-level frame holding one view of one document.

#include <QMainWindow>

namespace fw {

class Document;
class DocTemplate;
class View;

class FrameWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FrameWindow(QWidget* parent = nullptr);
    ~FrameWindow() override;

    View* GetActiveView() const { return view_; }
    Document* GetActiveDocument() const;
    DocTemplate* GetDocTemplate() const { return docTemplate_; }

    // Shows (SW_SHOW-like unless `show` says otherwise), raises and activates the frame.
    virtual void ActivateFrame(int show = -1);
    // Command routing: the frame, then its view, its document's template, the application.
    virtual bool OnCommand(int id);

    // Brings the frame inside the available area of the screen it lies on: a frame larger than that
    // area shrinks to it, and one placed partly outside moves in. Every frame does this as it opens.
    void FitToScreen();
    void setVisible(bool visible) override;

protected:
    // Whether the frame may close now; the default asks the document.
    virtual bool CanClose();
    // The print commands the active view leaves to its frame; the default prints straight through.
    virtual void PrintActiveView(bool direct);
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    friend class DocTemplate;
    DocTemplate* docTemplate_ = nullptr;
    View* view_ = nullptr;
};

}  // namespace fw
