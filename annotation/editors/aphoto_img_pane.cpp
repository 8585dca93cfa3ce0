/*
 * Shows a photo with its marked areas, turns mouse drags into new areas and builds a content
 * record from the current area and the selected tab's editor. areas_ ties this together:
 * OnImageNotify fills it through SetArea, DrawArea paints it, and the command tests and
 * BuildContent read it. zoomed_ and zoomArea_ tell whether a part of the image is in view, and
 * must be set before UpdateZoomLimits derives the zoom range from them. Other commands go to the
 * owner window, so AttachOwner comes before SetAccelerators. The reader build has no editors.
 */
#include "annotation/editors/aphoto_img_pane.h"

#if !defined(KV_READER_BUILD)  // the reader shows contents and edits none
#include "annotation/editors/ano_editor.h"
#include "annotation/editors/ano_image_file.h"
#include "annotation/editors/file_ano_editor.h"
#endif
#include "annotation/contents/ano_user_settings.h"
#include "base/file_kinds.h"
#include "base/geometry.h"
#include "base/path_helpers.h"
#include "base/res_text.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "platform/commands.h"
#include "platform/framework/application.h"
#include "platform/framework/frame_window.h"
#include "ui/data_source.h"
#include "ui/message_box.h"
#if !defined(KV_READER_BUILD)
#include "ui/tab_ctrl_ex.h"
#endif
#include "ui/theme.h"
#include "ui/window_helpers.h"
#include "ui/window_metrics.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kv {

namespace {

constexpr unsigned CF_HDROP = 15;
constexpr int kWholeImageMessage = 6262;  // "画像全体を関連領域と設定します"
constexpr int kNoAreaReason = 6294;
constexpr int kNothingToAddReason = 6299;
constexpr int ID_EDIT_CLEAR = 32787;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_CUT = 57635;
constexpr int ID_EDIT_PASTE = 57637;
constexpr int ID_EDIT_UNDO = 57643;
// The image square never gets smaller than this.
constexpr int kMinImageSide = 160;

QRect ToQRect(const AreaRect& r) {
    return QRect(r.left, r.top, static_cast<int>(r.Width()), static_cast<int>(r.Height()));
}

// Adds the width instead of using QRect::right(), which is one less than the exclusive edge an
// AreaRect holds. An area from 10 to 40 becomes a QRect of width 30 whose right() is 39, and comes
// back here as 10 to 40.
AreaRect ToAreaRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QPoint CentreOf(const QRect& r) {
    return QPoint(r.left() + r.width() / 2, r.top() + r.height() / 2);
}

// Integer division can bring a zoom down to 0 and a product can outgrow int; both ends are pulled
// back into 1 to INT_MAX.
int ClampZoom(int64_t zoom) {
    return static_cast<int>(std::clamp<int64_t>(zoom, 1, std::numeric_limits<int>::max()));
}

}  // namespace

// ---- drops ----------------------------------------------------------------------------------

bool APhotoImgPane::IsDropAccepted(const std::vector<std::string>& files, bool readOnly) {
    // Files of neither kind are not counted, but they still make files.size() larger than the
    // counts and so refuse the whole drop. One document alone passes, one or two images pass
    // unless read-only, and an image with a text file fails because 1 is not 2. An empty list
    // fails too.
    int documents = 0;
    int images = 0;
    for (const std::string& file : files) {
        if (IsPvnDocumentPath(file)) {
            ++documents;
        } else if (IsJpegFile(file) || IsTiffFile(file) || IsBmpFile(file)) {
            ++images;
        }
    }
    if (documents > 0 && images > 0) {
        return false;
    }
    if (documents == 1 && files.size() == 1) {
        return true;  // even read-only
    }
    return documents == 0 && !readOnly && (images == 1 || images == 2) && images == int(files.size());
}

// Answers the image control's drag questions. It loads nothing itself: the drop is passed on by
// OnImageNotify as ID_FILEDROPPED. readOnly is a copy of the pane's flag, and SetReadOnly must
// keep the two equal.
class APhotoImgPane::DropHandler : public CImageDropHandler {
public:
    bool readOnly = false;

    int OnDragEnter(const QMimeData* data, int, QPoint) override { return Effect(data); }
    int OnDragOver(const QMimeData* data, int, QPoint) override { return Effect(data); }
    int OnDragScroll(QWidget*, int, QPoint) override { return DROPEFFECT_COPY; }
    int OnDrop(const QMimeData* data, int, QPoint) override { return Effect(data); }

private:
    int Effect(const QMimeData* data) const {
        std::vector<std::string> files;
        // The path list format is tried only when the standard file list cannot be read.
        if (!ReadFileList(data, CF_HDROP, files)) {
            ReadFileList(data, GetClipboardFormatIds().PathList, files);
        }
        return !files.empty() && IsDropAccepted(files, readOnly) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    }
};

