/*
 * Shows one image of a document in a child image control and turns menu commands, mouse notices
 * and drops into zooming, rotating, copying, saving and printing. OnInitialUpdate takes pointers
 * to the document's three images, creates the control and puts a bitmap made from the display
 * image into it. The control's bitmap is turned step by step while the source images stay
 * unturned, so rotation_ keeps the total angle, and saving and printing apply it to a fresh
 * bitmap. For printing, OnBeginPrinting has to measure the page before OnPrint draws it. Command
 * states are worked out anew from the control on request, not stored.
 */
#include "viewer/viewer_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPolygon>
#include <QPrinter>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/file_kinds.h"
#include "base/geometry.h"
#include "dialogs/file_save_dlog.h"
#include "ui/data_source.h"
#if !defined(KV_READER_BUILD)
#include "dialogs/image_save_progress_dlog.h"
#endif
#include "base/path_helpers.h"
#include "base/reg_settings.h"
#include "base/res_text.h"
#include "camproc/byte_stream.h"
#include "imageio/image_exporter.h"
#include "metadata/exif_tags.h"
#include "metadata/icc_profile.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "resources/string_table.h"
#include "ui/content_qfont.h"
#include "ui/image_ctrl.h"
#include "ui/printer_dc.h"
#include "viewer/view_print_dlog.h"
#include "viewer/viewer_commands.h"
#include "viewer/viewer_doc_template.h"
#include "viewer/viewer_main_frame.h"

namespace {

// 40000 is 400 percent. Both limits equal the ends of kSteps and also decide when Zoom in and Zoom
// out are greyed, so a step added outside them needs them moved too.
constexpr int64_t kMaxZoom = 40000;
constexpr int64_t kMinZoom = 2500;
// Must stay in ascending order: ZoomInStep takes the first larger entry from the front,
// ZoomOutStep the first smaller one from the back. FixedZoomOf repeats the same values.
constexpr int64_t kSteps[] = {2500, 5000, 7500, 10000, 20000, 40000};
// The user's setting that keeps the folder Save as last wrote into.
constexpr char kSaveAsFolderSetting[] = "ViewerSaveAsFolder";

// Qt stacks override cursors, so each set needs exactly one restore; the destructor gives it on
// every way out of a method. A copy would restore twice, hence the deleted copy operations.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Zero means that the id is no fixed-zoom command. OnCommand and OnUpdateCommand use the result
// directly as their condition, so no real zoom may be 0 here.
int64_t FixedZoomOf(int id) {
    switch (id) {
        case ID_ZOOM_400:
            return 40000;
        case ID_ZOOM_200:
            return 20000;
        case ID_ZOOM_100:
            return 10000;
        case ID_ZOOM_75:
            return 7500;
        case ID_ZOOM_50:
            return 5000;
        case ID_ZOOM_25:
            return 2500;
        default:
            return 0;
    }
}

// A dib section of the image turned by the rotation.
bool MakeTurnedBitmap(const kv::CRawImage* image, int rotation, kv::CDibBitmap& bitmap) {
    // A null or invalid image is an ordinary case and gives false with the caller's bitmap
    // untouched.
    if (!image || !image->IsValid())
        return false;
    std::unique_ptr<kv::CDibBitmap> dib = image->CreateDibSection();
    if (!dib || !dib->IsValid())
        return false;
    // The caller's bitmap is replaced before the turn is tried, so after a failed Rotate it holds
    // the unturned picture. Go by the return value, not by whether the bitmap is valid.
    bitmap = std::move(*dib);
    return rotation == 0 || bitmap.Rotate(rotation);
}

}  // namespace

// The face name comes from the string table. The settings are a member of the view, so this runs
// whenever a view is constructed and the table must be usable by then.
ViewPrintSettings::ViewPrintSettings() : font(kv::ContentFont::FromFace(LoadResString(6267), -11)) {}

