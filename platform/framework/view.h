#pragma once
// A view: the client widget of a frame that shows its document.

#include <QWidget>

#include "platform/framework/printing.h"

class QPainter;
class QPrinter;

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

    // The printing overrides the print loop calls: preparing (by default the current printer,
    // after the print dialog unless printing directly), beginning (measure the page, set the page
    // range), each page, and the end.
    virtual bool OnPreparePrinting(PrintInfo& info) { return DoPreparePrinting(this, info); }
    virtual void OnBeginPrinting(QPrinter& printer, PrintInfo& info) {}
    virtual void OnPrint(QPainter& painter, PrintInfo& info) {}
    virtual void OnEndPrinting(PrintInfo& info) {}

private:
    friend class DocTemplate;
    Document* document_ = nullptr;
};

}  // namespace fw
