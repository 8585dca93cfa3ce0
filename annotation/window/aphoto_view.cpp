/*
 * Builds the annotation window's view: a splitter with the image pane on the left and the comment
 * pane on the right, and the traffic between them, the document and the owning frame. ShowDocument
 * loads a document body into the panes, and CopyToBody reads title, quality and contents back for
 * a save. Between the two, the panes hold the working state, so edits reach the body only when it
 * is stored. Mouse marks, hovers and selection changes arrive as image notifications or command
 * ids and end in a new outline plus refreshed buttons. OnCommand offers an id to the view's own
 * cases, then the document, then the application, and OnUpdateCommand decides what is enabled by
 * matching rules. SetOwner has to run before ShowDocument, which hands the owner to the image
 * pane.
 */
#include "annotation/window/aphoto_view.h"
#include "annotation/window/aphoto_view_internal.h"

#include "annotation/print/ano_printing.h"
#include "annotation/window/ano_main_frame.h"
#if !defined(KV_READER_BUILD)
#include "annotation/contents/ano_search_dlog.h"
#endif
#include "annotation/contents/ano_user_settings.h"
#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/document/aphoto_doc_core.h"
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/window/aphoto_doc.h"
#if !defined(KV_READER_BUILD)  // the reader exports and mails nothing
#include "annotation/window/html_export_dlog.h"
#include "annotation/window/send_mail_dlog.h"
#endif
#include "base/file_kinds.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "platform/command_ids.h"
#include "platform/cp932.h"
#include "platform/framework/application.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/frame_window.h"
#include "ui/data_source.h"
#include "ui/image_ctrl.h"
#include "ui/theme.h"
#include "ui/window_metrics.h"
#include "ui/zel_frame_wnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>
#include <optional>

#ifdef KV_WITH_COLOR_MATCHING
#include "dialogs/cm_settings_dlog.h"
#endif

namespace {

// The static inside the function gives one hook for the whole process. It is empty until
// SetFontDialog fills it, and OnFont runs the built-in dialog while it is empty.
CAPhotoView::FontDialog& FontDialogHook() {
    static CAPhotoView::FontDialog dialog;
    return dialog;
}

// The content font dialog: face, size, weight, italic, underline, strike-out and colour.
bool RunFontDialog(QWidget* parent, kv::ContentFont& font, uint32_t& colour) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("フォント"));
    auto* form = new QFormLayout(&dialog);
    auto* face = new QFontComboBox(&dialog);
    face->setCurrentFont(QFont(QString::fromStdString(font.FaceNameUtf8())));
    auto* size = new QSpinBox(&dialog);
    size->setRange(1, 200);
    // The height may be negative, so its sign is dropped before pixels at 96 per inch become
    // points: -16 gives 16 * 72 / 96 = 12. A height of 0 shows as 10.
    size->setValue(font.height == 0 ? 10 : std::abs(font.height) * 72 / 96);
    auto* weight = new QComboBox(&dialog);
    weight->addItem(QStringLiteral("標準"), 400);
    weight->addItem(QStringLiteral("太字"), 700);
    // The list knows two weights, so 600 and above shows as bold and the rest as normal. Accepting
    // writes the item's own number back: a font of weight 500 leaves the dialog as 400.
    weight->setCurrentIndex(font.weight >= 600 ? 1 : 0);
    auto* italic = new QCheckBox(QStringLiteral("斜体"), &dialog);
    italic->setChecked(font.italic != 0);
    auto* underline = new QCheckBox(QStringLiteral("下線"), &dialog);
    underline->setChecked(font.underline != 0);
    auto* strike = new QCheckBox(QStringLiteral("取り消し線"), &dialog);
    strike->setChecked(font.strikeOut != 0);
    // The colour keeps red in the low byte, then green, then blue, so 0x0000FF is pure red. The
    // packing at the end of this function must use the same order.
    QColor chosen = QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    auto* colourButton = new QPushButton(chosen.name(), &dialog);
    // Capturing by reference is sound because the dialog runs inside this function, so the locals
    // outlive each click. A cancelled colour dialog returns an invalid colour and the earlier
    // choice stays.
    QObject::connect(colourButton, &QPushButton::clicked, &dialog, [&] {
        const QColor c = QColorDialog::getColor(chosen, &dialog);
        if (c.isValid()) {
            chosen = c;
            colourButton->setText(c.name());
        }
    });
    form->addRow(QStringLiteral("フォント名"), face);
    form->addRow(QStringLiteral("サイズ"), size);
    form->addRow(QStringLiteral("スタイル"), weight);
    form->addRow(italic);
    form->addRow(underline);
    form->addRow(strike);
    form->addRow(QStringLiteral("色"), colourButton);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Neither font nor colour has been written up to here, so Cancel leaves the caller's values as
    // they came in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    std::string faceName;
    // The record stores the face name in code page 932. A family name that cannot be converted
    // throws, and the font then keeps the face it had while the other choices still apply.
    try {
        faceName = kv::Utf8ToCp932(face->currentFont().family().toStdString());
    } catch (const kv::TextEncodingError&) {
        faceName = kv::Utf8ToCp932(font.FaceNameUtf8());
    }
    // Clearing first and copying at most size - 1 bytes keeps the last byte zero, so the name
    // stays terminated even when it is cut, and no tail of a longer old name survives.
    font.faceName.fill(0);
    std::memcpy(font.faceName.data(), faceName.data(), std::min(faceName.size(), font.faceName.size() - 1));
    // Points become a negative pixel height. The 36 is half the divisor and rounds to the nearest
    // pixel: 12 points give -(1152 + 36) / 72 = -16.
    font.height = -(size->value() * 96 + 36) / 72;
    font.weight = weight->currentData().toInt();
    font.italic = italic->isChecked();
    font.underline = underline->isChecked();
    font.strikeOut = strike->isChecked();
    colour = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
    return true;
}

}  // namespace

