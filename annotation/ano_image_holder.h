#pragma once

// The left pane of the annotation window while the real image pane (with its content editors) is
// built elsewhere: an image control showing the display bitmap, the areas of the contents as
// outlines, and the marks the user drags as new areas. It offers the view exactly the operations
// the view needs of an image pane, so the real pane replaces it one for one.

#include "annotation/content_area.h"
#include "annotation/content_record.h"

#include <QWidget>

#include <vector>

namespace kv {

class CDibBitmap;
class CImageCtrl;
struct ImageCtrlNotify;

class AnoImageHolder : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageCtrlId = 2130;
    static constexpr int kMinHeight = 100;

    explicit AnoImageHolder(QWidget* parent = nullptr);

    CImageCtrl* ImageCtrl() const { return ctrl_; }
    // Clears the image, the areas and the zoom.
    void AttachOwner();
    // The bitmap stays the caller's.
    void SetImage(CDibBitmap* dib, bool resetZoom);
    bool HasImage() const { return dib_ != nullptr; }
    // The shown areas (outlines); the first one is "the" area of the pane.
    void ShowArea(const ContentArea& area);
    void ShowAreas(const std::vector<ContentArea>& areas);
    ContentArea GetArea() const { return areas_.empty() ? ContentArea() : areas_.front(); }
    void SetZoomArea(const ContentArea& area);
    void ResetZoom();
    bool IsZoomed() const { return zoomed_; }
    void Rotate(int degrees);
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // 258 to 263: the drawing tool; the hand tool draws nothing.
    void SetTool(int commandId);
    int Tool() const { return tool_; }
    void EnableMouseNotify(bool on);
    bool IsMouseNotifyOn() const { return mouseNotify_; }
    // Clipboard and undo commands of the content editors; the holder has none.
    bool DoCommand(int) { return false; }
    bool CanDoCommand(int) const { return false; }
    // The content the current editor would add; the holder has no editors.
    ContentRecord BuildContent() const { return ContentRecord(); }
    int MinHeight() const { return kMinHeight; }

signals:
    // Codes 1006, 1007, 1009 and 1010; the point (image pixels) for 1009.
    void ImageNotify(int code, QPoint imagePoint);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnCtrlNotify(ImageCtrlNotify* notify);
    void ShowMarks();

    CImageCtrl* ctrl_ = nullptr;
    CDibBitmap* dib_ = nullptr;
    std::vector<ContentArea> areas_;
    int tool_ = 263;
    bool readOnly_ = false;
    bool zoomed_ = false;
    bool mouseNotify_ = true;
};

}  // namespace kv
