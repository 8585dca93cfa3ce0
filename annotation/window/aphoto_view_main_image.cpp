// The main image of the annotation view: opening it, the images derived from it for display and
// print, and the commands that change or export it (rotation, paste, composition and its undo, copy).

#include "annotation/window/aphoto_view.h"
#include "annotation/window/aphoto_view_internal.h"

#include "annotation/contents/aphoto_comment_pane.h"
#include "annotation/document/aphoto_doc_core.h"
#if !defined(KV_READER_BUILD)  // the reader loads no image files
#include "annotation/editors/ano_image_file.h"
#endif
#include "annotation/editors/aphoto_img_pane.h"
#include "annotation/window/aphoto_doc.h"
#include "base/res_text.h"
#include "camproc/byte_stream.h"
#include "image/image_size_limits.h"
#include "metadata/exif_tags.h"
#include "metadata/export_metadata.h"
#include "platform/framework/doc_template.h"
#include "ui/data_source.h"
#include "ui/image_ctrl.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QMimeData>

#include <cstring>

#ifdef KV_WITH_COLOR_MATCHING
#include "colormatch/color_match_settings.h"
#endif

using aphoto_view::ShowMessage;
#ifdef KV_WITH_COLOR_MATCHING
using aphoto_view::RunColorMatching;
#endif