// Passing an empty function brings the built-in dialog back, since OnFont tests the hook before
// calling it.
void CAPhotoView::SetFontDialog(FontDialog dialog) {
    FontDialogHook() = std::move(dialog);
}
#ifdef KV_WITH_COLOR_MATCHING
void CAPhotoView::SetColorMatchRunner(ColorMatchRunner runner) {
    aphoto_view::ColorMatchHook() = std::move(runner);
}
#endif

CAPhotoView::CAPhotoView(QWidget* parent) : fw::View(parent) {
    // Qt no longer clears the background before painting. That suits this widget because the
    // splitter is always sized to cover its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
#ifdef KV_WITH_COLOR_MATCHING
    // Printing matches the printed copy through the same progress dialog as the window's images.
    kv::AnoPrinting::SetPrintMatcher(
        [](QWidget* owner, kv::CRawImage& image, const std::vector<uint8_t>& profile) {
            // The lambda captures nothing of the view, so the registered matcher stays usable
            // after this view is gone. The image goes in by pointer, and an empty profile leaves
            // the default CIccProfile in place.
            ColorMatchImage printed{CIccProfile(), &image, 0, {}};
            if (!profile.empty())
                printed.embeddedProfile.SetData(profile.data(), profile.size());
            return aphoto_view::RunColorMatching(owner, nullptr, nullptr, &printed);
        });
#endif
}

// The panes are child widgets, which Qt deletes after this body has run, so they can still be
// asked to close the sound and to give their width.
CAPhotoView::~CAPhotoView() {
    if (commentPane_ != nullptr)
        commentPane_->CloseSound();
    SaveImagePaneWidth();
}

// The cast is unchecked: this view must only ever be attached to a CAPhotoDoc. Without a document
// the result is null, and callers test for that.
CAPhotoDoc* CAPhotoView::GetDocument() const {
    return static_cast<CAPhotoDoc*>(fw::View::GetDocument());
}

// The body belongs to the document, so the pointer is for immediate use and must not be kept or
// deleted.
kv::PhotoDocBody* CAPhotoView::Body() const {
    CAPhotoDoc* doc = GetDocument();
    return doc ? &doc->Body() : nullptr;
}

bool CAPhotoView::HasMainImage() const {
    return Body() != nullptr && Body()->mainImage.IsValid();
}

void CAPhotoView::MarkModified() {
    if (CAPhotoDoc* doc = GetDocument())
        doc->SetModifiedFlag(true);
}

// Panes ---------------------------------------------------------------------------------------

void CAPhotoView::CreateSplitter(bool connectPanes) {
    // The panes are made once, on first need, because title, read-only and command calls may come
    // before the window's initial update. Later calls with false do nothing.
    if (splitter_ == nullptr) {
        splitter_ = new CSplitter(this);
        splitter_->CreateStatic(1, 2);
        imagePane_ = new kv::APhotoImgPane(splitter_);
        commentPane_ = new kv::APhotoCommentPane(splitter_);
        // The editors' buttons follow the view's rule, which adds the content limits.
        imagePane_->SetEditorQuery([this](int id) { return kv::UpdateCommand(this, id); });
        const int width = kv::GetRegDword(kv::kPreferenceSection, "CorrectImagePaneWidth", 300);
        splitter_->SetPane(0, 0, imagePane_, QSize(width, 400));
        splitter_->SetPane(0, 1, commentPane_, QSize(100, 100));
        splitter_->SetSplitterColors(GetThemeSysColor(COLOR_BTNFACE), GetThemeSysColor(COLOR_MENU),
                                     GetAccentColor());
        splitter_->SetLayoutObserver(this);
        splitter_->setGeometry(rect());
        splitter_->show();
        connect(imagePane_, &kv::APhotoImgPane::ImageNotify, this, [this](kv::ImageCtrlNotify* notify) {
            // The data pointer is read as a point for a mouse move alone. Every other code gets a
            // default point, so foreign data is never cast to one.
            const bool hasPoint = notify->code == kv::ICN_MOUSEMOVE && notify->data != nullptr;
            OnImageNotify(notify->code, hasPoint ? *static_cast<const QPoint*>(notify->data) : QPoint());
        });
    }
    // Connecting is separate from creating because it repeats for each document shown: the image
    // pane gets the owner as it is at that moment.
    if (connectPanes) {
        imagePane_->AttachOwner(owner_.data());
        imagePane_->SetAccelerators(CAnoMainFrame::Accelerators());
        commentPane_->Attach(this);
    }
}

