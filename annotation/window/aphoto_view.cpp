#include "annotation/window/aphoto_view.h"

#if !defined(KV_READER_BUILD)
#include "annotation/editors/ano_image_file.h"
#endif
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
#include "camproc/byte_stream.h"
#include "image/image_size_limits.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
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
#include <QBuffer>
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
#include "colormatch/color_match_settings.h"
#include "colormatch/color_matcher.h"
#include "dialogs/cm_progress_dlog.h"
#include "dialogs/cm_settings_dlog.h"
#endif

namespace {

void ShowMessage(int id) {
    const QString text = kv::ResText(id);
    if (fw::Application* app = fw::Application::Instance())
        app->MessageBox(text, fw::MB_OK | fw::MB_ICONEXCLAMATION);
    else
        fw::ShowMessageBox({nullptr, text, QString(), fw::MB_OK | fw::MB_ICONEXCLAMATION});
}

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

CAPhotoView::ImageLoader& Loader() {
    static CAPhotoView::ImageLoader loader;
    return loader;
}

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
    size->setValue(font.height == 0 ? 10 : std::abs(font.height) * 72 / 96);
    auto* weight = new QComboBox(&dialog);
    weight->addItem(QStringLiteral("標準"), 400);
    weight->addItem(QStringLiteral("太字"), 700);
    weight->setCurrentIndex(font.weight >= 600 ? 1 : 0);
    auto* italic = new QCheckBox(QStringLiteral("斜体"), &dialog);
    italic->setChecked(font.italic != 0);
    auto* underline = new QCheckBox(QStringLiteral("下線"), &dialog);
    underline->setChecked(font.underline != 0);
    auto* strike = new QCheckBox(QStringLiteral("取り消し線"), &dialog);
    strike->setChecked(font.strikeOut != 0);
    QColor chosen = QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    auto* colourButton = new QPushButton(chosen.name(), &dialog);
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
    if (dialog.exec() != QDialog::Accepted)
        return false;
    std::string faceName;
    try {
        faceName = kv::Utf8ToCp932(face->currentFont().family().toStdString());
    } catch (const kv::TextEncodingError&) {
        faceName = kv::Utf8ToCp932(font.FaceNameUtf8());
    }
    font.faceName.fill(0);
    std::memcpy(font.faceName.data(), faceName.data(), std::min(faceName.size(), font.faceName.size() - 1));
    font.height = -(size->value() * 96 + 36) / 72;
    font.weight = weight->currentData().toInt();
    font.italic = italic->isChecked();
    font.underline = underline->isChecked();
    font.strikeOut = strike->isChecked();
    colour = uint32_t(chosen.red()) | uint32_t(chosen.green()) << 8 | uint32_t(chosen.blue()) << 16;
    return true;
}

#ifdef KV_WITH_COLOR_MATCHING
CAPhotoView::ColorMatchRunner& ColorMatchHook() {
    static CAPhotoView::ColorMatchRunner runner;
    return runner;
}

// The colour-matching progress dialog over the given jobs; true when it completed.
bool RunColorMatching(QWidget* parent, ColorMatchImage* input, ColorMatchImage* display,
                      ColorMatchImage* printer) {
    if (ColorMatchHook())
        return ColorMatchHook()(input, display, printer);
    CDscColorEngine engine;
    CColorMatcher matcher(&engine);
    CCMProgressDlog dialog(parent, matcher, input, display, printer);
    return dialog.DoModal() == fw::IDOK;
}

CIccProfile ProfileOf(const kv::PhotoDocBody& body) {
    CIccProfile profile;
    if (!body.profile.empty())
        profile.SetData(body.profile.data(), body.profile.size());
    return profile;
}
#endif

