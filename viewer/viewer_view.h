#pragma once
// The viewer's view: one image in the zoomable image control at fixed zoom steps, the hand, loupe
// and range cursors, rotation, copy, save as, a dropped image, the context menu, and the layout of
// the printed page.

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "base/content_font.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "platform/commands.h"
#include "platform/framework/view.h"

class QMenu;
class QMimeData;
class QPainter;
class QPrinter;
class CViewerDoc;

namespace kv {
class CImageCtrl;
struct ImageCtrlNotify;
}  // namespace kv

// What the print dialog edits and the printed page follows.
struct ViewPrintSettings {
    ViewPrintSettings();
    int printAtSize = 1;         // 1: printed width x height, centred; 0: fitted to the area
    int imageInformation = 1;    // 1: the image-information caption; 0: the document title
    kv::ContentFont font;        // caption font, its height given for 96 dpi (8 points: -11)
    int printerResolution = 96;  // LOGPIXELSY of the printer
    int imageWidth = 0;
    int imageHeight = 0;
    int printResolution = 96;
    int printedWidth = 1024;
    int printedHeight = 768;
};

class CViewerView : public fw::View {
    Q_OBJECT
public:
    CViewerView();
    ~CViewerView() override;

    // The zoom steps of the Zoom in and Zoom out commands (hundredths of a percent).
    static int64_t ZoomInStep(int64_t zoom);
    static int64_t ZoomOutStep(int64_t zoom);

    CViewerDoc* Document() const;
    kv::CImageCtrl* ImageCtrl() const { return ctrl_; }
    int Rotation() const { return rotation_; }
    ViewPrintSettings& PrintSettings() { return settings_; }
    QSize PageSize() const { return pageSize_; }
    QSize PageMargins() const { return margins_; }

    // The main image turned by the rotation; false without a valid main image.
    bool GetDisplayBitmap(kv::CDibBitmap& bitmap) const;
    // The same from the print image, else the main image.
    bool GetPrintBitmap(kv::CDibBitmap& bitmap) const;
    QSize GetRotatedSize() const;
    void Rotate(int degrees);
    // The marked part (white outside the quadrilateral) or the whole shown bitmap.
    bool CopySelection(kv::CDibBitmap& bitmap) const;
    void SetImages(kv::CRawImage* main, kv::CRawImage* display, kv::CRawImage* print, int64_t time);
    void ShowImage(bool redraw);
    bool CanSaveInPlace() const;
    // Writes the bitmap with the metadata of the document's own file; message 6131 on failure.
    bool SaveImage(const QString& path, const kv::CDibBitmap& bitmap, int quality);
    int64_t ImageTime() const { return imageTime_; }
    QString GetImageInfoCaption() const;

    // Printed page: the caption at the bottom of the area (returns the area above it), and the whole
    // page. Both work on any painter; sizes are the device's pixels.
    QRect LayoutPrintCaption(QPainter& painter, const QRect& area, int marginX, int marginY,
                             bool measureOnly);
    void DrawPrintPage(QPainter& painter, const QRect& area, int marginX, int marginY);
    // The printing overrides: measuring the printer's page (one page), and drawing the page on it.
    void OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) override;
    void OnPrint(QPainter& painter, fw::PrintInfo& info) override;

    void OnInitialUpdate() override;
    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);

    // A drop on the image control: opens the one JPEG, TIFF or BMP file of the dropped list.
    void OnImageDrop(const QMimeData* data);
    // The context menu (popup 0 of menu 163); its commands go to the frame.
    QMenu* CreateContextMenu(QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateImageCtrl();
    void LayoutControl();
    void FetchImageTime();
    void OnNotify(kv::ImageCtrlNotify* notify);
    void ShowContextMenu();
    void SetZoom(int64_t zoom);
    void FitZoom();
    void SetCursorTool(int mode);
    void OnCopy();
    void OnFileSaveAs();
    void OnFilePrintPreview();
    // The caption font at the printer's resolution.
    bool HasBitmap() const;
    QFont CaptionFont() const;

    QSize pageSize_;
    QSize margins_;
    ViewPrintSettings settings_;
    kv::CImageCtrl* ctrl_ = nullptr;
    kv::CRawImage* main_ = nullptr;
    kv::CRawImage* display_ = nullptr;
    kv::CRawImage* print_ = nullptr;
    int64_t imageTime_ = 0;
    int rotation_ = 0;
};
