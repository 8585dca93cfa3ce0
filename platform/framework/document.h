#pragma once
// A document of the single-document framework: path, title, modified flag and the new, open,
// save and close hooks the program's documents override.

#include <QObject>
#include <QString>

namespace fw {

class DocTemplate;
class FrameWindow;
class View;

class Document : public QObject {
    Q_OBJECT
public:
    Document() = default;
    ~Document() override = default;

    const QString& PathName() const { return pathName_; }
    // Sets the path and the title from it; the path enters the recent-file list when asked.
    virtual void SetPathName(const QString& path, bool addToRecentList = true);
    const QString& Title() const { return title_; }
    virtual void SetTitle(const QString& title);
    bool IsModified() const { return modified_; }
    // Virtual: a read-only document refuses to become modified.
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    DocTemplate* GetDocTemplate() const { return docTemplate_; }
    FrameWindow* GetFrame() const;
    // Tells the document's views, except `sender`, what changed (View::OnUpdate).
    void UpdateAllViews(View* sender, int hint = 0);

    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const QString& path);
    virtual bool OnSaveDocument(const QString& path);
    // Closes the document: the template destroys its frame and the document.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // The save-modified question: true when the document may be discarded.
    virtual bool SaveModified();
    virtual bool CanCloseFrame(FrameWindow* frame);
    // Saves to the current path (or asks for one); false when nothing was saved.
    virtual bool DoFileSave();

private:
    friend class DocTemplate;
    DocTemplate* docTemplate_ = nullptr;
    QString pathName_;
    QString title_;
    bool modified_ = false;
};

}  // namespace fw