CViewerView::CViewerView() {
    // Tells Qt not to erase the background before painting. The image control is kept over the
    // whole view, so erasing would only add flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CViewerView::~CViewerView() = default;

// Goes to the next larger step, also from a zoom between steps as the fit zoom may be: 3300 gives
// 5000, 10000 gives 20000. At 40000 or above the zoom comes back unchanged.
int64_t CViewerView::ZoomInStep(int64_t zoom) {
    for (int64_t step : kSteps) {
        if (zoom < step)
            return step;
    }
    return zoom;
}

// The mirror of ZoomInStep: 12000 gives 10000, and 10000 gives 7500. At 2500 or below nothing
// smaller is found and the zoom stays, so a small fit zoom is not raised to 2500.
int64_t CViewerView::ZoomOutStep(int64_t zoom) {
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it) {
        if (zoom > *it)
            return *it;
    }
    return zoom;
}

// Null without a document and also for a document of another class.
CViewerDoc* CViewerView::Document() const {
    return qobject_cast<CViewerDoc*>(GetDocument());
}

// Asks about the bitmap in the control, not about main_: it is false until the control exists,
// even when the images are already set. A true result also guarantees that ctrl_ is not null,
// which callers rely on.
bool CViewerView::HasBitmap() const {
    return ctrl_ && ctrl_->GetImage() && ctrl_->GetImage()->IsValid();
}

// Reads main_ and not display_, so Save as writes the main image even when a separate display
// image is on the screen.
bool CViewerView::GetDisplayBitmap(kv::CDibBitmap& bitmap) const {
    return MakeTurnedBitmap(main_, rotation_, bitmap);
}

bool CViewerView::GetPrintBitmap(kv::CDibBitmap& bitmap) const {
    if (print_ && print_->IsValid())
        return MakeTurnedBitmap(print_, rotation_, bitmap);
    return MakeTurnedBitmap(main_, rotation_, bitmap);
}

QSize CViewerView::GetRotatedSize() const {
    // The same choice as in GetPrintBitmap; if the two differed, the print dialog would be given
    // the size of another image than the one printed.
    const kv::CRawImage* image = print_ && print_->IsValid() ? print_ : main_;
    if (!image || !image->IsValid())
        return QSize(0, 0);
    const QRect r =
        kv::RotateRectAround(QRect(0, 0, image->Width(), image->Height()), QPoint(0, 0), rotation_);
    return r.size();
}

void CViewerView::Rotate(int degrees) {
    if (!HasBitmap())
        return;
    WaitCursor wait;
    // Keeps the total below a full turn: 270 and then 180 gives 450 % 360 = 90. A left turn comes
    // in as 270, so the value never goes negative through OnCommand.
    rotation_ = (degrees + rotation_) % 360;
    // The control gets only the new step, because its bitmap already carries the earlier turns;
    // the total would turn it too far.
    ctrl_->Rotate(degrees);
    // The turn counts as a change only where the document's file could be written back in its own
    // format.
    if (CanSaveInPlace())
        GetDocument()->SetModifiedFlag(true);
}

bool CViewerView::CopySelection(kv::CDibBitmap& bitmap) const {
    if (!HasBitmap())
        return false;
    WaitCursor wait;
    // This bitmap is already turned, and the mark is used in its coordinates, so rotation_ must
    // not be applied again.
    const kv::CDibBitmap& shown = *ctrl_->GetImage();
    const kv::CQuad mark = ctrl_->GetCurrentMark();
    const QRect bounds = mark.GetBoundingRect();
    const kv::RgbQuad* palette = shown.IsPaletted() ? shown.ColorTable().data() : nullptr;
    const int bits = shown.GetBitsPerPixel();
    // No mark, or one without area, means the whole picture.
    if (bounds.isEmpty()) {
        const QRect whole(0, 0, shown.Width(), shown.Height());
        return bitmap.Create(shown.Width(), shown.Height(), bits, nullptr, palette) &&
               shown.StretchInto(bitmap, whole, whole, nullptr, true);
    }
    QPolygon corners;
    // The corners go round the outline in order; swapping two neighbours would make the edges
    // cross and clip a bow tie.
    corners << mark.TL() << mark.TR() << mark.BR() << mark.BL();
    QRegion clip(corners, Qt::WindingFill);
    // The mark is in picture coordinates but the target starts at 0,0. With bounds starting at
    // 120,80 the clip moves by -120,-80; without this it would miss part or all of the target.
    clip.translate(-bounds.topLeft());
    if (!bitmap.Create(bounds.width(), bounds.height(), bits, nullptr, palette, 0xFFFFFF))
        return false;
    return shown.StretchInto(bitmap, QRect(0, 0, bounds.width(), bounds.height()), bounds, &clip, true);
}

