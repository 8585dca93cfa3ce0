#pragma once

// The mail command of the annotation document: the options dialog (attach the reader program,
// shrink the image) and the hand-off of the document to the desktop's mail client.

#include <QString>

#include <functional>
#include <string>

#include "ui/dialog_ex.h"

class QCheckBox;
class CButtonEx;
namespace kv {
class PhotoDocBody;
}

enum SendMailControlId : int { kIdAttachReader = 2707, kIdResizeImage = 2708 };

class CSendMailDlog : public CDialogEx {
    Q_OBJECT
public:
    CSendMailDlog(QWidget* parent, bool attachReader, bool resizeImage);

    // After IDOK.
    bool AttachReader() const { return m_bAttachReader; }
    bool ResizeImage() const { return m_bResizeImage; }

    QCheckBox* AttachReaderBox() const { return attach_; }
    QCheckBox* ResizeImageBox() const { return resize_; }
    CButtonEx* OkButton() const { return ok_; }
    CButtonEx* CancelButton() const { return cancel_; }

protected:
    bool OnInitDialog() override;

private:
    void OnOk();

    bool m_bAttachReader;
    bool m_bResizeImage;
    QCheckBox* attach_;
    QCheckBox* resize_;
    CButtonEx* ok_;
    CButtonEx* cancel_;
};

// What the mail command needs of the open document.
struct MailDocumentSource {
    std::function<std::string()> path;  // the document's file, empty when never saved
    std::function<bool()> isModified;
    // The document's own save (Yes to the save question); false when it failed or was cancelled.
    std::function<bool()> save;
    // The body as a save would store it now (the view's title and content tree copied in).
    std::function<const kv::PhotoDocBody&()> body;
    // The title typed in the comment pane.
    std::function<QString()> title;
};

// Whether the mail command (57612) is enabled: the mail tool is on PATH.
bool CanSendMail();

// Command 57612: asks to save a modified document, shows the options (stored into AttachPlayer
// and ResizeMailImage), and starts the mail tool with the document, and the reader files when
// asked. Returns at once; the tool's failure is shown when it ends.
void SendDocumentByMail(QWidget* parent, const MailDocumentSource& document);

// The attachment's display name: the document file's name, or the title plus ".pvn".
std::string GetMailAttachmentName(const std::string& documentPath, const QString& title);