namespace {

// Scoped override cursor. Qt keeps override cursors on a stack, so each constructor needs exactly
// one restore; the destructor provides it on the early returns too.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Function-local static, so the hook exists from its first use. It starts empty, which
// LoadImageFile takes as no replacement loader.
CAPhotoView::ImageLoader& Loader() {
    static CAPhotoView::ImageLoader loader;
    return loader;
}

#ifdef KV_WITH_COLOR_MATCHING
// A document without profile bytes yields a default-constructed profile, and the matching job is
// still built with it.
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
    // Other depths go through a 24-bit copy so that the row copy below has a single pixel layout
    // to handle. RGB888 stores red first and the DIB blue first, hence the swap of bytes 0 and 2.
    if (source.GetBitsPerPixel() != 24) {
        if (!copy.Create(source.Width(), source.Height(), 24))
            return false;
        const QImage image = source.ToQImage().convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < source.Height(); ++y) {
            // DIB rows are stored bottom-up while QImage counts from the top: in an image 3 rows
            // high, y = 0 goes to stored row 2.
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
    // Copied row by row because the order flips and the strides may differ. Only the pixel bytes
    // are taken: a row 5 pixels wide has 15 of them, padded to 16 in the DIB.
    for (int y = 0; y < dib->Height(); ++y)
        std::memcpy(target.GetRow(y), dib->GetBits() + (dib->Height() - 1 - y) * dib->GetStride(),
                    size_t(dib->Width()) * 3);
    target.SetResolution(96, 96);
    target.SetQuality(100);
    return true;
}

// The kind goes into the document body and from there into the colour-matching jobs. Upper-casing
// makes the test case-insensitive, and only the part after the last dot counts: "a.b.tif" gives 1,
// a name without a suffix gives 3.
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

// An empty loader brings the built-in loading back, since LoadImageFile tests the hook before
// calling it.
void CAPhotoView::SetImageLoader(ImageLoader loader) {
    Loader() = std::move(loader);
}

// Main image -------------------------------------------------------------------------------------

bool CAPhotoView::LoadImageFile(const std::string& path, kv::CRawImage& image, bool loadDirectly) {
    // Tested ahead of the hook, so a replacement loader is also called only for paths that exist.
    // It isn't told about `loadDirectly`.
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

// Brings an image of whatever type to the heap-stored 24-bit BGR form that the main image is kept
// in. Rows are copied directly when the type already fits, otherwise through a DIB section.
// Resolution and quality are set to 96 and 100 on both routes, whatever the loaded image carried.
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

// Replaces the document's main image. Loading and the size check work on a local image, so a
// failure in either leaves the current document image as it was.
bool CAPhotoView::OpenMainImage(const QString& path, int32_t loadDirectly) {
    // RefreshImages uses both panes without testing them, so they have to exist before it runs.
    CreateSplitter(true);
    kv::CRawImage loaded;
    if (!LoadImageFile(path.toStdString(), loaded, loadDirectly != 0))
        return false;
    if (!kv::IsDeepImageSizeAllowed(loaded)) {
        ShowMessage(6260);
        return false;
    }
    // The profile, the matched copy and the display bitmap all belong to the outgoing image and go
    // with it.
    kv::PhotoDocBody* body = Body();
    body->mainImage.Clear();
    body->profile.clear();
    inputMatched_.Clear();
    display_.Release();
    if (!ToWorkingImage(loaded, body->mainImage))
        return false;
    // Source kind, camera model and profile must be in the body before RefreshImages, because
    // MatchInputColors builds its job from them. If the file can't be reopened for its tags, the
    // model and profile stay empty and the image still opens.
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
    // The kept undo image belongs to the previous main image; left valid, UndoComposition would
    // swap it into this document.
    undoImage_.Clear();
    return true;
}

// Makes `display_` anew from the input-matched copy if there is one, else from the main image.
// Without either, `display_` ends up empty and the pane is given null. `resetZoom` counts only
// together with `handToPane`.
void CAPhotoView::RebuildDisplayBitmap(bool handToPane, bool resetZoom) {
    // Made and matched apart: the pane keeps painting the old bitmap while the dialog runs.
    kv::CDibBitmap fresh;
    kv::PhotoDocBody* body = Body();
    const bool matched = inputMatched_.IsValid();
    const kv::CRawImage* source = matched ? &inputMatched_ : body ? &body->mainImage : nullptr;
    if (source != nullptr && source->IsValid())
        if (std::unique_ptr<kv::CDibBitmap> dib = source->CreateDibSection())
            fresh = std::move(*dib);
    // Display matching builds on input matching, so an unmatched source skips it. `body` needs no
    // test inside: MatchDisplayColors returns true when there is no body.
    if (matched && fresh.IsValid() && !MatchDisplayColors(fresh)) {
        // A failed or cancelled matching shows the main image unmatched.
        inputMatched_.Clear();
        fresh.Release();
        if (std::unique_ptr<kv::CDibBitmap> dib = body->mainImage.CreateDibSection())
            fresh = std::move(*dib);
    }
    // The pane holds the address of this member, which stays the same over rebuilds; RotateImage
    // relies on that when it compares pointers.
    display_ = std::move(fresh);
    if (handToPane && imagePane_ != nullptr) {
        imagePane_->SetImage(display_.IsValid() ? &display_ : nullptr, true);
        if (resetZoom)
            imagePane_->ResetZoom();
    }
}

void CAPhotoView::MatchInputColors() {
    // Cleared first, so that on every early return an invalid `inputMatched_` means that the main
    // image is to be used as it is.
    inputMatched_.Clear();
#ifdef KV_WITH_COLOR_MATCHING
    kv::PhotoDocBody* body = Body();
    kv::ColorMatchSettings settings;
    kv::GetColorMatchSettings(settings);
    if (body == nullptr || !body->mainImage.IsValid() || settings.DoInputCM == 0)
        return;
    // The job works on a copy, which leaves the document's own pixels unmatched for later runs
    // with other settings.
    inputMatched_.Assign(body->mainImage);
    ColorMatchImage input{ProfileOf(*body), &inputMatched_, body->sourceKind, body->cameraModel};
    if (!RunColorMatching(this, &input, nullptr, nullptr))
        inputMatched_.Clear();
#endif
}

// Matches the bitmap in place. True also covers the case that nothing had to be done; false tells
// RebuildDisplayBitmap to discard the bitmap and start again from the main image.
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

// The order matters: the display bitmap is made from the result of the input matching, and the
// zoom limits are updated once the pane has the new image. The pane's area is emptied before the
// selected content's area is shown. Both panes must exist.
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
    // The remainder keeps its sign in C++: 270 + 90 gives 0, but 0 - 90 stays -90 and doesn't
    // become 270.
    angle_ = (angle_ + degrees) % 360;
    // The areas are turned within the size the image had before the turn, so this has to precede
    // the Rotate calls: a quarter turn makes 400 x 300 into 300 x 400.
    const kv::CRawImage& basis = inputMatched_.IsValid() ? inputMatched_ : body->mainImage;
    commentPane_->RotateAllAreas(degrees, basis.Width(), basis.Height());
    // The image control turns the display bitmap it shows, with its zoom area and shown area.
    imagePane_->DoCommand(degrees == 90 ? kv::APhotoImgPane::ID_ROTATERIGHT
                                        : kv::APhotoImgPane::ID_ROTATELEFT);
    // Turning the matched copy along with the main image keeps the two aligned and saves another
    // matching run.
    if (inputMatched_.IsValid())
        inputMatched_.Rotate(degrees);
    body->mainImage.Rotate(degrees);
    // If the control shows `display_`, the command above has already turned it. Otherwise it is
    // still unturned and is rebuilt, without resetting the zoom.
    if (imagePane_->ImageCtrl()->GetImage() != &display_)
        RebuildDisplayBitmap(true, false);
    MarkModified();
}

// Joins the main image and a second one into a single new main image and moves the content areas
// along. The state before and after is kept for UndoComposition.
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
    // Every byte 255 is white in BGR, so whatever neither image covers stays white.
    if (!composed.Create(kv::kStoreHeap, l.total.width(), l.total.height(), main.Type(), 1) ||
        !composed.Fill(255))
        return false;
    // Taken only once the canvas exists, so a failure up to here leaves the earlier undo state
    // alone, and before the areas and the image change.
    undoImage_.Assign(main);
    commentPane_->GetAllAreas(areasBefore_);
    const auto place = [&composed](kv::CRawImage& image, const QRect& r) {
        if (image.Width() != r.width() || image.Height() != r.height())
            image.Resize(r.width(), r.height(), 0);
        // The right and bottom edges are exclusive here, whereas QRect::right() is inclusive: left
        // 10 and width 100 give 110, not 109.
        image.PasteInto(composed,
                        kv::ImageRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        image.Clear();
    };
    // `place` resizes and then clears what it is given, so the main image goes in as a copy.
    kv::CRawImage mainCopy;
    mainCopy.Assign(main);
    place(mainCopy, l.mainRect);
    place(parent, l.parentRect);
    main.Clear();
    body->profile.clear();
    inputMatched_.Clear();
    main.MoveFrom(composed);
    // Scale first, then shift, because the offset is in pixels of the composed image. At half size
    // with an offset of 50, x = 100 becomes 50 and then 100; shifting first would give 75.
    if (l.scaleFrom != l.scaleTo)
        commentPane_->ScaleAllAreas(l.scaleFrom, l.scaleTo);
    commentPane_->OffsetAllAreas(l.mainRect.left(), l.mainRect.top());
    commentPane_->GetAllAreas(areasAfter_);
    RefreshImages();
    return true;
}

// Works as undo and redo in turn: the current main image and the kept one change places, so the
// next call brings back the other state.
void CAPhotoView::UndoComposition() {
    CAPhotoDoc* doc = GetDocument();
    if (!undoImage_.IsValid() || doc == nullptr)
        return;
    // The origin state tells which way to go. With one image the composition is restored together
    // with `areasAfter_`; in any other state the single image returns with `areasBefore_`.
    const int32_t state =
        doc->GetOriginState() == kv::kOriginOneImage ? kv::kOriginParentAdded : kv::kOriginOneImage;
    kv::PhotoDocBody& body = doc->Body();
    kv::CRawImage previous;
    // A swap by three moves, with no second copy of the pixels.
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
    // Three sources are tried in turn, each only if the ones before it gave nothing: the packed
    // DIB, the BMP stream, then whatever Qt can offer as an image.
    if (data != nullptr) {
        // A packed DIB as the program's own copy puts it, else a BMP file image.
        if (data->hasFormat(ClipboardMimeType(CF_DIB)))
            loaded = dib.LoadFromGlobal(data->data(ClipboardMimeType(CF_DIB)));
        if (!loaded && data->hasFormat(QStringLiteral("image/bmp"))) {
            // QBuffer works on this array and doesn't own it, so the array has to outlive the
            // buffer.
            QByteArray bytes = data->data(QStringLiteral("image/bmp"));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            loaded = dib.LoadFromStream(buffer);
        }
        if (!loaded && data->hasImage()) {
            const QImage image =
                qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB888);
            // A failed conversion gives a null image, which counts as nothing pasted.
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
    // Checked before the document is touched, so an oversized bitmap neither prompts for saving
    // nor closes the current document.
    if (!kv::IsDibSizeAllowed(dib)) {
        ShowMessage(6260);
        return false;
    }
    CAPhotoDoc* doc = GetDocument();
    // Evaluated left to right: the user's refusal in SaveModified stops the paste before
    // OnNewDocument replaces the contents.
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
    // The document name is the second newline-separated part of the template string. Without a
    // template it is cut from resource 129 in the same way: "a\nb\nc" gives "b", and a string with
    // no newline gives an empty title.
    const QString title = doc->GetDocTemplate()
                              ? doc->GetDocTemplate()->GetDocString(fw::DocTemplate::docName)
                              : kv::ResText(129).split(QLatin1Char('\n')).value(1);
    SetTitle(title);
    doc->SetTitle(title);
    doc->SetReadOnly(false);
    // The pasted picture has no file behind it; the flag makes closing ask before it is lost.
    doc->SetModifiedFlag(true);
    doc->SetOriginState(kv::kOriginOneImage);
    SetReadOnlyUI(false);
    return true;
}

// Copies from the display bitmap, so the clipboard gets the pixels as shown, with any colour
// matching, and not those of the main image.
void CAPhotoView::CopyImage() {
    if (!display_.IsValid())
        return;
    WaitCursor wait;
    auto* source = new CFileDataSource;  // the clipboard takes it
    const kv::ContentArea area = imagePane_ ? imagePane_->GetArea() : kv::ContentArea();
    if (area.Rect().IsEmpty()) {
        source->CacheDib(display_);
    } else {
        // An area may reach past the image. Clipping turns left -10 and width 50 into left 0 and
        // width 40; an area wholly outside becomes empty and nothing is copied.
        const QRect r =
            QRect(area.Rect().left, area.Rect().top, int(area.Rect().Width()), int(area.Rect().Height()))
                .intersected(QRect(0, 0, display_.Width(), display_.Height()));
        kv::CDibBitmap part;
        if (r.isEmpty() || !part.Create(r.width(), r.height(), display_.GetBitsPerPixel())) {
            // Ownership passes only at SetClipboard, so this exit has to free the source itself.
            delete source;
            return;
        }
        const int bpp = display_.GetBitsPerPixel() / 8;
        for (int y = 0; y < r.height(); ++y) {
            // Both bitmaps are bottom-up, each by its own height: with 100 rows and an area
            // starting at 10, its first line is stored row 89.
            const uint8_t* in =
                display_.GetBits() + (display_.Height() - 1 - (r.top() + y)) * display_.GetStride();
            uint8_t* out = part.GetBits() + (r.height() - 1 - y) * part.GetStride();
            std::memcpy(out, in + r.left() * bpp, size_t(r.width()) * bpp);
        }
        source->CacheDib(part);
    }
    source->SetClipboard();
}

// Decodes the current image content and, where colour matching is on, fills the versions for
// display and print. False means that there is no pane, the content is no image or it can't be
// decoded.
bool CAPhotoView::PrepareImageContent(kv::CRawImage& image, kv::CRawImage& display, kv::CRawImage& print,
                                      QString& path, kv::ContentTime& time) {
    if (commentPane_ == nullptr)
        return false;
    const kv::ContentRecord& content = commentPane_->GetCurrentContent();
    if (content.Kind() != kv::kContentImage || !content.DecodeImage(image))
        return false;
    time = content.CreationTime();
    path = QString::fromStdString(content.GetText());
    // Emptied up front, so that without matching the caller finds them invalid and not holding an
    // earlier picture.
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
        // A failed or cancelled run costs only the two derived images; the function still returns
        // true with `image`.
        if (!RunColorMatching(this, &input, &shown, &printed)) {
            display.Clear();
            print.Clear();
        }
    }
#endif
    return true;
}