bool CAPhotoView::CanLayout(CSplitter& splitter) {
    // The ideal width is what the layout gives the image column (the stored width at first, then
    // where the user left the bar). One that differs from the last width given here was set by the
    // user; a width shortened for a narrow window only lasts while the window stays that narrow.
    const int ideal = splitter.GetColumnIdealWidth(0);
    // wantedImageWidth_ holds the user's wish and laidImageWidth_ the width last applied. Only a
    // width that this method did not set itself replaces the wish.
    if (ideal != laidImageWidth_)
        wantedImageWidth_ = ideal;
    int imageWidth = wantedImageWidth_;
    const int commentMin = commentPane_ ? commentPane_->GetMinWidth() : 0;
    // What the two columns share: the splitter's borders and bar are no column's.
    const int total = splitter.width() - splitter.Spacing().width();
    // The image column gives up what the comment column lacks. With 700 shared, 400 wanted and a
    // comment minimum of 350, 300 would remain, so the image gets 400 - 50 = 350. The wish stays
    // 400 and returns when the window widens.
    if (total - imageWidth < commentMin)
        imageWidth -= commentMin - (total - imageWidth);
    // The image pane's own floor is applied last, so in a very narrow window it wins over the
    // comment pane's minimum.
    imageWidth = std::max(imageWidth, kMinImagePaneWidth);
    // Without this record the next layout would take a shortened width for one the user had
    // chosen.
    laidImageWidth_ = imageWidth;
    splitter.SetColumnInfo(0, imageWidth, 0);
    return true;
}

void CAPhotoView::resizeEvent(QResizeEvent*) {
    if (splitter_ != nullptr)
        splitter_->setGeometry(rect());
}

void CAPhotoView::showEvent(QShowEvent*) {
    if (splitter_ != nullptr)
        splitter_->setGeometry(rect());
}

void CAPhotoView::SaveImagePaneWidth() {
    if (splitter_ == nullptr || imagePane_ == nullptr || commentPane_ == nullptr)
        return;
    // The wished width is stored rather than the laid one, so closing a narrow window does not
    // make its shortened width permanent. -1 means no width is known, and then the stored setting
    // is left alone.
    const int width = wantedImageWidth_ != -1 ? wantedImageWidth_ : splitter_->GetColumnIdealWidth(0);
    if (width != -1)
        kv::SetRegDword(kv::kPreferenceSection, "CorrectImagePaneWidth", width);
}

// The panes are only created and shown here. They are connected to owner and view later, by
// ShowDocument or ResetPanes.
void CAPhotoView::OnInitialUpdate() {
    CreateSplitter(false);
    imagePane_->show();
    commentPane_->show();
    if (prompt_ != nullptr)
        prompt_->AddPrompt(kContentTreeId, kv::ResText(6255));
}

void CAPhotoView::SetOwner(fw::FrameWindow* owner, CStatusPrompt* prompt) {
    owner_ = owner;
    prompt_ = prompt;
}

// Without an owner the command goes to the application instead, and with neither it is dropped.
void CAPhotoView::PostToOwner(int id) {
    if (owner_ != nullptr)
        kv::PostCommand(owner_.data(), id);
    else if (fw::Application* app = fw::Application::Instance())
        kv::PostCommand(app, id);
}

// The images of the previous document are dropped before the new contents load, and the angle
// returns to 0 before the display bitmap is rebuilt. Colour matching comes ahead of that rebuild,
// as it does for ID_CMCHANGED.
bool CAPhotoView::ShowDocument(kv::PhotoDocBody& body) {
    undoImage_.Clear();
    CreateSplitter(true);
    inputMatched_.Clear();
    display_.Release();
    commentPane_->LoadContents(body);
    angle_ = 0;
    MatchInputColors();
    RebuildDisplayBitmap(true, true);
    SetTitle(QString::fromStdString(body.title));
    // A document without a main image (an empty file) offers nothing to print, save or annotate.
    commentPane_->SetDocumentOpen(body.mainImage.IsValid());
    // The old outline is cleared first, then the zoom limits are taken from the new image, and
    // only then is the selection's area shown, since that may zoom.
    ShowPaneArea(kv::ContentArea());
    imagePane_->UpdateZoomLimits();
    ShowSelectedArea();
    return true;
}