// ---- creation -------------------------------------------------------------------------------

APhotoImgPane::APhotoImgPane(QWidget* parent, int id)
    : QWidget(parent), drop_(std::make_unique<DropHandler>()) {
    setObjectName(QString::number(id));
    SetControlId(this, id);

    ctrl_ = new CImageCtrl(this);
    ctrl_->Create(false, QRect(5, 5, 150, 150), this, kImageCtrlId);
    ctrl_->SetCursorMode(ICM_MARK);
    ctrl_->SetToolCursors(1067, 1067, -1);
    ctrl_->SetZoomMode(true, false);
    ctrl_->EnableMousePositionNotify(true);
    const QColor blue = GetBevelBlueColor();
    // Packs the colour with red in the lowest byte: red 1, green 2 and blue 3 give 0x030201.
    ctrl_->SetBackgroundColor(uint32_t(blue.red()) | uint32_t(blue.green()) << 8 |
                              uint32_t(blue.blue()) << 16);
    ctrl_->EnableDrop();
    ctrl_->AddDropFormat(CF_HDROP);
    ctrl_->AddDropFormat(GetClipboardFormatIds().PathList);
    ctrl_->SetDropHandler(drop_.get());
    ctrl_->shrinkQuality = AnoUserSettings().HiFiImage;
    ctrl_->enlargeQuality = AnoUserSettings().HiFiImage;
    // DrawArea is static, so the pane travels as the context number and is cast back there. The
    // pointer stays good because the control is the pane's child.
    ctrl_->SetDrawCallback(&APhotoImgPane::DrawArea, reinterpret_cast<int64_t>(this));
    ctrl_->show();
    connect(ctrl_, &CImageCtrl::Notify, this, &APhotoImgPane::OnImageNotify);

#if !defined(KV_READER_BUILD)
    tabPanel_ = new QWidget(this);
    tabPanel_->setAutoFillBackground(true);
    QPalette palette = tabPanel_->palette();
    palette.setColor(QPalette::Window, GetThemeSysColor(COLOR_BTNFACE));
    tabPanel_->setPalette(palette);
    tabs_ = new CTabCtrlEx(tabPanel_);
    SetControlId(tabs_, kTabCtrlId);
    tabs_->SetFaceColor(GetThemeSysColor(COLOR_BTNFACE));
    tabs_->SetBandColor(GetThemeSysColor(COLOR_APPWORKSPACE));
    tabs_->AddTab(kv::ResText(8011), Qt::black);
    tabs_->AddTab(kv::ResText(8012), Qt::black);
    tabs_->AddTab(kv::ResText(8013), Qt::black);

    text_ = new CTextAnoEditor(tabPanel_);
    sound_ = new CSoundAnoEditor(tabPanel_);
    image_ = new CImageAnoEditor(tabPanel_);
    for (CAnoEditor* editor : {static_cast<CAnoEditor*>(text_), static_cast<CAnoEditor*>(sound_),
                               static_cast<CAnoEditor*>(image_)}) {
        // editorQuery_ is looked up at each call, so one set later takes effect at once. When it
        // is set, its answer is final, even an empty one, which disables the button; the pane's
        // own test serves only when it is missing.
        editor->SetUpdateQuery([this](int cmd) -> std::optional<CommandState> {
            if (editorQuery_) {
                return editorQuery_(cmd);
            }
            CommandState state;
            state.id = cmd;
            state.enabled = IsCommandEnabled(cmd);
            return state;
        });
        editor->hide();
    }
    text_->show();
    // Connected only now because OnTabChanged uses all three editors without a null check, and
    // adding tabs can already change the current one.
    connect(tabs_, &QTabBar::currentChanged, this, &APhotoImgPane::OnTabChanged);
#endif

    menu_ = new QMenu(this);
    for (const auto& [caption, cmd] :
         {std::pair{"コピー", ID_EDIT_COPY}, std::pair{"拡大", ID_ZOOMIN}, std::pair{"縮小", ID_ZOOMOUT}}) {
        // The init-capture copies the id out of the structured binding, which C++17 does not let a
        // lambda capture directly.
        menu_->addAction(QString::fromUtf8(caption), this, [this, cmd = cmd] { Send(cmd); });
    }

    WatchKeys(this);
    // Reaches the widgets that exist now, nested ones included; a child made later needs its own
    // WatchKeys call. Qt runs the filter installed last first, so on the comment box the pane sees
    // a key before the editor's filter does.
    for (QWidget* child : findChildren<QWidget*>()) {
        WatchKeys(child);
    }
    // A hidden widget gets its resize event only before it is shown, so the layout and the limits
    // are worked out here by hand.
    resize(320, 480);
    Layout();
    UpdateZoomLimits();
}