// Only the pointers are kept, and OnInitialUpdate passes members of the document. They must stay
// valid while the view uses them, or be replaced by another call.
void CViewerView::SetImages(kv::CRawImage* main, kv::CRawImage* display, kv::CRawImage* print, int64_t time) {
    main_ = main;
    display_ = display;
    print_ = print;
    imageTime_ = time;
    // Before the control exists the call just stores the values; showing and fitting wait for a
    // later call.
    if (ctrl_) {
        ShowImage(true);
        SetZoom(ctrl_->GetFitZoom());
    }
    if (auto* frame = qobject_cast<CViewerMainFrame*>(window()))
        frame->UpdateCommandUI();
}

void CViewerView::ShowImage(bool redraw) {
    if (!ctrl_)
        return;
    // The old mark belongs to the former picture and could lie outside the new one.
    ctrl_->SetCurrentMark(kv::CQuad());
    std::unique_ptr<kv::CDibBitmap> dib;
    // The display image goes first and the main image stands in for it. With neither, the control
    // is given a null image, which makes HasBitmap false.
    if (display_ && display_->IsValid())
        dib = display_->CreateDibSection();
    else if (main_ && main_->IsValid())
        dib = main_->CreateDibSection();
    ctrl_->SetImage(dib ? dib.release() : nullptr, true, redraw);
    // The new bitmap comes straight from the unturned source. An angle left over from before would
    // make saving and printing differ from what is shown.
    rotation_ = 0;
}

// Needs a shown bitmap, a document with a path, and an exporter that accepts both the file's
// extension and the bitmap's pixel type.
bool CViewerView::CanSaveInPlace() const {
#if defined(KV_READER_BUILD)
    return false;  // the reader saves nothing
#endif
    const fw::Document* doc = GetDocument();
    if (!HasBitmap() || !doc || doc->PathName().isEmpty())
        return false;
    kv::CImageExporter exporter(kv::GetExporterMask());
    // The extension is passed in capitals and without its dot: "photo.jpg" gives "JPG".
    const QString ext = QFileInfo(doc->PathName()).suffix().toUpper();
    if (ext.isEmpty())
        return false;
    return exporter.CanExport(ext.toStdString(), ctrl_->GetImage()->GetImageType());
}

// True only when the file was written. A cancel or a failed export gives false, and OnFileSaveAs
// then leaves the document's path and modified flag alone.
bool CViewerView::SaveImage(const QString& path, const kv::CDibBitmap& bitmap, int quality) {
    if (!bitmap.IsValid())
        return false;
    // Only the bitmap's own colour-table entries; the rest of the 256 stay zero.
    kv::RgbQuad palette[256] = {};
    const std::vector<kv::RgbQuad>& table = bitmap.ColorTable();
    // The limit of 256 keeps a larger colour table from running past the array; a bitmap without a
    // table copies nothing.
    std::copy_n(table.begin(), std::min<size_t>(table.size(), 256), palette);
    kv::CRawImage image;
    const bool made = image.Create(kv::kStoreHeap, bitmap.Width(), bitmap.Height(), bitmap.GetImageType(), 1,
                                   bitmap.GetBits(), palette, 96.0f, 96.0f, quality);
    if (!made) {
        if (fw::Application* app = fw::Application::Instance())
            app->MessageBox(kv::ResText(6131));
        return false;
    }
#if defined(KV_READER_BUILD)
    Q_UNUSED(path);
    return false;
#else
    image.SetQuality(quality);
    const fw::Document* doc = GetDocument();
    const std::string source = doc ? doc->PathName().toStdString() : std::string();
    // The bitmap is turned by the rotation: a turned one is stored upright. The front end tells
    // the user of its own failures, and a cancel is none.
    return kv::SaveImageWithMetadata(window(), image, CIccProfile(), source, path.toStdString(), nullptr, 1,
                                     1, -1, 0, rotation_ != 0) == 0;
#endif
}