// Puts the panes back to the state without a document: connected but closed, with the display,
// matched and undo images released. Testing one pane is enough, as CreateSplitter makes both
// together.
void CAPhotoView::ResetPanes() {
    if (imagePane_ == nullptr)
        return;
    imagePane_->AttachOwner(owner_.data());
    commentPane_->Attach(this);
    commentPane_->SetDocumentOpen(false);
    display_.Release();
    inputMatched_.Clear();
    undoImage_.Clear();
    angle_ = 0;
}

// Works on whichever body it is given, the document's own or a copy. Without a comment pane the
// title becomes empty, the contents stay untouched and the result is 1.
int CAPhotoView::CopyToBody(kv::PhotoDocBody& body) {
    body.title = GetTitle().toStdString();
    body.jpegQuality = GetJpegQualitySetting();
    return commentPane_ ? commentPane_->StoreContents(body) : 1;
}

QString CAPhotoView::GetTitle() const {
    return commentPane_ ? commentPane_->GetTitle() : QString();
}

// The comment pane is where the title lives while the document is open, so the pane must exist
// before a title can be set.
void CAPhotoView::SetTitle(const QString& title) {
    CreateSplitter(false);
    commentPane_->SetTitle(title);
}

// Both panes learn the new state before either refreshes its buttons, because the image pane's
// editors ask the view's command rule, which in turn asks the comment pane.
void CAPhotoView::SetReadOnlyUI(bool readOnly) {
    CreateSplitter(false);
    commentPane_->SetReadOnly(readOnly);
    imagePane_->SetReadOnly(readOnly);
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
}

void CAPhotoView::SetViewOnlyUI(bool viewOnly) {
    CreateSplitter(false);
    commentPane_->SetViewOnly(viewOnly);
    // The image pane has no separate view-only state and takes it as read-only. SetReadOnlyUI sets
    // the same state, so for this pane the later of the two calls decides.
    imagePane_->SetReadOnly(viewOnly);
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
    if (auto* frame = qobject_cast<CAnoMainFrame*>(owner_.data()))
        frame->SetViewOnly(viewOnly);
}

bool CAPhotoView::IsViewOnly() const {
    return commentPane_ != nullptr && commentPane_->IsViewOnly();
}

// Never refuses. It is here to end an edit in progress before the window goes.
bool CAPhotoView::CanClose() {
    if (commentPane_ != nullptr)
        commentPane_->EndEditMode();
    return true;
}

// False means that the pane refused the content. A record without a source, or a view without
// panes, counts as nothing to do and answers true.
bool CAPhotoView::AddContent(const kv::ContentRecord& content) {
    if (!content.HasSource() || commentPane_ == nullptr)
        return true;
    // Past 256 contents or under level 7 the document could not keep the tree as it is.
    int reason = 0;
    if (!commentPane_->IsCommandEnabled(ID_ADDANOTATION, &reason)) {
        if (reason != 0)
            aphoto_view::ShowMessage(reason);
        return false;
    }
    // The kept undo image predates this content, so it is dropped, and undo is then offered only
    // if a pane has something of its own to undo.
    undoImage_.Clear();
    commentPane_->AddContent(content);
    imagePane_->ResetEditors();
    MarkModified();
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
    return true;
}

QSize CAPhotoView::GetMinTrackSize() const {
    if (imagePane_ == nullptr || commentPane_ == nullptr)
        return QSize();
    // The panes' own minimums side by side, never their current sizes: a minimum taken from the
    // current layout widens the panes, which raises the minimum again at the next layout.
    const QSize image = imagePane_->GetMinTrackSize();
    const QSize spacing = splitter_->Spacing();
    // The same image floor as in CanLayout is used here, so a window at its minimum width has room
    // for both columns without shortening either.
    const int w = std::max(image.width(), kMinImagePaneWidth) + commentPane_->GetMinWidth() + spacing.width();
    const int h = std::max(image.height(), commentPane_->minimumHeight()) + spacing.height();
    return QSize(w, h);
}

// Brings image pane, prompt and hover behaviour in line with the selection. Without an area the
// whole image is shown and hovering is live. With one the image pane gets it as zoom area and
// hovering is off, so that passing the mouse over does not replace the selected outline.
void CAPhotoView::ShowSelectedArea() {
    if (commentPane_ == nullptr)
        return;
    const kv::ContentArea area = commentPane_->GetCurrentGroupArea();
    if (area.Rect().IsEmpty()) {
        ShowPaneArea(kv::ContentArea());
        imagePane_->ResetZoom();
        if (prompt_ != nullptr)
            prompt_->AddPrompt(kContentTreeId, kv::ResText(6255));
        imagePane_->SetForwardPositions(true);
        commentPane_->SetHotTracking(true);
    } else {
        ShowPaneArea(area);
        const kv::AreaRect r = area.Rect();
        imagePane_->SetZoomArea(QRect(r.left, r.top, int(r.Width()), int(r.Height())));
        if (prompt_ != nullptr)
            prompt_->AddPrompt(kContentTreeId, kv::ResText(6270));
        imagePane_->SetForwardPositions(false);
        commentPane_->SetHotTracking(false);
    }
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
}