// A bitmap of any depth as a 24-bit BGR working image.
bool DibToRaw(const kv::CDibBitmap& source, kv::CRawImage& target) {
    kv::CDibBitmap copy;
    const kv::CDibBitmap* dib = &source;
    if (source.GetBitsPerPixel() != 24) {
        if (!copy.Create(source.Width(), source.Height(), 24))
            return false;
        const QImage image = source.ToQImage().convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < source.Height(); ++y) {
            uint8_t* row = copy.GetBits() + (source.Height() - 1 - y) * copy.GetStride();
            const uint8_t* in = image.constScanLine(y);
            for (int x = 0; x < source.Width(); ++x) {
                row[3 * x + 0] = in[3 * x + 2];
                row[3 * x + 1] = in[3 * x + 1];
                row[3 * x + 2] = in[3 * x + 0];
            }
        }
        dib = &copy;
    }
    if (!target.Create(kv::kStoreHeap, dib->Width(), dib->Height(), kv::kTypeBgr24, 1))
        return false;
    for (int y = 0; y < dib->Height(); ++y)
        std::memcpy(target.GetRow(y), dib->GetBits() + (dib->Height() - 1 - y) * dib->GetStride(),
                    size_t(dib->Width()) * 3);
    target.SetResolution(96, 96);
    target.SetQuality(100);
    return true;
}

int SourceKindOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("JPE"))
        return 0;
    if (ext == QLatin1String("TIF") || ext == QLatin1String("TIFF"))
        return 1;
    if (ext == QLatin1String("VRW"))
        return 2;
    return 3;
}

}  // namespace

void CAPhotoView::SetImageLoader(ImageLoader loader) {
    Loader() = std::move(loader);
}
void CAPhotoView::SetFontDialog(FontDialog dialog) {
    FontDialogHook() = std::move(dialog);
}
#ifdef KV_WITH_COLOR_MATCHING
void CAPhotoView::SetColorMatchRunner(ColorMatchRunner runner) {
    ColorMatchHook() = std::move(runner);
}
#endif

CAPhotoView::CAPhotoView(QWidget* parent) : fw::View(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
#ifdef KV_WITH_COLOR_MATCHING
    // Printing matches the printed copy through the same progress dialog as the window's images.
    kv::AnoPrinting::SetPrintMatcher(
        [](QWidget* owner, kv::CRawImage& image, const std::vector<uint8_t>& profile) {
            ColorMatchImage printed{CIccProfile(), &image, 0, {}};
            if (!profile.empty())
                printed.embeddedProfile.SetData(profile.data(), profile.size());
            return RunColorMatching(owner, nullptr, nullptr, &printed);
        });
#endif
}

CAPhotoView::~CAPhotoView() {
    if (commentPane_ != nullptr)
        commentPane_->CloseSound();
    SaveImagePaneWidth();
}

CAPhotoDoc* CAPhotoView::GetDocument() const {
    return static_cast<CAPhotoDoc*>(fw::View::GetDocument());
}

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
            const bool hasPoint = notify->code == kv::ICN_MOUSEMOVE && notify->data != nullptr;
            OnImageNotify(notify->code, hasPoint ? *static_cast<const QPoint*>(notify->data) : QPoint());
        });
    }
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
    if (ideal != laidImageWidth_)
        wantedImageWidth_ = ideal;
    int imageWidth = wantedImageWidth_;
    const int commentMin = commentPane_ ? commentPane_->GetMinWidth() : 0;
    // What the two columns share: the splitter's borders and bar are no column's.
    const int total = splitter.width() - splitter.Spacing().width();
    if (total - imageWidth < commentMin)
        imageWidth -= commentMin - (total - imageWidth);
    imageWidth = std::max(imageWidth, kMinImagePaneWidth);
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
    const int width = wantedImageWidth_ != -1 ? wantedImageWidth_ : splitter_->GetColumnIdealWidth(0);
    if (width != -1)
        kv::SetRegDword(kv::kPreferenceSection, "CorrectImagePaneWidth", width);
}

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

void CAPhotoView::PostToOwner(int id) {
    if (owner_ != nullptr)
        kv::PostCommand(owner_.data(), id);
    else if (fw::Application* app = fw::Application::Instance())
        kv::PostCommand(app, id);
}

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
    ShowPaneArea(kv::ContentArea());
    imagePane_->UpdateZoomLimits();
    ShowSelectedArea();
    return true;
}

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