// Gives for example "photo.jpg 2004/03/07 1600x1200". The size is that of main_, which Rotate
// leaves alone, so turning the picture does not swap the two numbers.
QString CViewerView::GetImageInfoCaption() const {
    if (!main_ || !main_->IsValid())
        return QString();
    const QDateTime time = QDateTime::fromSecsSinceEpoch(imageTime_, Qt::LocalTime);
    QString date;
    if (time.isValid()) {
        const QDate d = time.date();
        // %02d is only a minimum width, so the year keeps its four digits while month and day are
        // padded.
        date = QString::asprintf("%02d/%02d/%02d", d.year(), d.month(), d.day());
    }
    const fw::Document* doc = GetDocument();
    return QStringLiteral("%1 %2 %3x%4")
        .arg(doc ? doc->Title() : QString(), date)
        .arg(main_->Width())
        .arg(main_->Height());
}

// Works from the weaker source to the better one: first the file's modification time, then the
// EXIF original date of a JPEG or TIFF. Each early return keeps the best time found so far.
void CViewerView::FetchImageTime() {
    const fw::Document* doc = GetDocument();
    if (!doc || doc->PathName().isEmpty())
        return;
    const QString path = doc->PathName();
    const QFileInfo info(path);
    if (info.exists())
        imageTime_ = info.lastModified().toSecsSinceEpoch();
    const std::string file = path.toStdString();
    const bool jpeg = kv::IsJpegFile(file), tiff = kv::IsTiffFile(file);
    if (!jpeg && !tiff)
        return;
    FileByteStream stream;
    if (!stream.Open(file, FileByteStream::kRead))
        return;
    CExifTags tags;
    if (tags.Open(&stream, jpeg ? 0 : 1) != 0)
        return;
    const CExifEntry* entry = tags.FindEntry(kTagDateTimeOriginal, 0, kExifIfdExif);
    if (!entry)
        return;
    int16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    entry->GetDateTime(y, mo, d, h, mi, s);
    QDateTime stamp;
    // An entry with a zero year, month or day gets the fixed date 1 January 2003, which also
    // replaces the file time.
    if (y == 0 || mo == 0 || d == 0)
        stamp = QDateTime(QDate(2003, 1, 1), QTime(0, 0), Qt::LocalTime);
    else
        stamp = QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    // An impossible date, such as month 13, makes the stamp invalid and the file time stays.
    if (stamp.isValid())
        imageTime_ = stamp.toSecsSinceEpoch();
}

// ---- the printed page ----

QFont CViewerView::CaptionFont() const {
    // A copy is scaled, so the height in the settings stays at 96 dpi and repeated calls do not
    // add up.
    kv::ContentFont font = settings_.font;
    // A height of -11 at 600 dpi becomes -11 * 600 / 96 = -68, cut toward zero. The 64-bit product
    // cannot overflow, and the lower clamp of -INT32_MAX leaves a height that can still be
    // negated.
    const int64_t scaled = int64_t{font.height} * std::max(settings_.printerResolution, 1) / 96;
    font.height = static_cast<int32_t>(std::clamp<int64_t>(scaled, -INT32_MAX, INT32_MAX));
    return kv::ContentQFont(font);
}

QRect CViewerView::LayoutPrintCaption(QPainter& painter, const QRect& area, int marginX, int marginY,
                                      bool measureOnly) {
    const QString text = settings_.imageInformation == 1
                             ? GetImageInfoCaption()
                             : (GetDocument() ? GetDocument()->Title() : QString());
    const QRect shrunk = area.adjusted(marginX, marginY, -marginX, -marginY);
    painter.save();
    painter.setFont(CaptionFont());
    // Word break, tab expansion and horizontal centring; a vertical centring without a single line
    // centres nothing, so the text starts at the top of its rectangle.
    const int flags = Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignHCenter | Qt::AlignTop;
    // Without text or width the measured height is 0, so the caption takes no room but the bottom
    // margin is still kept free.
    const QRect measured =
        text.isEmpty() || shrunk.width() <= 0 ? QRect() : painter.boundingRect(shrunk, flags, text);
    // QRect::bottom() is the last row inside, hence the + 1. For an area 1000 high with a margin
    // of 10 the last row is 989; text 40 high then starts at 990 - 40 = 950 and ends at 989.
    const QRect caption(shrunk.left(), shrunk.bottom() + 1 - measured.height(), shrunk.width(),
                        measured.height());
    if (!measureOnly && !text.isEmpty()) {
        painter.setPen(Qt::black);
        painter.drawText(caption, flags, text);
    }
    painter.restore();
    // A caption taller than the area leaves an empty area above it, never a negative one.
    QRect rest = area;
    rest.setBottom(std::max(caption.top(), area.top()) - 1);
    return rest;
}