// An empty area becomes an empty list, meaning no outline at all. That differs from SetArea with
// an empty area, which leaves one empty shown area, as the mouse-leave case needs.
void CAPhotoView::ShowPaneArea(const kv::ContentArea& area) {
    if (area.Rect().IsEmpty())
        imagePane_->SetAreas({});
    else
        imagePane_->SetArea(area);
}

// Image notifications ---------------------------------------------------------------------------

void CAPhotoView::OnImageNotify(int code, QPoint point) {
    switch (code) {
        case kv::ICN_MARKCHANGING:
            // A new mark outside edit mode drops the selection and stops hovering, which would
            // otherwise replace the mark being drawn. In edit mode the selection is kept.
            if (!commentPane_->IsEditMode()) {
                commentPane_->DeselectAll(false);
                imagePane_->SetForwardPositions(false);
                commentPane_->SetHotTracking(false);
            }
            break;
        case kv::ICN_MARKDONE: {
            const kv::ContentArea area = imagePane_->GetArea();
            if (!area.Rect().IsEmpty()) {
                commentPane_->SetCurrentArea(area);
                if (HasMainImage())
                    MarkModified();
            } else if (!commentPane_->IsEditMode()) {
                // The mark came to nothing, for instance after a plain click, so the hovering that
                // the start of the mark switched off is turned on again.
                imagePane_->SetForwardPositions(true);
                commentPane_->SetHotTracking(true);
            }
            commentPane_->UpdateButtons();
            imagePane_->UpdateEditors();
            break;
        }
        case kv::ICN_MOUSEMOVE:
            OnHover(point);
            break;
        case kv::ICN_MOUSELEAVE:
            // The outlines go; what stays is one empty shown area, as after a plain click, so that
            // Add can still take the whole image.
            commentPane_->MarkContents({});
            imagePane_->SetArea(kv::ContentArea());
            // The marks replaced any tick: the buttons follow.
            commentPane_->UpdateButtons();
            imagePane_->UpdateEditors();
            break;
        default:
            break;
    }
}

// A point over no area changes nothing: the last marks and outlines stay until another area is hit
// or the mouse leaves the image.
void CAPhotoView::OnHover(QPoint point) {
    std::vector<int> positions;
    if (!commentPane_->HitTestAreas(point, positions) || positions.empty())
        return;
    commentPane_->MarkContents(positions);
    std::vector<kv::ContentArea> areas;
    // One area is fetched for each marked position, so the outlines on the image and the marks in
    // the tree show the same contents.
    for (int position : positions) areas.push_back(commentPane_->GetAreaAt(position));
    imagePane_->SetAreas(areas);
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
}

// Drops ------------------------------------------------------------------------------------------

void CAPhotoView::DropFiles(const QStringList& paths) {
    QStringList documents, images;
    for (const QString& p : paths) {
        const QString ext = QFileInfo(p).suffix().toUpper();
        if (ext == QLatin1String("PVN"))
            documents << p;
        else if (QStringList{"JPG", "JPEG", "JPE", "TIF", "TIFF", "BMP"}.contains(ext))
            images << p;
    }
    // The drop is taken whole or not at all. A JPG with a TXT has 2 paths but 0 + 1 known ones, so
    // nothing opens, and neither does a document mixed with images.
    if ((!documents.isEmpty() && !images.isEmpty()) || paths.size() != documents.size() + images.size())
        return;
    CAPhotoDoc* doc = GetDocument();
    auto* templ = doc ? doc->GetDocTemplate() : nullptr;
    if (templ == nullptr)
        return;
    // The template decides: replace after the close question, or open into the current document.
    const auto replace = [&](const QString& p) {
        // This asks about unsaved changes. A refusal stops the drop, and with two images the
        // second one is then not opened either.
        if (!doc->CanCloseFrame(doc->GetFrame()))
            return false;
        return templ->OpenDocumentFile(p) != nullptr;  // the template keeps the document and frame
    };
    const auto into = [&](const QString& p) { return doc->OpenIntoDocument(p); };
    // Only one document, one image or two images have a meaning. Other counts, such as two
    // documents or three images, fall through without effect.
    if (documents.size() == 1 && images.isEmpty()) {
        replace(documents.first());
    } else if (images.size() == 1 && documents.isEmpty()) {
        // While the document was made from a single image, another image joins it as the parent
        // image. In every other origin state it replaces the document.
        if (doc->GetOriginState() == kv::kOriginOneImage)
            into(images.first());
        else
            replace(images.first());
    } else if (images.size() == 2 && documents.isEmpty()) {
        // The first image has to open as the new document before the second can be added to it.
        if (replace(images.first()))
            into(images.at(1));
    }
}

