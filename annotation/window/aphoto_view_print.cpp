// The printing half of the annotation view: the print preview, the print loop's steps and the
// export of a page as a metafile.

#include "annotation/window/aphoto_view.h"

#include "annotation/window/ano_main_frame.h"

#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/print/ano_printing.h"
#include "annotation/print/aphoto_print_dlog.h"
#include "annotation/window/aphoto_doc.h"
#include "dialogs/file_save_dlog.h"
#include "platform/command_ids.h"
#include "platform/framework/application.h"
#include "resources/string_table.h"

#include <QFileDialog>
#include <QFileInfo>

#if !defined(KV_READER_BUILD)  // the reader saves no print screen
namespace {

constexpr unsigned kMetafileFilter = 6283;
// The user's setting that keeps the folder a page metafile was last saved into.
constexpr char kPrintPageFolderSetting[] = "AnoPrintPageFolder";

CAPhotoView::MetafileNameDialog& NameDialog() {
    static CAPhotoView::MetafileNameDialog dialog;
    return dialog;
}

// The filter of string 6283 ("description|pattern||") for Qt, matching the extension in any case;
// the dialog shows the description alone.
QString MetafileFilter() {
    const QStringList parts = QString::fromStdString(LoadResString(kMetafileFilter)).split(QLatin1Char('|'));
    return parts.value(0).trimmed() + QStringLiteral(" (*.[Ee][Mm][Ff])");
}

// `folder` is where the dialog opens; the hook that stands in for the dialog in tests gets the name.
bool RunNameDialog(QWidget* owner, const QString& folder, QString& path) {
    if (NameDialog())
        return NameDialog()(owner, path);
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(MetafileFilter());
    dialog.setDefaultSuffix(QStringLiteral("EMF"));
    dialog.setDirectory(folder);
    dialog.selectFile(path);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front();
    return true;
}

}  // namespace

void CAPhotoView::SetMetafileNameDialog(MetafileNameDialog dialog) {
    NameDialog() = std::move(dialog);
}
#endif

kv::AnoPrinting& CAPhotoView::Printing() {
    if (!printing_)
        printing_ = std::make_unique<kv::AnoPrinting>();
    // The sources may have changed since the last print: hand over what is current.
    const kv::PhotoDocBody* body = Body();
    printing_->SetSources(commentPane_ ? commentPane_->Tree() : nullptr, body ? &body->mainImage : nullptr,
                          &inputMatched_, body ? &body->profile : nullptr);
    printing_->SetDocumentText(GetTitle(), commentPane_ ? commentPane_->font() : font(),
                               AnoUserSettings().ShowDateTime != 0);
    return *printing_;
}

bool CAPhotoView::MatchPrintColors(QWidget* parent) {
    return Printing().MatchPrintColors(parent);
}

const kv::CRawImage* CAPhotoView::GetSourceImage() {
    return Printing().GetSourceImage();
}

bool CAPhotoView::OnPreparePrinting(fw::PrintInfo& info) {
    Printing();
    return fw::DoPreparePrinting(this, info);
}

void CAPhotoView::OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) {
    Printing().BeginPrinting(printer, info);
}

void CAPhotoView::OnPrint(QPainter& painter, fw::PrintInfo& info) {
    Printing().PrintPage(painter, info);
}

void CAPhotoView::OnEndPrinting(fw::PrintInfo&) {
    Printing().EndPrinting();
}

void CAPhotoView::OnFilePrintPreview() {
    if (!HasMainImage())
        return;
    CAPhotoPrintDlog dialog(this, Printing(), false);
    if (auto* frame = qobject_cast<CAnoMainFrame*>(window()))
        dialog.SetStatusPrompt(frame->Prompt());
    if (dialog.DoModal() == fw::IDOK)
        PostToOwner(ID_FILE_PRINT);
}

#if !defined(KV_READER_BUILD)
void CAPhotoView::OnSavePrintScreen() {
    if (!HasMainImage())
        return;
    int page = 1;
    {
        CAPhotoPrintDlog dialog(this, Printing(), true);
        if (auto* frame = qobject_cast<CAnoMainFrame*>(window()))
            dialog.SetStatusPrompt(frame->Prompt());
        if (dialog.DoModal() != fw::IDOK)
            return;
        page = dialog.GetCurrentPage();
    }
    QString path = GetTitle();
    const CAPhotoDoc* doc = GetDocument();
    const QString folder = SaveDialogFolder(doc ? doc->PathName() : QString(), kPrintPageFolderSetting);
    if (!RunNameDialog(this, folder, path) || path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".EMF");
    if (Printing().ExportPageMetafile(this, path, page))
        RememberSaveDialogFolder(kPrintPageFolderSetting, QFileInfo(path).absolutePath());
}
#endif