void CViewerView::DrawPrintPage(QPainter& painter, const QRect& area, int marginX, int marginY) {
    // The returned area still reaches the page's edges, so the margins come off here. With a
    // caption starting at 950 and a margin of 10, the image area ends at row 939, which leaves a
    // gap of 10 above the text.
    const QRect imageArea = LayoutPrintCaption(painter, area, marginX, marginY, false)
                                .adjusted(marginX, marginY, -marginX, -marginY);
    kv::CDibBitmap bitmap;
    if (imageArea.isEmpty() || !GetPrintBitmap(bitmap))
        return;  // the caption alone when it leaves no room
    QRect target;
    // The printed width and height are used as device pixels and not scaled by the resolution
    // here. The other branch starts from the size of the turned bitmap.
    if (settings_.printAtSize == 1)
        target =
            kv::FitRectCentered(imageArea, QRect(0, 0, settings_.printedWidth, settings_.printedHeight), 1);
    else
        target = kv::StretchRectToFit(imageArea, QRect(0, 0, bitmap.Width(), bitmap.Height()), 1);
    // The bilinear drawing is the fallback for when DrawWhole reports failure.
    if (!bitmap.DrawWhole(painter, target))
        bitmap.DrawScaledBilinear(painter, QRect(0, 0, bitmap.Width(), bitmap.Height()), target);
}

// Fills in what OnPrint and CaptionFont depend on: page size, margins and resolution. Without it
// the page would be empty or keep the measures of the printer used before.
void CViewerView::OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) {
    QSize page;
    GetPrintablePageSize(&printer, &page, 0);
    pageSize_ = page;
    QPoint offset;
    GetPrintingOffset(&printer, &offset);
    // The margin is the printing offset plus 10 pixels at 96 dpi. At 600 dpi that is 600 * 10 / 96
    // = 62; dividing first would give 60.
    margins_ =
        QSize(offset.x() + printer.logicalDpiX() * 10 / 96, offset.y() + printer.logicalDpiY() * 10 / 96);
    settings_.printerResolution = printer.logicalDpiY();
    info.maxPage = 1;
}

void CViewerView::OnPrint(QPainter& painter, fw::PrintInfo& info) {
    if (!info.printer)
        return;
    DrawPrintPage(painter, QRect(QPoint(0, 0), pageSize_), margins_.width(), margins_.height());
}

// ---- window and commands ----

void CViewerView::CreateImageCtrl() {
    // A second initial update keeps the control; another one would cover the first and leave it
    // connected.
    if (ctrl_)
        return;
    ctrl_ = new kv::CImageCtrl;
    ctrl_->Create(false, rect(), this, kViewerImageCtrlId);
    ctrl_->SetZoomMode(true, true);
    ctrl_->SetCursorMode(kv::ICM_MARK);
    ctrl_->maxZoom = static_cast<int>(kMaxZoom);
    ctrl_->minZoom = static_cast<int>(kMinZoom);
    ctrl_->EnableDrop();
    ctrl_->AddDropFormat(CF_HDROP);
    // This format's id is only known at run time, and 0 means there is none; OnImageDrop makes the
    // same test.
    if (const unsigned pathList = kv::GetClipboardFormatIds().PathList)
        ctrl_->AddDropFormat(pathList);
    connect(ctrl_, &kv::CImageCtrl::Notify, this, &CViewerView::OnNotify);
    ctrl_->show();
    LayoutControl();
}

// Called on creation as well as on resizing, because the view may have got its size before the
// control existed.
void CViewerView::LayoutControl() {
    if (ctrl_)
        ctrl_->setGeometry(rect());
}

void CViewerView::resizeEvent(QResizeEvent* event) {
    fw::View::resizeEvent(event);
    LayoutControl();
}