int CAPhotoView::CopyToBody(kv::PhotoDocBody& body) {
    body.title = GetTitle().toStdString();
    body.jpegQuality = GetJpegQualitySetting();
    return commentPane_ ? commentPane_->StoreContents(body) : 1;
}

QString CAPhotoView::GetTitle() const {
    return commentPane_ ? commentPane_->GetTitle() : QString();
}

void CAPhotoView::SetTitle(const QString& title) {
    CreateSplitter(false);
    commentPane_->SetTitle(title);
}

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
    imagePane_->SetReadOnly(viewOnly);
    commentPane_->UpdateButtons();
    imagePane_->UpdateEditors();
    if (auto* frame = qobject_cast<CAnoMainFrame*>(owner_.data()))
        frame->SetViewOnly(viewOnly);
}

bool CAPhotoView::IsViewOnly() const {
    return commentPane_ != nullptr && commentPane_->IsViewOnly();
}

bool CAPhotoView::CanClose() {
    if (commentPane_ != nullptr)
        commentPane_->EndEditMode();
    return true;
}

bool CAPhotoView::AddContent(const kv::ContentRecord& content) {
    if (!content.HasSource() || commentPane_ == nullptr)
        return true;
    // Past 256 contents or under level 7 the document could not keep the tree as it is.
    int reason = 0;
    if (!commentPane_->IsCommandEnabled(ID_ADDANOTATION, &reason)) {
        if (reason != 0)
            ShowMessage(reason);
        return false;
    }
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
    const int w = std::max(image.width(), kMinImagePaneWidth) + commentPane_->GetMinWidth() + spacing.width();
    const int h = std::max(image.height(), commentPane_->minimumHeight()) + spacing.height();
    return QSize(w, h);
}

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
            break;
        default:
            break;
    }
}

void CAPhotoView::OnHover(QPoint point) {
    std::vector<int> positions;
    if (!commentPane_->HitTestAreas(point, positions) || positions.empty())
        return;
    commentPane_->MarkContents(positions);
    std::vector<kv::ContentArea> areas;
    for (int position : positions) areas.push_back(commentPane_->GetAreaAt(position));
    imagePane_->SetAreas(areas);
}

// Main image -------------------------------------------------------------------------------------

bool CAPhotoView::LoadImageFile(const std::string& path, kv::CRawImage& image, bool loadDirectly) {
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return false;
    if (Loader())
        return Loader()(this, path, image);
#if defined(KV_READER_BUILD)
    Q_UNUSED(loadDirectly);
    return false;  // the reader's documents are PVN files only: no image file is loaded into one
#else
    return kv::LoadAnoImageFile(this, path, image, 0, loadDirectly);
#endif
}

bool CAPhotoView::ToWorkingImage(const kv::CRawImage& loaded, kv::CRawImage& target) {
    if (loaded.Type() != kv::kTypeBgr24) {
        std::unique_ptr<kv::CDibBitmap> dib = loaded.CreateDibSection();
        return dib != nullptr && DibToRaw(*dib, target);
    }
    if (!target.Create(kv::kStoreHeap, loaded.Width(), loaded.Height(), kv::kTypeBgr24, 1))
        return false;
    for (int y = 0; y < loaded.Height(); ++y)
        std::memcpy(target.GetRow(y), loaded.GetRow(y), size_t(loaded.Width()) * 3);
    target.SetResolution(96, 96);
    target.SetQuality(100);
    return true;
}