// drop_ is a member and dies before the base QWidget deletes the child control, so the control
// must let go of it first. Disconnecting keeps a late Notify from reaching a pane that is half
// destroyed.
APhotoImgPane::~APhotoImgPane() {
    ctrl_->SetDropHandler(nullptr);
    ctrl_->disconnect(this);
}

void APhotoImgPane::WatchKeys(QWidget* widget) {
    widget->installEventFilter(this);
}

fw::FrameWindow* APhotoImgPane::Owner() const {
    if (owner_) {
        return owner_.data();
    }
    return fw::Application::Instance() != nullptr ? fw::Application::Instance()->MainWindow() : nullptr;
}

// Takes the old photo and texts away before switching to the new window. The editors get Owner()
// and not the argument, so a null owner gives them the main window.
void APhotoImgPane::AttachOwner(fw::FrameWindow* owner) {
    ctrl_->SetImage(nullptr, false, true);
    ResetZoom();
    // Nothing the last document left in the editors carries over to the next.
    ResetEditors();
    UpdateEditors();
    owner_ = owner;
#if !defined(KV_READER_BUILD)
    for (CAnoEditor* editor : {static_cast<CAnoEditor*>(text_), static_cast<CAnoEditor*>(sound_),
                               static_cast<CAnoEditor*>(image_)}) {
        editor->SetOwner(Owner());
    }
#endif
}

// The table is loaded with the owner of this moment, and AttachOwner does not load it again. After
// a change of owner, call this once more.
void APhotoImgPane::SetAccelerators(std::vector<AccelEntry> table) {
    accel_.Load(Owner(), std::move(table));
}

void APhotoImgPane::Post(int id) {
    if (fw::FrameWindow* owner = Owner()) {
        PostCommand(owner, id);
    }
}

void APhotoImgPane::Send(int id) {
    if (fw::FrameWindow* owner = Owner()) {
        SendCommand(owner, id);
    }
}

// ---- image and areas ------------------------------------------------------------------------

void APhotoImgPane::SetImage(CDibBitmap* bitmap, bool redraw) {
    ctrl_->SetImage(bitmap, false, redraw);
}

// Leaves exactly one entry, even for an empty area. That is a state of its own: no entry means
// nothing was chosen and Add is refused, while one empty entry lets Add through and BuildContent
// widens it to the whole image.
void APhotoImgPane::SetArea(const ContentArea& area) {
    areas_.assign(1, area);
    ctrl_->SetSelection(CQuad(ToQRect(area.Rect())), true);
}

// The marks are handed over in the order of areas_, because DrawArea uses the mark's index to find
// its area. An empty list also takes away the area that Add needs.
void APhotoImgPane::SetAreas(const std::vector<ContentArea>& areas) {
    areas_ = areas;
    std::vector<CQuad> quads;
    quads.reserve(areas.size());
    for (const ContentArea& area : areas) {
        quads.emplace_back(ToQRect(area.Rect()));
    }
    ctrl_->SetMarks(quads, true);
}

// With several areas the first one stands for all in zooming, turning and building. Callers must
// test the rectangle for empty, since no area gives a default one.
ContentArea APhotoImgPane::GetArea() const {
    return areas_.empty() ? ContentArea() : areas_.front();
}

void APhotoImgPane::SetTool(int id) {
    // An id outside the tool range leaves the current tool and cursor as they are.
    if (id < ID_TOOL_RECT || id > ID_TOOL_HAND) {
        return;
    }
    tool_ = id;
    switch (id) {
        case ID_TOOL_RECT:
        case ID_TOOL_ROUNDRECT:
        case ID_TOOL_ELLIPSE:
            ctrl_->SetCursorMode(ICM_MARK);
            ctrl_->SetToolCursors(1067, 1067, -1);
            break;
        case ID_TOOL_FREEHAND:
            ctrl_->SetCursorMode(ICM_FREEHAND);
            ctrl_->SetToolCursors(2212, 2212, -1);
            break;
        case ID_TOOL_HAND:
            ctrl_->SetCursorMode(ICM_HAND);
            ctrl_->SetToolCursors(2109, 2109, -1);
            break;
        default:
            break;  // stored, nothing else changes
    }
}