void CViewerView::OnInitialUpdate() {
    CViewerDoc* doc = Document();
    if (!doc)
        return;
    // On the first update there is no control yet, so this only stores the images and refreshes
    // the frame. The call after CreateImageCtrl shows and fits them.
    SetImages(&doc->MainImage(), &doc->DisplayImage(), &doc->PrintImage(), doc->ImageTime());
    // The frame may not be shown yet: lay it out so that the fit zoom is the window's.
    if (QLayout* layout = window()->layout())
        layout->activate();
    CreateImageCtrl();
    SetImages(&doc->MainImage(), &doc->DisplayImage(), &doc->PrintImage(), doc->ImageTime());
    // Must follow SetImages, which overwrites imageTime_ with the document's time.
    FetchImageTime();
    ShowImage(true);
    FitZoom();
    ctrl_->selfZoom = false;
    ctrl_->zoomKey = kv::VK_SHIFT;
    SetCursorTool(ID_CURSOR_RANGE);
    // Refreshed again because the status pane's caption contains the date that FetchImageTime may
    // have changed.
    if (auto* frame = qobject_cast<CViewerMainFrame*>(window()))
        frame->UpdateCommandUI();
}

void CViewerView::SetZoom(int64_t zoom) {
    if (ctrl_)
        ctrl_->SetZoom(zoom, false);
}

void CViewerView::FitZoom() {
    if (!ctrl_)
        return;
    // The zoom is brought down to 1 first, so that the former zoom is not in force when the
    // control works out the fit.
    ctrl_->SetZoom(1, false);
    ctrl_->SetZoom(ctrl_->GetFitZoom(), false);
}

// The chosen tool is kept only as the control's cursor mode, which OnUpdateCommand reads back for
// the check marks. An id other than hand or loupe selects the range tool.
void CViewerView::SetCursorTool(int id) {
    if (!ctrl_)
        return;
    switch (id) {
        case ID_CURSOR_HAND:
            ctrl_->SetToolCursors(2109, 2109, -1);
            ctrl_->SetCursorMode(kv::ICM_HAND);
            break;
        case ID_CURSOR_LOUPE:
            ctrl_->SetToolCursors(2181, 2315, 2353);
            ctrl_->SetCursorMode(kv::ICM_ZOOMIN);
            ctrl_->zoomKey = kv::VK_SHIFT;
            break;
        default:
            ctrl_->SetToolCursors(2313, -1, -1);
            ctrl_->SetCursorMode(kv::ICM_MARK);
            break;
    }
}

void CViewerView::OnNotify(kv::ImageCtrlNotify* notify) {
    switch (notify->code) {
        // The control only reports the wish; the new zoom is picked here, so mouse and menu go
        // through the same steps.
        case kv::ICN_ZOOMIN:
            SetZoom(ZoomInStep(ctrl_->GetZoom()));
            break;
        case kv::ICN_ZOOMOUT:
            SetZoom(ZoomOutStep(ctrl_->GetZoom()));
            break;
        case kv::ICN_DROP:
            OnImageDrop(ctrl_->GetDropData());
            break;
        case kv::ICN_RBUTTONDOWN:
            ShowContextMenu();
            break;
        default:
            break;
    }
}

void CViewerView::OnImageDrop(const QMimeData* data) {
#if defined(KV_READER_BUILD)
    return;  // the reader takes no drops
#endif
    if (!data)
        return;
    std::vector<std::string> paths;
    const unsigned pathList = kv::GetClipboardFormatIds().PathList;
    // Only one format is read: the standard file list wins when the data offers both.
    if (data->hasFormat(ClipboardMimeType(CF_HDROP)))
        ReadFileList(data, CF_HDROP, paths);
    else if (pathList != 0 && data->hasFormat(ClipboardMimeType(pathList)))
        ReadFileList(data, pathList, paths);
    else
        return;
    // Points into paths, which must not change until the name has been copied out below.
    const std::string* image = nullptr;
    int count = 0;
    for (const std::string& path : paths) {
        if (kv::IsJpegFile(path) || kv::IsTiffFile(path) || kv::IsBmpFile(path)) {
            ++count;
            image = &path;
        }
    }
    fw::Document* doc = GetDocument();
    // Exactly one image file is needed. "a.jpg" with "notes.txt" opens a.jpg, while "a.jpg" with
    // "b.tif" opens nothing.
    if (count != 1 || !doc || !doc->GetDocTemplate())
        return;
    // The image file itself, wherever it stands in the list.
    const QString path = QString::fromStdString(*image);
    doc->GetDocTemplate()->OpenDocumentFile(path, true);
}