void CAPhotoView::OnFilesDropped() {
    // The control's drop data lives only while it reports the drop.
    const QMimeData* data = imagePane_ ? imagePane_->ImageCtrl()->GetDropData() : nullptr;
    if (data == nullptr)
        return;
    std::vector<std::string> files;
    // The standard file list is tried first, and the private path list format only when that
    // cannot be read.
    if (!ReadFileList(data, 15 /* CF_HDROP */, files))
        ReadFileList(data, kv::GetClipboardFormatIds().PathList, files);
    QStringList paths;
    for (const std::string& file : files) paths << QString::fromStdString(file);
    if (!paths.isEmpty())
        DropFiles(paths);
}

// Commands ---------------------------------------------------------------------------------------

bool CAPhotoView::PaneCommandEnabled(int id) const {
    // The same panes, in the same order, as PaneCommand carries the command out.
    return (commentPane_ != nullptr && commentPane_->IsCommandEnabled(id)) ||
           (imagePane_ != nullptr && imagePane_->IsCommandEnabled(id));
}

// True means a pane took the command. OnCommand relies on false to fall back to the view's own
// undo, copy or paste, so the comment pane's text editing comes before the image.
bool CAPhotoView::PaneCommand(int id) {
    if (commentPane_ != nullptr && commentPane_->DoCommand(id))
        return true;
    return imagePane_ != nullptr && imagePane_->DoCommand(id) != 0;
}

void CAPhotoView::OnFont() {
    // The dialog works on copies, so cancelling leaves the content untouched. The caller must have
    // made sure that a content is selected, which the rule for 202 does.
    kv::ContentRecord content = commentPane_->GetCurrentContent();
    kv::ContentFont font = content.Font();
    uint32_t colour = content.TextColor();
    const bool ok =
        FontDialogHook() ? FontDialogHook()(this, font, colour) : RunFontDialog(this, font, colour);
    if (!ok)
        return;
    content.SetFont(font);
    content.SetTextColor(colour);
    commentPane_->ReplaceCurrentContent(content);
    MarkModified();
}

void CAPhotoView::OnAddContent() {
#if !defined(KV_READER_BUILD)  // the reader has no content editors to build one from
    // The result can be ignored, since AddContent shows the reason for a refusal itself and skips
    // a record without a source.
    AddContent(imagePane_->BuildContent());
#endif
}

void CAPhotoView::OnDelete() {
    // A deletion that did not take place must not mark the document modified. After a real one the
    // selection has changed, so the shown area is worked out again.
    if (commentPane_->DeleteChecked()) {
        MarkModified();
        ShowSelectedArea();
    }
}

#if !defined(KV_READER_BUILD)
void CAPhotoView::SaveContents() {
    CAPhotoDoc* doc = GetDocument();
    if (doc == nullptr || commentPane_ == nullptr)
        return;
    // The page shows the tree as it stands, saved or not.
    kv::PhotoDocBody copy(doc->Body());
    // Quality and tree go into the copy alone, so exporting neither changes the document's body
    // nor marks it modified.
    copy.jpegQuality = GetJpegQualitySetting();
    commentPane_->StoreContents(copy);
    ExportDocumentAsHtml(this, copy, doc->PathName().toStdString(), GetTitle());
}

void CAPhotoView::CreateMail() {
    CAPhotoDoc* doc = GetDocument();
    if (doc == nullptr || commentPane_ == nullptr)
        return;
    // Declared ahead of the source because the body callback holds a reference to it, and it must
    // live until SendDocumentByMail returns.
    std::optional<kv::PhotoDocBody> current;  // made when the mail needs it, after a save
    MailDocumentSource source;
    source.path = [doc] { return doc->PathName().toStdString(); };
    source.isModified = [doc] { return doc->IsModified(); };
    source.save = [doc] { return doc->DoFileSave(); };
    // Each call builds a fresh copy in the same place, so a reference from an earlier call is no
    // longer valid after the next one.
    source.body = [doc, &current]() -> const kv::PhotoDocBody& {
        // The copy is stored as a save would store it: the receiver composes with it by its origin.
        current.emplace(doc->Body());
        doc->PrepareBodyForStore(*current);
        return *current;
    };
    source.title = [this] { return GetTitle(); };
    SendDocumentByMail(this, source);
}
#endif

void CAPhotoView::OnToggleDateTime() {
    // Only the setting changes here. The comment pane follows when the posted ID_PREFCHANGED comes
    // back to a view's OnCommand.
    AnoUserSettings().ShowDateTime = AnoUserSettings().ShowDateTime ? 0 : 1;
    if (fw::Application* app = fw::Application::Instance())
        kv::PostCommand(app, ID_PREFCHANGED);
}