// Gives the shape for the next mark; the hand tool draws none.
int APhotoImgPane::GetToolShape() const {
    switch (tool_) {
        case ID_TOOL_RECT:
            return kShapeRectangle;
        case ID_TOOL_ROUNDRECT:
            return kShapeRoundRect;
        case ID_TOOL_ELLIPSE:
            return kShapeEllipse;
        case ID_TOOL_FREEHAND:
            return kShapeFreehand;
        default:
            return kShapeNone;
    }
}

int APhotoImgPane::DrawArea(QPainter* dc, int index, const CQuad*, uint16_t, int64_t context) {
    const auto* pane = reinterpret_cast<const APhotoImgPane*>(context);
    // The control may hold more marks than areas_ has entries; such an index draws nothing and
    // returns 0.
    if (index < 0 || index >= int(pane->areas_.size())) {
        return 0;
    }
    // A copy is mapped to the control's coordinates, so the stored area stays in image pixels at
    // any zoom or scroll position.
    ContentArea mapped = pane->areas_[size_t(index)];
    mapped.SetRect(ToAreaRect(pane->ctrl_->ImageToClientRect(ToQRect(mapped.Rect()))));
    // The control hands over its painter in inverting mode, for its own outlines.
    dc->save();
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    mapped.Draw(*dc, QColor(255, 0, 0), 96);
    dc->restore();
    return 1;
}

void APhotoImgPane::OnImageNotify(ImageCtrlNotify* notify) {
    switch (notify->code) {
        case ICN_BUTTONDOWN:
            markDrawn_ = false;
            break;
        case ICN_MARKCHANGING:
        case ICN_MARKDONE: {
            // Tells a drag from a click. The button press lowers the flag and the first
            // ICN_MARKCHANGING raises it until the next press, so an ICN_MARKDONE that finds it
            // down came from a click.
            markDrawn_ = markDrawn_ || notify->code == ICN_MARKCHANGING;
            if (!markDrawn_) {
                // A plain click draws nothing; the control still reports the mark it showed, which
                // is another content's area.
                SetArea(ContentArea());
            } else if (ctrl_->GetCursorMode() == ICM_FREEHAND) {
                std::vector<AreaPoint> points;
                for (const QPoint& p : ctrl_->FreehandPoints()) {
                    points.push_back({p.x(), p.y()});
                }
                if (notify->code == ICN_MARKDONE && !points.empty()) {
                    // Closes the outline when the stroke ends: (10,10), (40,10), (40,40) gets
                    // (10,10) as a fourth point. While the mouse is still moving the line stays
                    // open.
                    points.push_back(points.front());
                }
                SetArea(ContentArea(points));
            } else {
                const QRect r = ctrl_->GetCurrentMark().GetDiagonalRect();
                SetArea(ContentArea(ToAreaRect(r), static_cast<AreaShape>(GetToolShape())));
            }
            // Sent after SetArea, so a listener that calls GetArea gets the new area.
            emit ImageNotify(notify);
            break;
        }
        case ICN_MOUSEMOVE:
        case ICN_MOUSELEAVE:
            if (forward_) {
                emit ImageNotify(notify);
            }
            break;
        case ICN_DROP:
            // The files are not passed along; the owner only learns that a drop took place.
            Send(ID_FILEDROPPED);
            break;
        case ICN_RBUTTONDOWN:
            menu_->popup(QCursor::pos());
            break;
        default:
            break;
    }
}

// ---- editors --------------------------------------------------------------------------------

#if defined(KV_READER_BUILD)
CAnoEditor* APhotoImgPane::CurrentEditor() const {
    return nullptr;
}

void APhotoImgPane::OnTabChanged(int) {}

void APhotoImgPane::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    drop_->readOnly = readOnly;
}

void APhotoImgPane::UpdateEditors() {}

void APhotoImgPane::ResetEditors() {}

void APhotoImgPane::ShowDocumentFolder(const QString&) {}
#else
// The numbers follow the order in which the constructor added the tabs. Index 0 and also -1, for
// no current tab, give the comment editor, so the result is not null once the pane is built.
CAnoEditor* APhotoImgPane::CurrentEditor() const {
    switch (tabs_->currentIndex()) {
        case 1:
            return sound_;
        case 2:
            return image_;
        default:
            return text_;
    }
}

// The editors share one rectangle, so the others must be hidden before the current one shows.
// Showing the comment editor also refreshes its buttons.
void APhotoImgPane::OnTabChanged(int) {
    text_->hide();
    sound_->hide();
    image_->hide();
    CurrentEditor()->show();
}

// The flag is kept in several places: the pane, the drop handler and each editor, whose base
// SetReadOnly also refreshes its buttons. Change it only through here, so that they stay equal.
void APhotoImgPane::SetReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    drop_->readOnly = readOnly;
    text_->SetReadOnly(readOnly);
    sound_->SetReadOnly(readOnly);
    image_->SetReadOnly(readOnly);
}