QMenu* CViewerView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const MenuTemplateItem& item : ViewerContextMenu()) {
        QAction* action = menu->addAction(item.text);
        action->setData(item.id);
        // The lambda runs long after the loop, so it takes the number by value and not the loop's
        // item.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            // The frame is looked up when the item is chosen; without a document or frame the
            // command is dropped.
            if (fw::FrameWindow* frame = GetDocument() ? GetDocument()->GetFrame() : nullptr)
                kv::SendCommand(frame, id);
        });
    }
    return menu;
}

void CViewerView::ShowContextMenu() {
    // The menu is a child of the view but is deleted here as soon as it closes; a deleted QObject
    // leaves its parent's list, so the view does not delete it again.
    std::unique_ptr<QMenu> menu(CreateContextMenu(this));
    if (auto* frame = qobject_cast<CViewerMainFrame*>(window())) {
        for (QAction* action : menu->actions()) {
            // A fresh state for each item keeps one command's answer from leaking into the next.
            // Only enabled is taken over, so check marks do not appear in this menu.
            kv::CommandState state;
            state.id = action->data().toInt();
            frame->OnUpdateCommand(state);
            action->setEnabled(state.enabled);
        }
    }
    menu->exec(ctrl_->mapToGlobal(ctrl_->LastPressPoint()));
}

void CViewerView::OnCopy() {
    kv::CDibBitmap bitmap;
    if (!CopySelection(bitmap))
        return;
    auto* source = new CFileDataSource;
    // The data must be in the source before it is handed to the clipboard.
    source->CacheDib(bitmap);
    source->SetClipboard();
}

void CViewerView::OnFileSaveAs() {
#if defined(KV_READER_BUILD)
    return;  // the reader saves nothing
#endif
    kv::CDibBitmap bitmap;
    if (!GetDisplayBitmap(bitmap))
        return;
    CViewerDoc* doc = Document();
    kv::CImageExporter exporter(kv::GetExporterMask());
    const QString filter = QString::fromStdString(exporter.BuildSaveFilter(bitmap.GetImageType()));
    // The starting quality. The dialog gets the address and may change the value, which SaveImage
    // reads after the dialog has closed.
    int quality = 95;
    const QFileInfo info(doc->PathName());
    const QString folder = SaveDialogFolder(doc->PathName(), kSaveAsFolderSetting);
    const QString name = info.completeBaseName();
    CFileSaveDlog dialog(&quality, doc->SourceBitDepth(), info.suffix(),
                         name.isEmpty() ? QString() : QDir(folder).filePath(name), QFileDialog::Options(),
                         filter, this);
    // A document without a file name has no path to suggest, so the folder is set on its own.
    if (name.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.DoModal() != fw::IDOK)
        return;
    const QString path = dialog.GetPathName();
    // The order matters: nothing is written when overwriting is refused, and the steps below run
    // only after a successful save.
    if (!ConfirmOverwrite(path) || !SaveImage(path, bitmap, quality))
        return;
    RememberSaveDialogFolder(kSaveAsFolderSetting, QFileInfo(path).absolutePath());
    doc->SetModifiedFlag(false);
    // From here on the document stands for the new file, so CanSaveInPlace and the next Save as go
    // by its name.
    doc->SetPathName(path);
}

void CViewerView::OnFilePrintPreview() {
    if (!main_ || !main_->IsValid())
        return;
    // The dialog is given the turned size, the one the page will be drawn from.
    const QSize size = GetRotatedSize();
    settings_.imageWidth = size.width();
    settings_.imageHeight = size.height();
    CViewPrintDlog dialog(this, this, &settings_);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // Posted and not sent, so that this method returns and the dialog is gone before printing
    // starts.
    if (fw::FrameWindow* frame = qobject_cast<fw::FrameWindow*>(window()))
        kv::PostCommand(frame, ID_VIEWER_FILE_PRINT);
}

