#pragma once

// The left pane of the annotation window: the photo in the zoomable image control, where the user
// draws the area of a content with a shape tool or pans with the hand tool, the areas of contents
// outlined in red, and below it the tabs of the three content editors. It builds the next content
// from the current editor, carries out the zoom and rotation commands the view routes to it, and
// decides which file drops the image accepts.

#include "annotation/document/content_area.h"
#include "annotation/document/content_record.h"
#include "platform/commands.h"
#include "ui/image_ctrl.h"
#include "ui/zel_frame_wnd.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CTabCtrlEx;
class QMenu;

namespace fw {
class FrameWindow;
}

namespace kv {

class CAnoEditor;
class CTextAnoEditor;
class CSoundAnoEditor;
class CImageAnoEditor;
class CDibBitmap;

class APhotoImgPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageCtrlId = 2130;
    static constexpr int kTabCtrlId = 1074;
    // Tools.
    static constexpr int ID_TOOL_RECT = 258;
    static constexpr int ID_TOOL_ROUNDRECT = 259;
    static constexpr int ID_TOOL_ELLIPSE = 260;
    static constexpr int ID_TOOL_FREEHAND = 261;
    static constexpr int ID_TOOL_HAND = 263;
    // Commands.
    static constexpr int ID_CLEARANOTATION = 198;
    static constexpr int ID_FILEDROPPED = 205;
    static constexpr int ID_ZOOMAREA = 245;
    static constexpr int ID_WHOLEIMAGE = 246;
    static constexpr int ID_ZOOMIN = 249;
    static constexpr int ID_ZOOMOUT = 250;
    static constexpr int ID_ROTATERIGHT = 252;
    static constexpr int ID_ROTATELEFT = 253;
    static constexpr int ID_ZOOM = 301;
    static constexpr int ID_ADDANOTATION = 307;
    static constexpr int ID_DESELECTCOMMENT = 312;

    // What the drop handler decides from the dropped file names.
    static bool IsDropAccepted(const std::vector<std::string>& files, bool readOnly);

    explicit APhotoImgPane(QWidget* parent = nullptr, int id = 0);
    ~APhotoImgPane() override;

    void AttachOwner(fw::FrameWindow* owner);
    fw::FrameWindow* Owner() const;
    // The annotation window's accelerator table; its commands go to the owner.
    void SetAccelerators(std::vector<AccelEntry> table);

    void SetImage(CDibBitmap* bitmap, bool redraw);
    void SetArea(const ContentArea& area);
    void SetAreas(const std::vector<ContentArea>& areas);
    ContentArea GetArea() const;
    const std::vector<ContentArea>& Areas() const { return areas_; }
    void SetTool(int id);
    int GetTool() const { return tool_; }
    int GetToolShape() const;
    void SetForwardPositions(bool on) { forward_ = on; }
    bool ForwardsPositions() const { return forward_; }

    bool IsCommandEnabled(int id) const;
    // Why this pane refuses Add (307), as a string id: no area shown on the photo, or nothing in
    // the current editor to add; 0 when it agrees.
    int AddRefusal() const;
    // How the editors' Add and Clear buttons learn whether they may run: the owner's whole rule
    // (the view adds its content limits); without one the pane's own answer.
    using EditorQuery = std::function<CommandState(int id)>;
    void SetEditorQuery(EditorQuery query) { editorQuery_ = std::move(query); }
    int DoCommand(int id);
    ContentRecord BuildContent();
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const { return readOnly_; }
    void UpdateEditors();
    void ResetEditors();
    // The sound and image editors list the folder of the document now open.
    void ShowDocumentFolder(const QString& folder);

    void SetZoomArea(const QRect& rect);
    QRect ZoomArea() const { return zoomArea_; }
    bool IsZoomed() const { return zoomed_ != 0; }
    void ResetZoom();
    void UpdateZoomLimits();
    void ZoomToRect(const QRect& rect);
    int64_t ZoomFloor() const { return floor_; }
    int64_t ZoomCeiling() const { return ceiling_; }

    // The smallest pane that shows the image and the editors.
    QSize GetMinTrackSize() const;
    // The editors' rectangle height reserve: the tallest editor, the tab row and 6.
    int EditorReserve() const;

    CImageCtrl* ImageCtrl() const { return ctrl_; }
    CTabCtrlEx* Tabs() const { return tabs_; }
    CAnoEditor* CurrentEditor() const;
    CTextAnoEditor* TextEditor() const { return text_; }
    CSoundAnoEditor* SoundEditor() const { return sound_; }
    CImageAnoEditor* ImageEditor() const { return image_; }
    // The right-button menu of the image (menu 161's first submenu).
    QMenu* ImageMenu() const { return menu_; }

signals:
    // The image control's notifications passed on to the view, unchanged.
    void ImageNotify(kv::ImageCtrlNotify* notify);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DropHandler;

    void Layout();
    void OnImageNotify(ImageCtrlNotify* notify);
    void OnTabChanged(int index);
    void ZoomIn();
    void ZoomOut();
    void ZoomToArea();
    void WholeImage();
    void Rotate(int degrees);
    void Post(int id);
    void Send(int id);
    void WatchKeys(QWidget* widget);
    static int DrawArea(QPainter* dc, int index, const CQuad* mark, uint16_t phase, int64_t context);

    CAccelTable accel_;
    int zoomed_ = 0;
    std::vector<ContentArea> areas_;
    int tool_ = ID_TOOL_RECT;
    QPointer<fw::FrameWindow> owner_;
    bool forward_ = true;
    // Whether the mark of the press now running was dragged (a plain click draws no area).
    bool markDrawn_ = false;
    bool readOnly_ = false;
    EditorQuery editorQuery_;
    CImageCtrl* ctrl_ = nullptr;
    std::unique_ptr<DropHandler> drop_;
    QRect zoomArea_;
    int64_t floor_ = 0;
    int64_t ceiling_ = 0;
    CTabCtrlEx* tabs_ = nullptr;
    QWidget* tabPanel_ = nullptr;
    CTextAnoEditor* text_ = nullptr;
    CImageAnoEditor* image_ = nullptr;
    CSoundAnoEditor* sound_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace kv