void APhotoImgPane::UpdateEditors() {
    text_->UpdateButtons();
    sound_->UpdateButtons();
    image_->UpdateButtons();
}

void APhotoImgPane::ResetEditors() {
    text_->Clear();
    sound_->Clear();
    image_->Clear();
}

void APhotoImgPane::ShowDocumentFolder(const QString& folder) {
    // An empty folder leaves the file lists where they are.
    if (folder.isEmpty()) {
        return;
    }
    sound_->ShowFolder(folder.toStdString());
    image_->ShowFolder(folder.toStdString());
}

// Turns the current tab into a record. The editor's text is the comment itself on the first tab
// and a file path on the others. A file that is missing or fails to load ends as an empty text
// record, so the caller has to look at the content before adding it.
ContentRecord APhotoImgPane::BuildContent() {
    CAnoEditor* editor = CurrentEditor();
    const QString text = editor->GetText();
    ContentArea area = GetArea();
    ContentRecord record(kContentText, AnoUserSettings().UserName.toStdString(), ContentRecord::Now(), area);
    // An empty area means the whole image, and the user is told so. A 640 by 480 photo gives 0, 0,
    // 640, 480; without a bitmap the rectangle stays empty.
    if (area.Rect().IsEmpty()) {
        ShowMessageId(kWholeImageMessage);
        const CDibBitmap* bitmap = ctrl_->GetImage();
        const int w = bitmap != nullptr ? bitmap->Width() : 0;
        const int h = bitmap != nullptr ? bitmap->Height() : 0;
        record.Area() = ContentArea(AreaRect{0, 0, w, h}, kShapeRectangle);
    }
    const std::string path = text.toStdString();
    switch (editor->GetKind()) {
        case kContentText:
            record.SetText(path);
            break;
        case kContentSound:
            // A file that cannot be read whole adds nothing rather than an empty sound.
            if (path.empty() || !record.SetFile(path)) {
                record.SetText({});
            }
            break;
        case kContentImage: {
            CRawImage image;
            // The tests run left to right: no load is tried without a path, and SetImage sees only
            // an image that was loaded. LoadAnoImageFile runs its progress dialog here, so this
            // call can block on the user.
            if (path.empty() || !LoadAnoImageFile(this, path, image, 0, false) ||
                !record.SetImage(path, image)) {
                record.SetText({});
            }
            break;
        }
        default:
            break;
    }
    return record;
}
#endif

// ---- commands -------------------------------------------------------------------------------

bool APhotoImgPane::IsCommandEnabled(int id) const {
    // True for a single empty area as well, which is how a plain click on the photo allows an Add
    // for the whole image.
    const bool hasArea = !areas_.empty();
    const bool hasImage = ctrl_->GetImage() != nullptr && ctrl_->GetImage()->IsValid();
#if defined(KV_READER_BUILD)
    const auto editorCan = [](int) { return false; };
#else
    CAnoEditor* editor = CurrentEditor();
    const auto editorCan = [editor](int cmd) { return editor->CanExecute(cmd); };
#endif
    switch (id) {
        case ID_CLEARANOTATION:
            return hasArea || editorCan(id);
        case ID_ZOOMAREA:
            // Zooming to the area is offered only from the whole view, and ID_WHOLEIMAGE only from
            // a zoomed one, so at most one of the two is enabled.
            return hasArea && zoomed_ == 0;
        case ID_WHOLEIMAGE:
            return zoomed_ == 1;
        case ID_ZOOMIN:
            return hasImage && ctrl_->GetZoom() < ceiling_;
        case ID_ZOOMOUT:
            return hasImage && ctrl_->GetZoom() > floor_;
        case ID_ROTATERIGHT:
        case ID_ROTATELEFT:
            return hasImage;
        case ID_ZOOM:
            return IsCommandEnabled(ID_ZOOMAREA) || IsCommandEnabled(ID_WHOLEIMAGE);
        case ID_ADDANOTATION:
            return hasArea && editorCan(id);
        case ID_EDIT_CLEAR:
        case ID_EDIT_CUT:
        case ID_EDIT_UNDO:
            return editorCan(id);
        case ID_EDIT_COPY:
            // The pane's own copy needs an area in the whole view; when zoomed in, only the editor
            // can still enable the command.
            return (hasArea && zoomed_ == 0) || editorCan(id);
        case ID_EDIT_PASTE:
#if defined(KV_READER_BUILD)
            return false;  // nothing in the reader's pane takes a paste
#else
            return (hasArea && zoomed_ == 0) || editorCan(id);
#endif
        default:
            return false;
    }
}