bool CAPhotoView::OpenMainImage(const QString& path, int32_t loadDirectly) {
    CreateSplitter(true);
    kv::CRawImage loaded;
    if (!LoadImageFile(path.toStdString(), loaded, loadDirectly != 0))
        return false;
    if (!kv::IsDeepImageSizeAllowed(loaded)) {
        ShowMessage(6260);
        return false;
    }
    kv::PhotoDocBody* body = Body();
    body->mainImage.Clear();
    body->profile.clear();
    inputMatched_.Clear();
    display_.Release();
    if (!ToWorkingImage(loaded, body->mainImage))
        return false;
    body->sourceKind = SourceKindOf(path);
    body->cameraModel.clear();
    FileByteStream stream;
    if (stream.Open(path.toStdString(), FileByteStream::kRead)) {
        CExifTags tags;
        // The profile is read apart from the tags, and a parse that stops early (a file whose
        // Exif block lacks a sub-directory the parser wants) has still read the Model of IFD0.
        tags.Open(&stream, ExifFileKindOf(path.toStdString()));
        body->profile = tags.IccProfile();
        body->cameraModel = GetCameraModelText(tags);
    }
    angle_ = 0;
    RefreshImages();
    undoImage_.Clear();
    return true;
}

void CAPhotoView::RebuildDisplayBitmap(bool handToPane, bool resetZoom) {
    // Made and matched apart: the pane keeps painting the old bitmap while the dialog runs.
    kv::CDibBitmap fresh;
    kv::PhotoDocBody* body = Body();
    const bool matched = inputMatched_.IsValid();
    const kv::CRawImage* source = matched ? &inputMatched_ : body ? &body->mainImage : nullptr;
    if (source != nullptr && source->IsValid())
        if (std::unique_ptr<kv::CDibBitmap> dib = source->CreateDibSection())
            fresh = std::move(*dib);
    if (matched && fresh.IsValid() && !MatchDisplayColors(fresh)) {
        // A failed or cancelled matching shows the main image unmatched.
        inputMatched_.Clear();
        fresh.Release();
        if (std::unique_ptr<kv::CDibBitmap> dib = body->mainImage.CreateDibSection())
            fresh = std::move(*dib);
    }
    display_ = std::move(fresh);
    if (handToPane && imagePane_ != nullptr) {
        imagePane_->SetImage(display_.IsValid() ? &display_ : nullptr, true);
        if (resetZoom)
            imagePane_->ResetZoom();
    }
}

void CAPhotoView::MatchInputColors() {
    inputMatched_.Clear();
#ifdef KV_WITH_COLOR_MATCHING
    kv::PhotoDocBody* body = Body();
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    if (body == nullptr || !body->mainImage.IsValid() || settings.DoInputCM == 0)
        return;
    inputMatched_.Assign(body->mainImage);
    ColorMatchImage input{ProfileOf(*body), &inputMatched_, body->sourceKind, body->cameraModel};
    if (!RunColorMatching(this, &input, nullptr, nullptr))
        inputMatched_.Clear();
#endif
}

bool CAPhotoView::MatchDisplayColors(kv::CDibBitmap& bitmap) {
#ifdef KV_WITH_COLOR_MATCHING
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    if (settings.DoInputCM == 0 || settings.DoDispCM == 0 || Body() == nullptr)
        return true;
    ColorMatchImage display{ProfileOf(*Body()), nullptr, Body()->sourceKind, Body()->cameraModel, &bitmap};
    return RunColorMatching(this, nullptr, &display, nullptr);
#else
    (void)bitmap;
    return true;
#endif
}

void CAPhotoView::RefreshImages() {
    MatchInputColors();
    RebuildDisplayBitmap(true, true);
    commentPane_->SetDocumentOpen(HasMainImage());
    ShowPaneArea(kv::ContentArea());
    imagePane_->UpdateZoomLimits();
    ShowSelectedArea();
}