// Creating the panes up front lets the cases below use them without null tests. True means
// handled, including cases that found nothing to do.
bool CAPhotoView::OnCommand(int id) {
    if (commentPane_ == nullptr)
        CreateSplitter(false);
    switch (id) {
        case 57643:  // undo
            // Undo in a pane goes first, and only when no pane takes it is the image composition
            // undone.
            if (!PaneCommand(id))
                UndoComposition();
            return true;
        case 57635:  // cut
            PaneCommand(id);
            return true;
        case 57634:  // copy
            if (!PaneCommand(id))
                CopyImage();
            return true;
        case 57637:  // paste
            // A pasted picture would replace the document a view-only window shows.
            if (!PaneCommand(id) && !IsViewOnly())
                PasteImage();
            return true;
        case 252:
            RotateImage(90);
            return true;
        case 253:
            RotateImage(270);
            return true;
        case 258:
        case 259:
        case 260:
        case 261:
        case 263:
            imagePane_->SetTool(id);
            return true;
        case 241:
            OnToggleDateTime();
            return true;
        case 202:
            // A font is a change: refused where the command is disabled (view-only windows).
            if (kv::UpdateCommand(this, 202).enabled)
                OnFont();
            return true;
#if !defined(KV_READER_BUILD)  // the reader has no search
        case 166:
            // The dialog is made on first use and kept, so its text and options remain for find
            // next. Before the first search, find next does nothing.
            if (search_ == nullptr)
                search_ = new kv::CAnoSearchDlog(this, this);
            search_->show();
            return true;
        case ID_ANOFINDNEXT:
            if (search_ != nullptr)
                commentPane_->FindNext(search_->SearchText(), search_->Downward(), search_->MatchCase());
            return true;
#endif
        case 32811:
            commentPane_->PlayOrShowCurrent();
            return true;
        case ID_ADDANOTATION:
            OnAddContent();
            return true;
        case 308:
        case 32787:
            OnDelete();
            return true;
        case ID_CLEARANOTATION:
            commentPane_->DeselectAll(false);
            ShowSelectedArea();
            return true;
        case ID_COMMENTSELCHANGED:
            ShowSelectedArea();
            return true;
        case ID_MOUSEONCOMMENT:
        case ID_MOUSELEAVECOMMENT: {
            const kv::ContentArea area = commentPane_->GetHotGroupArea();
            // Setting an outline that is already shown is skipped. Rectangles are what is
            // compared, so areas with equal bounds count as the same.
            if (!(area.Rect() == imagePane_->GetArea().Rect()))
                ShowPaneArea(area);
            return true;
        }
        case ID_UPDATE_UI:
            commentPane_->UpdateButtons();
            imagePane_->UpdateEditors();
            return true;
        case kv::APhotoImgPane::ID_ZOOMAREA:
        case kv::APhotoImgPane::ID_WHOLEIMAGE:
        case kv::APhotoImgPane::ID_ZOOMIN:
        case kv::APhotoImgPane::ID_ZOOMOUT:
        case kv::APhotoImgPane::ID_ZOOM:
            imagePane_->DoCommand(id);
            return true;
        case kv::APhotoImgPane::ID_FILEDROPPED:
            OnFilesDropped();
            return true;
        case ID_TITLECHANGED:
            // Without a main image there is nothing to save, so a title change leaves such a
            // document unmodified.
            if (HasMainImage())
                MarkModified();
            return true;
        case ID_COMMENTCHANGED:
            MarkModified();
            return true;
        case ID_PREFCHANGED:
        case ID_PREFCHANGEDMSG:
            commentPane_->ApplyShowDateTime();
            imagePane_->ImageCtrl()->shrinkQuality = AnoUserSettings().HiFiImage;
            imagePane_->ImageCtrl()->enlargeQuality = AnoUserSettings().HiFiImage;
            imagePane_->ImageCtrl()->update();
            return true;
        case ID_CMCHANGED:
        case ID_CMCHANGEDMSG:
            // Rebuilds in the order ShowDocument uses, but the angle is not reset here, so a
            // colour setting does not undo a rotation.
            MatchInputColors();
            RebuildDisplayBitmap(true, false);
            return true;
#ifdef KV_WITH_COLOR_MATCHING
        case 170: {
            CCMSettingsDlog dialog(this);
            dialog.DoModal();
            return true;
        }
#endif
        case ID_ENDCOMMENTEDIT:
            imagePane_->SetForwardPositions(true);
            return true;
        case ID_STARTCOMMENTEDIT:
            imagePane_->SetForwardPositions(false);
            return true;
        case ID_DESELECTCOMMENT:
            commentPane_->DeselectAll(true);
            return true;
        case ID_OPENIMAGEANO:
            // The comment pane asks its view; the frame holds the way to the viewer window.
            if (auto* frame = qobject_cast<CAnoMainFrame*>(window()))
                return frame->OnCommand(id);
            // Reached when the view sits in a window of another type, and the caller then sees the
            // command as not handled.
            return false;
#if !defined(KV_READER_BUILD)  // the reader has no web page, mail or print-screen file
        case 300:
            SaveContents();
            return true;
        case 57612:
            CreateMail();
            return true;
        case 271:
            OnSavePrintScreen();
            return true;
#endif
        case 57609:
            OnFilePrintPreview();
            return true;
        default:
            break;
    }
    // The document comes before the application, so an id that both know is carried out for this
    // document.
    if (CAPhotoDoc* doc = GetDocument(); doc != nullptr && doc->OnCommand(id))
        return true;
    // What the panes post to the view and neither the view nor the document carries is the
    // application's, as from the window's menu: open (314), exit (57665).
    if (fw::Application* app = fw::Application::Instance())
        return app->OnCommand(id);
    return false;
}