// Gives the string id of the reason why Add is refused, or 0 when it is allowed. A missing area is
// reported first, even if the editor is empty too.
int APhotoImgPane::AddRefusal() const {
    if (areas_.empty())
        return kNoAreaReason;
    return IsCommandEnabled(ID_ADDANOTATION) ? 0 : kNothingToAddReason;
}

// Returns 1 for a command handled here and 0 for one the caller must deal with, such as Add and
// Clear. The zoom and turn methods check for an image or area themselves, so most ids are not
// tested first.
int APhotoImgPane::DoCommand(int id) {
    [[maybe_unused]] const bool focus = QApplication::focusWidget() != nullptr;
    switch (id) {
        case ID_ZOOMAREA:
            ZoomToArea();
            return 1;
        case ID_WHOLEIMAGE:
            WholeImage();
            return 1;
        case ID_ZOOMIN:
            ZoomIn();
            return 1;
        case ID_ZOOMOUT:
            ZoomOut();
            return 1;
        case ID_ROTATERIGHT:
            Rotate(90);
            return 1;
        case ID_ROTATELEFT:
            Rotate(270);
            return 1;
        case ID_ZOOM:
            // One id serves as a switch: it zooms to the area when that is possible and goes back
            // to the whole image otherwise.
            if (IsCommandEnabled(ID_ZOOMAREA)) {
                ZoomToArea();
            } else {
                WholeImage();
            }
            return 1;
        case ID_EDIT_CLEAR:
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE:
        case ID_EDIT_CUT:
        case ID_EDIT_UNDO:
#if defined(KV_READER_BUILD)
            return 0;
#else
            // Edit commands go to the current tab's editor, which checks again through its own
            // CanExecute whether its box has the focus.
            return focus ? CurrentEditor()->Execute(id) : 0;
#endif
        default:
            return 0;
    }
}

// ---- zoom -----------------------------------------------------------------------------------

void APhotoImgPane::UpdateZoomLimits() {
    const int64_t fit = ctrl_->GetFitZoom();
    // The range hangs on the zoom that fits the whole image. With a fit of 1000 the floor is 900
    // and the ceiling 1800.
    floor_ = fit - fit / 10;
    ceiling_ = 2 * floor_;
    if (zoomed_ == 1) {
        // In a zoomed view the ceiling is twice the zoom that fits the area, so a small area can
        // be enlarged much further. A rectangle from SetZoomArea goes before the current area, and
        // with neither the ceiling above stays.
        const QRect area = !zoomArea_.isEmpty() ? zoomArea_ : ToQRect(GetArea().Rect());
        if (!area.isEmpty()) {
            ceiling_ = 2 * ctrl_->GetFitZoomForRect(area);
        }
    }
    ctrl_->minZoom = ClampZoom(floor_);
    ctrl_->maxZoom = ClampZoom(ceiling_);
}

void APhotoImgPane::ResetZoom() {
    // Both fields are cleared before UpdateZoomLimits reads them; otherwise the ceiling would
    // still come from the old area.
    zoomArea_ = QRect();
    zoomed_ = 0;
    ctrl_->refitOnResize = true;  // not zoomed by hand: a resize shows the whole image again
    ctrl_->UpdateScrollBars();
    UpdateZoomLimits();
    ctrl_->SetZoom(ctrl_->GetFitZoom(), true);
}

void APhotoImgPane::ZoomIn() {
    if (ctrl_->GetImage() == nullptr) {
        return;
    }
    const QRect area = ToQRect(GetArea().Rect());
    const QPoint centre = !area.isEmpty()
                              ? CentreOf(area)
                              : QPoint(ctrl_->GetImage()->Width() / 2, ctrl_->GetImage()->Height() / 2);
    const int64_t current = ctrl_->GetZoom();
    // One step in undoes one step out: 900 * 10 / 9 is 1000, and ZoomOut takes a tenth off 1000 to
    // get 900.
    const int64_t next = current * 10 / 9;
    zoomed_ = 1;
    const int64_t fit = ctrl_->GetFitZoom();
    // A step that would pass the fit zoom stops there as the whole view. With a fit of 1000, 950
    // would become 1055, so the owner is asked for ID_WHOLEIMAGE instead.
    if (current < fit && next >= fit) {
        Post(ID_WHOLEIMAGE);
        return;
    }
    UpdateZoomLimits();
    // Once the user has zoomed by hand, a resize must not bring the whole image back. ResetZoom
    // turns this on again.
    ctrl_->refitOnResize = false;
    ctrl_->UpdateScrollBars();
    ctrl_->ZoomAtPoint(ClampZoom(next), centre.x(), centre.y());
}