void CAPhotoView::RotateImage(int degrees) {
    kv::PhotoDocBody* body = Body();
    if (body == nullptr || !body->mainImage.IsValid())
        return;
    WaitCursor wait;
    angle_ = (angle_ + degrees) % 360;
    const kv::CRawImage& basis = inputMatched_.IsValid() ? inputMatched_ : body->mainImage;
    commentPane_->RotateAllAreas(degrees, basis.Width(), basis.Height());
    // The image control turns the display bitmap it shows, with its zoom area and shown area.
    imagePane_->DoCommand(degrees == 90 ? kv::APhotoImgPane::ID_ROTATERIGHT
                                        : kv::APhotoImgPane::ID_ROTATELEFT);
    if (inputMatched_.IsValid())
        inputMatched_.Rotate(degrees);
    body->mainImage.Rotate(degrees);
    if (imagePane_->ImageCtrl()->GetImage() != &display_)
        RebuildDisplayBitmap(true, false);
    MarkModified();
}

bool CAPhotoView::AddParentImage(const QString& path) {
    kv::CRawImage loaded, parent;
    if (!LoadImageFile(path.toStdString(), loaded))
        return false;
    if (!kv::IsDeepImageSizeAllowed(loaded)) {
        ShowMessage(6260);
        return false;
    }
    kv::PhotoDocBody* body = Body();
    if (body == nullptr || !body->mainImage.IsValid() || !ToWorkingImage(loaded, parent))
        return false;
    kv::CRawImage& main = body->mainImage;
    const kv::CompositionLayout l =
        kv::ComputeComposition(QSize(main.Width(), main.Height()), QSize(parent.Width(), parent.Height()));
    kv::CRawImage composed;
    if (!composed.Create(kv::kStoreHeap, l.total.width(), l.total.height(), main.Type(), 1) ||
        !composed.Fill(255))
        return false;
    undoImage_.Assign(main);
    commentPane_->GetAllAreas(areasBefore_);
    const auto place = [&composed](kv::CRawImage& image, const QRect& r) {
        if (image.Width() != r.width() || image.Height() != r.height())
            image.Resize(r.width(), r.height(), 0);
        image.PasteInto(composed,
                        kv::ImageRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        image.Clear();
    };
    kv::CRawImage mainCopy;
    mainCopy.Assign(main);
    place(mainCopy, l.mainRect);
    place(parent, l.parentRect);
    main.Clear();
    body->profile.clear();
    inputMatched_.Clear();
    main.MoveFrom(composed);
    if (l.scaleFrom != l.scaleTo)
        commentPane_->ScaleAllAreas(l.scaleFrom, l.scaleTo);
    commentPane_->OffsetAllAreas(l.mainRect.left(), l.mainRect.top());
    commentPane_->GetAllAreas(areasAfter_);
    RefreshImages();
    return true;
}

void CAPhotoView::UndoComposition() {
    CAPhotoDoc* doc = GetDocument();
    if (!undoImage_.IsValid() || doc == nullptr)
        return;
    const int32_t state =
        doc->GetOriginState() == kv::kOriginOneImage ? kv::kOriginParentAdded : kv::kOriginOneImage;
    kv::PhotoDocBody& body = doc->Body();
    kv::CRawImage previous;
    previous.MoveFrom(body.mainImage);
    body.profile.clear();
    body.mainImage.MoveFrom(undoImage_);
    undoImage_.MoveFrom(previous);
    commentPane_->SetAllAreas(state == kv::kOriginParentAdded ? areasAfter_ : areasBefore_);
    RefreshImages();
    doc->SetOriginState(state);
    MarkModified();  // unmarked, a close would drop the undone composition without asking
}

bool CAPhotoView::PasteImage() {
    WaitCursor wait;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    kv::CDibBitmap dib;
    bool loaded = false;
    if (data != nullptr) {
        // A packed DIB as the program's own copy puts it, else a BMP file image.
        if (data->hasFormat(ClipboardMimeType(CF_DIB)))
            loaded = dib.LoadFromGlobal(data->data(ClipboardMimeType(CF_DIB)));
        if (!loaded && data->hasFormat(QStringLiteral("image/bmp"))) {
            QByteArray bytes = data->data(QStringLiteral("image/bmp"));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            loaded = dib.LoadFromStream(buffer);
        }
        if (!loaded && data->hasImage()) {
            const QImage image =
                qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB888);
            if (!image.isNull() && dib.Create(image.width(), image.height(), 24)) {
                for (int y = 0; y < image.height(); ++y) {
                    uint8_t* row = dib.GetBits() + (image.height() - 1 - y) * dib.GetStride();
                    const uint8_t* in = image.constScanLine(y);
                    for (int x = 0; x < image.width(); ++x) {
                        row[3 * x] = in[3 * x + 2];
                        row[3 * x + 1] = in[3 * x + 1];
                        row[3 * x + 2] = in[3 * x];
                    }
                }
                loaded = true;
            }
        }
    }
    if (!loaded)
        return false;
    if (!kv::IsDibSizeAllowed(dib)) {
        ShowMessage(6260);
        return false;
    }
    CAPhotoDoc* doc = GetDocument();
    if (doc == nullptr || !doc->SaveModified() || !doc->OnNewDocument())
        return false;
    kv::PhotoDocBody& body = doc->Body();
    body.mainImage.Clear();
    body.profile.clear();
    if (!DibToRaw(dib, body.mainImage))
        return false;
    CreateSplitter(true);
    angle_ = 0;
    RefreshImages();
    const QString title = doc->GetDocTemplate()
                              ? doc->GetDocTemplate()->GetDocString(fw::DocTemplate::docName)
                              : kv::ResText(129).split(QLatin1Char('\n')).value(1);
    SetTitle(title);
    doc->SetTitle(title);
    doc->SetReadOnly(false);
    doc->SetModifiedFlag(true);
    doc->SetOriginState(kv::kOriginOneImage);
    SetReadOnlyUI(false);
    return true;
}

