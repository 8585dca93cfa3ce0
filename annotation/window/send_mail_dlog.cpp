/*
 * Mails the open document through the desktop's mail tool. SendDocumentByMail first settles
 * unsaved changes, then shows CSendMailDlog for the two options, stores them in the user settings
 * and passes them to MailDocument. That function obtains the file to attach, adds the reader files
 * if asked, and starts the tool. The document is reached only through the callbacks of
 * MailDocumentSource, so each call sees its state at that moment.
 */
#include "annotation/window/send_mail_dlog.h"

#include <QCheckBox>

#include <filesystem>

#include "annotation/contents/ano_user_settings.h"
#include "annotation/document/photo_doc_body.h"
#include "annotation/export/mail_send.h"
#include "base/path_helpers.h"
#include "resources/string_table.h"
#include "ui/message_box.h"
#include "ui/owner_draw_button.h"

namespace {

constexpr int kStrSaveChanges = 61699;
constexpr int kStrNoteWithReader = 6268;
constexpr int kStrNoteWithoutReader = 6266;
constexpr int kStrDocumentStrings = 129;
constexpr int kStrWriteFailed = 6131;

}  // namespace

CSendMailDlog::CSendMailDlog(QWidget* parent, bool attachReader, bool resizeImage)
    : CDialogEx(182, parent), m_bAttachReader(attachReader), m_bResizeImage(resizeImage) {
    setWindowTitle(QStringLiteral("メール送信"));
    SetClientSizeDu(QSize(186, 69));
    attach_ = new QCheckBox(QStringLiteral("Kavero Notaviser Readerを添付する"), this);
    PlaceControl(attach_, QRect(14, 9, 158, 10), kIdAttachReader);
    resize_ = new QCheckBox(QStringLiteral("画像をリサイズする"), this);
    PlaceControl(resize_, QRect(14, 25, 158, 10), kIdResizeImage);
    ok_ = new CButtonEx(this);
    ok_->setText(QStringLiteral("OK"));
    ok_->setDefault(true);
    PlaceControl(ok_, QRect(38, 46, 50, 14), 1);
    cancel_ = new CButtonEx(this);
    cancel_->setText(QStringLiteral("キャンセル"));
    PlaceControl(cancel_, QRect(98, 46, 50, 14), 2);
    connect(ok_, &QPushButton::clicked, this, &CSendMailDlog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// The boxes are set here from the members, so the constructor's arguments decide what the user
// sees first.
bool CSendMailDlog::OnInitDialog() {
    CDialogEx::OnInitDialog();
    attach_->setChecked(m_bAttachReader);
    resize_->setChecked(m_bResizeImage);
    return true;
}

// The members take the boxes' states only here, before accept(); after a cancel the getters still
// return the values passed to the constructor.
void CSendMailDlog::OnOk() {
    m_bAttachReader = attach_->isChecked();
    m_bResizeImage = resize_->isChecked();
    accept();
}

bool CanSendMail() {
    return !kv::FindMailProgram().empty();
}

// A saved document keeps its file name with the extension, so "/home/a/trip.pvn" gives "trip.pvn".
// Without a path, the typed title gets the extension held in part 4 of the document strings.
std::string GetMailAttachmentName(const std::string& documentPath, const QString& title) {
    if (!documentPath.empty()) {
        std::string name;
        kv::GetFileTitlePart(documentPath, name, true);
        return name;
    }
    return title.toStdString() + kv::GetResStringPart(kStrDocumentStrings, 4);
}

namespace {

void MailDocument(const MailDocumentSource& document, bool attachReader, bool resizeImage) {
    // Looked up again at sending time, since the command's enabled state comes from an earlier
    // CanSendMail call.
    if (kv::FindMailProgram().empty()) {
        ShowMessageId(kv::kStrMailNotAvailable, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    const std::string path = document.path();
    const QString title = document.title();
    const std::string displayName = GetMailAttachmentName(path, title);
    std::string attachment;
    bool temporary = false;
    std::string error;
    // isModified() is asked anew here: after a successful save it can differ from the answer that
    // led to the save question, and after No the changed body is still what has to be mailed.
    if (!kv::GetMailFile(path, document.isModified(), resizeImage, document.body(), displayName, attachment,
                         temporary, &error)) {
        // As a failed save says it: writing the file failed, and the system's reason.
        QString text = QString::fromStdString(LoadResString(kStrWriteFailed));
        if (!error.empty())
            text += QStringLiteral("\n") + QString::fromStdString(error);
        ShowMessageText(text, fw::MB_OK | fw::MB_ICONEXCLAMATION);
        return;
    }
    std::vector<std::string> files{attachment};
    if (attachReader) {
        std::string program, licence;
        GetReaderAttachmentNames(program, licence);
        for (const std::string& name : {program, licence}) {
            const std::string file = kv::JoinPath(GetReaderFolder(), name);
            std::error_code ec;
            // A reader file that is absent is left out and the mail still goes; the error_code
            // overload keeps a failed lookup from throwing.
            if (std::filesystem::is_regular_file(file, ec))
                files.push_back(file);
        }
    }
    const std::string note = LoadResString(attachReader ? kStrNoteWithReader : kStrNoteWithoutReader);
    // The callback captures nothing, so it can run after this function has returned. Id 0 means
    // there is nothing to report.
    kv::StartMailTool(kv::BuildMailArguments(title.toStdString(), note, files), [](int messageId) {
        if (messageId != 0)
            ShowMessageId(messageId, fw::MB_OK | fw::MB_ICONEXCLAMATION);
    });
}

}  // namespace

void SendDocumentByMail(QWidget* parent, const MailDocumentSource& document) {
    if (document.isModified()) {
        const std::string path = document.path();
        // The name is only for the question: an unsaved document titled "Trip" is shown as
        // "Trip.pvn".
        const QString name = path.empty() ? document.title() + QStringLiteral(".pvn")
                                          : QString::fromStdString(GetMailAttachmentName(path, {}));
        const QString question = QString::fromStdString(LoadResString(kStrSaveChanges)).replace("%1", name);
        const int answer = ShowMessageText(question, fw::MB_YESNOCANCEL | fw::MB_ICONEXCLAMATION);
        if (answer == fw::IDCANCEL)
            return;
        // Yes continues only if the save succeeded; No continues with the changes unsaved.
        if (answer == fw::IDYES && !document.save())
            return;
    }
    AnoUserSettingsRecord& settings = AnoUserSettings();
    CSendMailDlog dialog(parent, settings.AttachPlayer != 0, settings.ResizeMailImage != 0);
    if (dialog.DoModal() != fw::IDOK)
        return;
    // Stored only after OK, so cancelling the dialog keeps the earlier choices as the next
    // defaults.
    settings.AttachPlayer = dialog.AttachReader() ? 1 : 0;
    settings.ResizeMailImage = dialog.ResizeImage() ? 1 : 0;
    MailDocument(document, settings.AttachPlayer != 0, settings.ResizeMailImage != 0);
}