// True means that the command belongs to this view, even if there was nothing to do, as for
// zooming without a control.
bool CViewerView::OnCommand(int id) {
    if (const int64_t zoom = FixedZoomOf(id)) {
        SetZoom(zoom);
        return true;
    }
    switch (id) {
        case ID_ROTATE_RIGHT:
            Rotate(90);
            return true;
        case ID_ROTATE_180:
            Rotate(180);
            return true;
        case ID_ROTATE_LEFT:
            Rotate(270);
            return true;
        case ID_VIEW_ZOOMIN:
            if (ctrl_)
                SetZoom(ZoomInStep(ctrl_->GetZoom()));
            return true;
        case ID_VIEW_ZOOMOUT:
            if (ctrl_)
                SetZoom(ZoomOutStep(ctrl_->GetZoom()));
            return true;
        case ID_VIEW_FIT:
            FitZoom();
            return true;
        case ID_VIEW_ACTUAL:
            SetZoom(10000);
            return true;
        case ID_CURSOR_HAND:
        case ID_CURSOR_LOUPE:
        case ID_CURSOR_RANGE:
            SetCursorTool(id);
            return true;
        case ID_EDIT_COPY:
            OnCopy();
            return true;
        case ID_EDIT_SELECT_ALL:
            if (ctrl_)
                ctrl_->SelectAll();
            return true;
        // Taken but without effect; OnUpdateCommand keeps both greyed.
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO:
            return true;
        case ID_VIEWER_SAVE_AS:
            OnFileSaveAs();
            return true;
        case ID_VIEWER_FILE_PRINT_PREVIEW:
            OnFilePrintPreview();
            return true;
        case ID_VIEWER_FILE_SAVE_AS:
        case ID_VIEWER_APP_EXIT: {
            fw::Application* app = fw::Application::Instance();
            fw::FrameWindow* main = app ? app->MainWindow() : nullptr;
            // In a window of its own the view passes both commands on to the main window. Inside
            // the main window only exit acts, and the close is queued so that this handler returns
            // before the window starts to close.
            if (main && main != window())
                kv::PostCommand(main, id);
            else if (main && id == ID_VIEWER_APP_EXIT)
                QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
    }
}

void CViewerView::OnUpdateCommand(kv::CommandState& state) {
    const bool shown = HasBitmap();
    const bool withDoc = shown && GetDocument() != nullptr;
    const int64_t zoom = ctrl_ ? ctrl_->GetZoom() : 0;
    if (const int64_t fixed = FixedZoomOf(state.id)) {
        state.enabled = shown;
        // At a fit zoom between the steps, such as 3300, no fixed zoom is checked.
        state.checked = shown && zoom == fixed;
        return;
    }
    switch (state.id) {
        case ID_ROTATE_RIGHT:
        case ID_ROTATE_180:
        case ID_ROTATE_LEFT:
            state.enabled = withDoc;
            break;
        case ID_VIEW_ZOOMIN:
            state.enabled = withDoc && zoom < kMaxZoom;
            break;
        case ID_VIEW_ZOOMOUT:
            state.enabled = withDoc && zoom > kMinZoom;
            break;
        // In the reader build this is always greyed; otherwise the label falls through to the
        // group below and follows the shown bitmap.
        case ID_VIEWER_SAVE_AS:
#if defined(KV_READER_BUILD)
            state.enabled = false;
            break;
#endif
        case ID_VIEW_FIT:
        case ID_VIEW_ACTUAL:
        case ID_EDIT_SELECT_ALL:
        case ID_VIEWER_FILE_PRINT_PREVIEW:
            state.enabled = shown;
            break;
        case ID_CURSOR_HAND:
            state.enabled = shown;
            state.checked = ctrl_ && ctrl_->GetCursorMode() == kv::ICM_HAND;
            break;
        case ID_CURSOR_LOUPE:
            state.enabled = shown;
            state.checked = ctrl_ && ctrl_->GetCursorMode() == kv::ICM_ZOOMIN;
            break;
        case ID_CURSOR_RANGE:
            state.enabled = shown;
            state.checked = ctrl_ && ctrl_->GetCursorMode() == kv::ICM_MARK;
            break;
        case ID_EDIT_COPY:
            // Copy is offered only with a mark that has area, although CopySelection would take
            // the whole picture without one. ctrl_ needs no test of its own because shown is
            // tested first.
            state.enabled = shown && !ctrl_->GetCurrentMark().GetBoundingRect().isEmpty();
            break;
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO:
            state.enabled = false;
            break;
        // Supplies the text of the status pane; it is empty without a valid main image.
        case ID_INDICATOR_IMAGEINFO:
            state.text = GetImageInfoCaption();
            break;
        default:
            break;
    }
}