void CAPhotoView::CopyImage() {
    if (!display_.IsValid())
        return;
    WaitCursor wait;
    auto* source = new CFileDataSource;  // the clipboard takes it
    const kv::ContentArea area = imagePane_ ? imagePane_->GetArea() : kv::ContentArea();
    if (area.Rect().IsEmpty()) {
        source->CacheDib(display_);
    } else {
        const QRect r =
            QRect(area.Rect().left, area.Rect().top, int(area.Rect().Width()), int(area.Rect().Height()))
                .intersected(QRect(0, 0, display_.Width(), display_.Height()));
        kv::CDibBitmap part;
        if (r.isEmpty() || !part.Create(r.width(), r.height(), display_.GetBitsPerPixel())) {
            delete source;
            return;
        }
        const int bpp = display_.GetBitsPerPixel() / 8;
        for (int y = 0; y < r.height(); ++y) {
            const uint8_t* in =
                display_.GetBits() + (display_.Height() - 1 - (r.top() + y)) * display_.GetStride();
            uint8_t* out = part.GetBits() + (r.height() - 1 - y) * part.GetStride();
            std::memcpy(out, in + r.left() * bpp, size_t(r.width()) * bpp);
        }
        source->CacheDib(part);
    }
    source->SetClipboard();
}

bool CAPhotoView::PrepareImageContent(kv::CRawImage& image, kv::CRawImage& display, kv::CRawImage& print,
                                      QString& path, kv::ContentTime& time) {
    if (commentPane_ == nullptr)
        return false;
    const kv::ContentRecord& content = commentPane_->GetCurrentContent();
    if (content.Kind() != kv::kContentImage || !content.DecodeImage(image))
        return false;
    time = content.CreationTime();
    path = QString::fromStdString(content.GetText());
    display.Clear();
    print.Clear();
#ifdef KV_WITH_COLOR_MATCHING
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    if (settings.DoInputCM != 0 || settings.DoDispCM != 0 || settings.DoPrintCM != 0) {
        // An image content keeps no profile or camera: the jobs assume a JPEG in the working space.
        ColorMatchImage input{CIccProfile(), &image, 0, {}};
        ColorMatchImage shown{CIccProfile(), &display, 0, {}};
        ColorMatchImage printed{CIccProfile(), &print, 0, {}};
        if (!RunColorMatching(this, &input, &shown, &printed)) {
            display.Clear();
            print.Clear();
        }
    }
#endif
    return true;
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
    if ((!documents.isEmpty() && !images.isEmpty()) || paths.size() != documents.size() + images.size())
        return;
    CAPhotoDoc* doc = GetDocument();
    auto* templ = doc ? doc->GetDocTemplate() : nullptr;
    if (templ == nullptr)
        return;
    // The template decides: replace after the close question, or open into the current document.
    const auto replace = [&](const QString& p) {
        if (!doc->CanCloseFrame(doc->GetFrame()))
            return false;
        return templ->OpenDocumentFile(p) != nullptr;  // the template keeps the document and frame
    };
    const auto into = [&](const QString& p) { return doc->OpenIntoDocument(p); };
    if (documents.size() == 1 && images.isEmpty()) {
        replace(documents.first());
    } else if (images.size() == 1 && documents.isEmpty()) {
        if (doc->GetOriginState() == kv::kOriginOneImage)
            into(images.first());
        else
            replace(images.first());
    } else if (images.size() == 2 && documents.isEmpty()) {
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

bool CAPhotoView::PaneCommand(int id) {
    if (commentPane_ != nullptr && commentPane_->DoCommand(id))
        return true;
    return imagePane_ != nullptr && imagePane_->DoCommand(id) != 0;
}

void CAPhotoView::OnFont() {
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
    AddContent(imagePane_->BuildContent());
#endif
}

void CAPhotoView::OnDelete() {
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
    copy.jpegQuality = GetJpegQualitySetting();
    commentPane_->StoreContents(copy);
    ExportDocumentAsHtml(this, copy, doc->PathName().toStdString(), GetTitle());
}

void CAPhotoView::CreateMail() {
    CAPhotoDoc* doc = GetDocument();
    if (doc == nullptr || commentPane_ == nullptr)
        return;
    std::optional<kv::PhotoDocBody> current;  // made when the mail needs it, after a save
    MailDocumentSource source;
    source.path = [doc] { return doc->PathName().toStdString(); };
    source.isModified = [doc] { return doc->IsModified(); };
    source.save = [doc] { return doc->DoFileSave(); };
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
    AnoUserSettings().ShowDateTime = AnoUserSettings().ShowDateTime ? 0 : 1;
    if (fw::Application* app = fw::Application::Instance())
        kv::PostCommand(app, ID_PREFCHANGED);
}

bool CAPhotoView::OnCommand(int id) {
    if (commentPane_ == nullptr)
        CreateSplitter(false);
    switch (id) {
        case 57643:  // undo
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
    if (CAPhotoDoc* doc = GetDocument(); doc != nullptr && doc->OnCommand(id))
        return true;
    // What the panes post to the view and neither the view nor the document carries is the
    // application's, as from the window's menu: open (314), exit (57665).
    if (fw::Application* app = fw::Application::Instance())
        return app->OnCommand(id);
    return false;
}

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
            state.enabled = PaneCommandEnabled(57643) || undoImage_.IsValid();
            break;
        case 57635:
            state.enabled = PaneCommandEnabled(57635);
            break;
        case 57634:
            state.enabled = PaneCommandEnabled(57634) || display_.IsValid();
            break;
        case 57637: {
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
            state.enabled =
                paneReady && commentPane_->GetCurrentIndex() >= 0 && commentPane_->IsCommandEnabled(202);
            break;
        case 32811: {
            const int kind = paneReady ? commentPane_->GetCurrentContent().Kind() : 0;
            state.enabled = kind == kv::kContentSound || kind == kv::kContentImage;
            break;
        }
        case ID_ADDANOTATION: {
            int reason = 0;
            state.enabled = paneReady && commentPane_->IsCommandEnabled(ID_ADDANOTATION, &reason) &&
                            imagePane_->IsCommandEnabled(ID_ADDANOTATION);
            if (reason != 0)
                state.reason = kv::ResText(reason);
            break;
        }
        case 308:
        case 32787:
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
