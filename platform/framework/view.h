#pragma once
// A view: the client widget of a frame that shows its document.

#include <QWidget>

namespace fw {

class Document;

class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr) : QWidget(parent) {}
    Document* GetDocument() const { return document_; }
    // Runs once the frame and document are put together, and again when the document is reused.
    virtual void OnInitialUpdate() { update(); }
    virtual bool OnCommand(int id) { return false; }
    // The document's broadcast: `hint` says what changed (0: everything); the default repaints.
    virtual void OnUpdate(View* sender, int hint) { update(); }

private:
    friend class DocTemplate;
    Document* document_ = nullptr;
};

}  // namespace fw