// Each case writes only the fields it decides and leaves the others as the caller set them. The
// document or the panes may be missing, so the tests here cover null where OnCommand need not.
void CAPhotoView::OnUpdateCommand(kv::CommandState& state) {
    const bool paneReady = commentPane_ != nullptr;
    CAPhotoDoc* doc = GetDocument();
    switch (state.id) {
        case 57603:
        case 57604:
            state.enabled = HasMainImage() && doc != nullptr && !doc->IsReadOnly();
            break;
#if !defined(KV_READER_BUILD)
        case 57612:
            state.enabled = HasMainImage() && CanSendMail();
            break;
#endif
        case 57609:
            state.enabled = HasMainImage();
            break;
        case 57643:
            // Mirrors the fallback in OnCommand: undo is available if a pane can do it or an undo
            // image is held. Copy and paste below follow the same pattern, and both methods must
            // change together.
            state.enabled = PaneCommandEnabled(57643) || undoImage_.IsValid();
            break;
        case 57635:
            state.enabled = PaneCommandEnabled(57635);
            break;
        case 57634:
            state.enabled = PaneCommandEnabled(57634) || display_.IsValid();
            break;
        case 57637: {
            // The clipboard may give no data at all. A picture counts only outside view-only mode,
            // while pasting into a pane follows the pane's own rule.
            const QMimeData* data = QApplication::clipboard()->mimeData();
            state.enabled = PaneCommandEnabled(57637) ||
                            (!IsViewOnly() && data != nullptr &&
                             (data->hasImage() || data->hasFormat(QStringLiteral("image/bmp"))));
            break;
        }
        case 252:
        case 253:
            state.enabled = imagePane_ != nullptr && imagePane_->ImageCtrl()->GetImage() != nullptr;
            break;
        case 258:
        case 259:
        case 260:
        case 261:
        case 263:
            state.checked = imagePane_ != nullptr && imagePane_->GetTool() == state.id;
            break;
        case 241:
            state.checked = AnoUserSettings().ShowDateTime != 0;
            break;
        case 202:
            // The index test comes on top of the pane's rule because OnFont edits the current
            // content and needs one to exist.
            state.enabled =
                paneReady && commentPane_->GetCurrentIndex() >= 0 && commentPane_->IsCommandEnabled(202);
            break;
        case 32811: {
            // Kind 0 stands in when there is no pane and matches neither playable kind, so the
            // command is disabled.
            const int kind = paneReady ? commentPane_->GetCurrentContent().Kind() : 0;
            state.enabled = kind == kv::kContentSound || kind == kv::kContentImage;
            break;
        }
        case ID_ADDANOTATION: {
            // The comment pane's limits first, then what the image pane lacks: each refusal says why.
            int reason = 0;
            state.enabled = paneReady && commentPane_->IsCommandEnabled(ID_ADDANOTATION, &reason);
            // The image pane is asked only after the comment pane has agreed, so its answer cannot
            // overwrite the comment pane's reason.
            if (state.enabled) {
                reason = imagePane_->AddRefusal();
                state.enabled = reason == 0;
            }
            if (reason != 0)
                state.reason = kv::ResText(reason);
            break;
        }
        case 308:
        case 32787:
            // Both delete ids share one rule, so the pane is asked about 32787 even when the state
            // is for 308.
            state.enabled = paneReady && commentPane_->IsCommandEnabled(32787);
            break;
        case kv::APhotoImgPane::ID_ZOOMAREA:
        case kv::APhotoImgPane::ID_WHOLEIMAGE:
        case kv::APhotoImgPane::ID_ZOOMIN:
        case kv::APhotoImgPane::ID_ZOOMOUT:
        case ID_CLEARANOTATION:
            state.enabled = imagePane_ != nullptr && imagePane_->IsCommandEnabled(state.id);
            break;
        case kv::APhotoImgPane::ID_ZOOM:
            state.enabled = imagePane_ != nullptr && imagePane_->IsCommandEnabled(state.id);
            state.checked = imagePane_ != nullptr && imagePane_->IsZoomed();
            break;
        case 32790: {
            // Supplies text rather than an enabled state: an image 1600 wide and 1200 high reads
            // "1600 x 1200", and without a valid image the text is empty.
            kv::PhotoDocBody* body = Body();
            state.text =
                body != nullptr && body->mainImage.IsValid()
                    ? QStringLiteral("%1 x %2").arg(body->mainImage.Width()).arg(body->mainImage.Height())
                    : QString();
            break;
        }
        default:
            if (doc != nullptr)
                doc->OnUpdateCommand(state);
            break;
    }
}