void APhotoImgPane::ZoomOut() {
    const CDibBitmap* bitmap = ctrl_->GetImage();
    if (bitmap == nullptr) {
        return;
    }
    const int64_t current = ctrl_->GetZoom();
    const int64_t next = current - current / 10;
    const int64_t fit = ctrl_->GetFitZoom();
    // Stops at the floor of UpdateZoomLimits. With a fit of 1000, the step from 1000 to 900 is
    // allowed and the one from 900 to 810 is not.
    if (next < fit - fit / 10) {
        return;
    }
    // Going down past the fit also ends in the whole view: 1100 would become 990, which is below
    // 1000.
    if (current > fit && next <= fit) {
        Post(ID_WHOLEIMAGE);
        return;
    }
    const QPoint imageCentre(bitmap->Width() / 2, bitmap->Height() / 2);
    const QRect area = ToQRect(GetArea().Rect());
    QPoint point = imageCentre;
    // Close to the fit zoom the image centre is used; the area matters only while the distance to
    // the fit is at least one step.
    if (!area.isEmpty() && std::abs(fit - current) >= current / 10) {
        const QPoint areaCentre = CentreOf(area);
        if (ctrl_->GetFitZoomForRect(area) <= current) {
            point = areaCentre;
        } else {
            // Drift back toward the whole image while zooming out.
            int64_t divisor = current - fit;
            if (divisor <= 0) {
                divisor = 1;
            }
            // Moves the centre by the share of the remaining way that this step covers. At 2000
            // with a fit of 1000 the step is 200 of 1000, so an area centre at 100 and an image
            // centre at 500 give 180. The test above keeps the step from exceeding the divisor, so
            // the point does not pass the image centre.
            const int64_t step = current / 10;
            point =
                QPoint(int(areaCentre.x() + (int64_t(imageCentre.x()) - areaCentre.x()) * step / divisor),
                       int(areaCentre.y() + (int64_t(imageCentre.y()) - areaCentre.y()) * step / divisor));
        }
    }
    ctrl_->ZoomAtPoint(ClampZoom(next), point.x(), point.y());
}

void APhotoImgPane::ZoomToRect(const QRect& rect) {
    // At least 1, because both values are divisors below.
    const int64_t w = std::max(1, rect.width());
    const int64_t h = std::max(1, rect.height());
    const QRect client = ctrl_->GetClientRect();
    // Fits the longer side of the rectangle; 10000 stands for one screen pixel per image pixel. A
    // 200 by 100 rectangle in a 400 by 400 view gives 400 * 10000 / 200 = 20000.
    const int64_t zoom = h < w ? client.width() * int64_t{10000} / w : client.height() * int64_t{10000} / h;
    // The callers have already set zoomed_ to 1, so the limits are taken from the area before the
    // new zoom is applied.
    UpdateZoomLimits();
    ctrl_->refitOnResize = false;
    ctrl_->UpdateScrollBars();
    const QPoint centre = CentreOf(rect);
    ctrl_->ZoomAtPoint(ClampZoom(zoom), centre.x(), centre.y());
}

// Zooms to a rectangle that is independent of the marked areas. Until ResetZoom clears it, it sets
// the zoom ceiling and makes ZoomToArea do nothing.
void APhotoImgPane::SetZoomArea(const QRect& rect) {
    zoomArea_ = rect;
    zoomed_ = 1;
    ZoomToRect(rect);
}

void APhotoImgPane::ZoomToArea() {
    if (!zoomArea_.isEmpty()) {
        return;
    }
    const QRect area = ToQRect(GetArea().Rect());
    if (area.isEmpty()) {
        return;
    }
    ctrl_->SetSelection(CQuad(area), true);
    zoomed_ = 1;
    ZoomToRect(area);
    // The hand tool lets the user move the enlarged view without drawing over the area; WholeImage
    // switches back to the rectangle tool.
    SetTool(ID_TOOL_HAND);
}

void APhotoImgPane::WholeImage() {
    ResetZoom();
    SetTool(ID_TOOL_RECT);
}

