#pragma once
// A single-document template: at most one document, one frame and one view at a time.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace fw {

class Document;
class FrameWindow;
class View;

class DocTemplate {
public:
    // Parts of the document string, joined by newlines as the string table holds them.
    enum DocStringIndex {
        windowTitle = 0,
        docName = 1,
        fileNewName = 2,
        filterName = 3,
        filterExt = 4,
        regFileTypeId = 5,
        regFileTypeName = 6,
    };

    explicit DocTemplate(const QString& docString);
    virtual ~DocTemplate();
    DocTemplate(const DocTemplate&) = delete;
    DocTemplate& operator=(const DocTemplate&) = delete;

    QString GetDocString(int index) const;
    // How well the template takes a file: its own document already, its extension
    // (case-insensitive), only as a try, or not at all.
    enum Confidence { NoAttempt = 0, AttemptForeign = 3, AttemptNative = 4, AlreadyOpen = 5 };
    virtual Confidence MatchDocType(const QString& path) const;
    // Whether the path's extension is one of the template's own (case-insensitive).
    virtual bool MatchesPath(const QString& path) const;

    Document* GetDocument() const { return document_.get(); }
    FrameWindow* GetFrame() const { return frame_; }

    // Opens `path` (an empty path makes a new document), replacing the current document after
    // the save-modified question; creates the document and frame the first time.
    virtual Document* OpenDocumentFile(const QString& path, bool visible = true);
    virtual Document* CreateNewDocument();
    virtual FrameWindow* CreateNewFrame(Document* document, FrameWindow* other);
    virtual void InitialUpdateFrame(FrameWindow* frame, Document* document, bool visible = true);
    virtual void SetDefaultTitle(Document* document);
    // The frame's caption for the document: its title, else the window title of the document string.
    virtual QString FrameTitle(const Document* document) const;
    // Destroys the frame (if any) and the document.
    void CloseDocument();
    // Failure text shown when a document or frame cannot be made.
    virtual void ReportCreateFailure();

protected:
    virtual Document* NewDocument() = 0;
    virtual FrameWindow* NewFrame() = 0;
    virtual View* NewView() = 0;

private:
    friend class FrameWindow;
    void FrameDestroyed(FrameWindow* frame);

    QStringList docStrings_;
    std::unique_ptr<Document> document_;
    QPointer<FrameWindow> frame_;
};

}  // namespace fw