void APhotoImgPane::Rotate(int degrees) {
    CDibBitmap* bitmap = ctrl_->GetImage();
    if (bitmap == nullptr || !bitmap->IsValid()) {
        return;
    }
    const QRect bounds(0, 0, bitmap->Width(), bitmap->Height());
    const QPoint centre(bounds.width() / 2, bounds.height() / 2);
    const QPoint origin = RotateRectAround(bounds, centre, degrees).topLeft();
    // Rotates a rectangle with the image and then shifts it so that the turned image again starts
    // at 0, 0. bounds, centre and origin come from the size before the turn, so they are worked
    // out before the control rotates.
    auto turn = [&](const QRect& r) { return RotateRectAround(r, centre, degrees).translated(-origin); };
    if (!zoomArea_.isEmpty()) {
        zoomArea_ = turn(zoomArea_);
    }
    // Remembered apart from the rectangle, because an empty area still counts as chosen and has to
    // be set again, while no area must not become one.
    const bool hadArea = !areas_.empty();
    ContentArea area = GetArea();
    if (!area.Rect().IsEmpty()) {
        area.SetRect(ToAreaRect(turn(ToQRect(area.Rect()))));
    }
    // The control turns its own marks too; the shown area is set again afterwards.
    ctrl_->Rotate(degrees);
    if (hadArea) {
        SetArea(area);
    }
    // Keeps the zoom and only centres the view on the turned area again.
    if (zoomed_ == 1 && hadArea) {
        const QRect r = ToQRect(area.Rect());
        const QPoint c = !r.isEmpty() ? CentreOf(r) : QPoint(bitmap->Width() / 2, bitmap->Height() / 2);
        ctrl_->ZoomAtPoint(ClampZoom(ctrl_->GetZoom()), c.x(), c.y());
        ctrl_->repaint();
    }
}

// ---- layout and input -----------------------------------------------------------------------

int APhotoImgPane::EditorReserve() const {
#if defined(KV_READER_BUILD)
    return 0;
#else
    // Makes room for the tallest editor, so changing tabs does not resize the photo. The 6 is the
    // margin of 3 above and below the editor in Layout.
    const int tallest = std::max({text_->GetMinHeight(), sound_->GetMinHeight(), image_->GetMinHeight()});
    return tallest + tabs_->sizeHint().height() + 6;
#endif
}

// The 4 and the 8 are the amounts Layout takes off, so a pane of exactly this size gets a square
// of 160.
QSize APhotoImgPane::GetMinTrackSize() const {
    // The smallest square the layout gives the image, with the editors below it; the pane's
    // current size plays no part.
    return QSize(kMinImageSide + 4, kMinImageSide + EditorReserve() + 8);
}

void APhotoImgPane::Layout() {
    const int w = width();
    const int h = height();
    const int e = EditorReserve();
    // The photo gets the largest square that leaves room for the editors, but never less than 160.
    // In the reader, where nothing is reserved, a 320 by 480 pane gives 316: the control starts at
    // x = 7 and is 306 wide, with 5 pixels around it for the frame.
    const int s = std::max(kMinImageSide, std::min(w - 4, h - e - 8));
    ctrl_->setGeometry((w - s + 10) / 2, 5, s - 10, s - 10);
#if !defined(KV_READER_BUILD)
    const QRect tabRect(QPoint(0, s + 2), QPoint(w - 1, h - 3));
    tabPanel_->setGeometry(tabRect);
    const int row = tabs_->sizeHint().height();
    tabs_->setGeometry(0, 0, tabRect.width(), row);
    // Where the height decides the square, this comes out 4 pixels taller than the tallest
    // editor's minimum.
    const QRect editorRect = QRect(0, row, tabRect.width(), tabRect.height() - row).adjusted(3, 3, -3, -3);
    for (CAnoEditor* editor : {static_cast<CAnoEditor*>(text_), static_cast<CAnoEditor*>(sound_),
                               static_cast<CAnoEditor*>(image_)}) {
        editor->setGeometry(editorRect);
    }
#endif
}

void APhotoImgPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The control needs its new size first, because the fit zoom behind the limits depends on it.
    Layout();
    UpdateZoomLimits();
    update();
}

void APhotoImgPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), GetThemeSysColor(COLOR_APPWORKSPACE));
    // The frame lies in the 5 pixels that Layout leaves free around the control.
    DrawBevelFrame(p, ctrl_->geometry().adjusted(-5, -5, 5, 5), GetPanelLightColor(),
                   GetThemeSysColor(COLOR_APPWORKSPACE), GetPanelLightColor(),
                   GetThemeSysColor(COLOR_GRAYTEXT), GetThemeSysColor(COLOR_MENU), GetDeepPurpleColor());
}

void APhotoImgPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Post(ID_DESELECTCOMMENT);
    }
    QWidget::mousePressEvent(event);
}

bool APhotoImgPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // Accelerators go before everything else, so a key in the table does not reach the focused
        // control. Escape is swallowed if the table does not use it, and other keys go on as
        // usual.
        if (accel_.Translate(event)) {
            return true;
        }
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kv
