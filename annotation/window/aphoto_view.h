#pragma once

// The one view of the annotation window: a two-column splitter with the image pane on the left and
// the comment pane on the right. It carries out the commands of the window's menu that are neither
// the frame's nor the application's, keeps the images derived from the document's main image, and
// turns the image pane's notifications (areas drawn, pointer moved, files dropped) into changes of
// the content tree.

#include "annotation/document/content_area.h"
#include "annotation/document/content_record.h"
#include "image/dib_bitmap.h"
#include "image/raw_image.h"
#include "platform/commands.h"
#include "platform/framework/view.h"
#include "ui/splitter.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAPhotoDoc;
class CStatusPrompt;
struct ColorMatchImage;

namespace fw {
class FrameWindow;
}

namespace kv {
class AnoPrinting;
class CAnoSearchDlog;
class APhotoCommentPane;
class APhotoImgPane;
class PhotoDocBody;
}  // namespace kv

class CAPhotoView : public fw::View, public CSplitterLayoutObserver {
    Q_OBJECT
public:
    static constexpr int kMinImagePaneWidth = 160;
    static constexpr int kContentTreeId = 1051;

    explicit CAPhotoView(QWidget* parent = nullptr);
    ~CAPhotoView() override;

    CAPhotoDoc* GetDocument() const;
    kv::APhotoImgPane* ImagePane() const { return imagePane_; }
    kv::APhotoCommentPane* CommentPane() const { return commentPane_; }
    CSplitter* Splitter() const { return splitter_; }

    void OnInitialUpdate() override;
    void CreateSplitter(bool connect);
    bool ShowDocument(kv::PhotoDocBody& body);
    void ResetPanes();
    int CopyToBody(kv::PhotoDocBody& body);
    QString GetTitle() const;
    void SetTitle(const QString& title);
    void SetReadOnlyUI(bool readOnly);
    void SetViewOnlyUI(bool viewOnly);
    bool IsViewOnly() const;
    bool CanClose();
    void SetOwner(fw::FrameWindow* owner, CStatusPrompt* prompt);
    // Posts a command to the owner frame, or to the application without one.
    void PostToOwner(int id);
    // False when the content limits refused it (the reason was shown); a content without source
    // is dropped silently.
    bool AddContent(const kv::ContentRecord& content);
    // The smallest view size that keeps both panes usable (view client coordinates).
    QSize GetMinTrackSize() const;

    // Main image operations.
    bool OpenMainImage(const QString& path, int32_t loadDirectly);
    bool AddParentImage(const QString& path);
    // Through the importer plug-ins, with the progress dialog unless `loadDirectly`.
    bool LoadImageFile(const std::string& path, kv::CRawImage& image, bool loadDirectly = false);
    static bool ToWorkingImage(const kv::CRawImage& loaded, kv::CRawImage& target);
    // The derived images: input matching, the display bitmap (display-matched when made from the
    // input-matched copy), then the panes.
    void RefreshImages();
    void MatchInputColors();
    const kv::CRawImage& InputMatchedImage() const { return inputMatched_; }
    void RotateImage(int degrees);
    // The clipboard bitmap as a new document; false when nothing was pasted.
    bool PasteImage();
    void UndoComposition();
    void CopyImage();
    bool PrepareImageContent(kv::CRawImage& image, kv::CRawImage& display, kv::CRawImage& print,
                             QString& path, kv::ContentTime& time);
    const kv::CDibBitmap& DisplayBitmap() const { return display_; }
    int RotationAngle() const { return angle_; }
    bool HasUndoImage() const { return undoImage_.IsValid(); }
    // Files dropped on the image (command 205).
    void DropFiles(const QStringList& paths);

    bool OnCommand(int id) override;
    void OnUpdateCommand(kv::CommandState& state);
    bool CanLayout(CSplitter& splitter) override;

    // The loader of image files: `LoadAnoImageFile` by default; tests replace it.
    using ImageLoader = std::function<bool(QWidget* owner, const std::string& path, kv::CRawImage& image)>;
    static void SetImageLoader(ImageLoader loader);
    // The font dialog of command 202; replaced by tests. False on Cancel.
    using FontDialog = std::function<bool(QWidget* parent, kv::ContentFont& font, uint32_t& colour)>;
    static void SetFontDialog(FontDialog dialog);
#ifdef KV_WITH_COLOR_MATCHING
    // Runs colour-matching jobs (any may be null); true when they completed. The progress dialog
    // by default; tests replace it.
    using ColorMatchRunner =
        std::function<bool(ColorMatchImage* input, ColorMatchImage* display, ColorMatchImage* printer)>;
    static void SetColorMatchRunner(ColorMatchRunner runner);
#endif
    // How the current image content reaches the viewer window (command 176 of the frame).
    using ImageContentSink = std::function<void(const QString& title, kv::CRawImage& main,
                                                kv::CRawImage& display, kv::CRawImage& print, int64_t time)>;

    // Printing: the print preview (57609), the print loop's steps (57607) and the page metafile
    // (271). The printing state lives as long as the view.
    kv::AnoPrinting& Printing();
    bool MatchPrintColors(QWidget* parent);
    const kv::CRawImage* GetSourceImage();
    bool OnPreparePrinting(fw::PrintInfo& info) override;
    void OnBeginPrinting(QPrinter& printer, fw::PrintInfo& info) override;
    void OnPrint(QPainter& painter, fw::PrintInfo& info) override;
    void OnEndPrinting(fw::PrintInfo& info) override;
    void OnFilePrintPreview();
    void OnSavePrintScreen();
    // The save dialog of 271: `path` comes in as the proposed name; false on Cancel. Tests replace it.
    using MetafileNameDialog = std::function<bool(QWidget* owner, QString& path)>;
    static void SetMetafileNameDialog(MetafileNameDialog dialog);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    kv::PhotoDocBody* Body() const;
    bool HasMainImage() const;
    void MarkModified();
    void ShowSelectedArea();
    void RebuildDisplayBitmap(bool handToPane, bool resetZoom);
    // False when the matching failed or was cancelled.
    bool MatchDisplayColors(kv::CDibBitmap& bitmap);
    void OnImageNotify(int code, QPoint point);
    void OnFilesDropped();
    // The image pane shows `area` alone, or no area when it is empty.
    void ShowPaneArea(const kv::ContentArea& area);
    bool PaneCommand(int id);
    // Whether a pane can carry out a clipboard or undo command.
    bool PaneCommandEnabled(int id) const;
    void OnFont();
    void OnAddContent();
    void OnDelete();
    void OnHover(QPoint point);
    void OnToggleDateTime();
    // Command 300: the web page of the document as it stands.
    void SaveContents();
    // Command 57612.
    void CreateMail();
    void SaveImagePaneWidth();

    CSplitter* splitter_ = nullptr;
    kv::APhotoImgPane* imagePane_ = nullptr;
    kv::APhotoCommentPane* commentPane_ = nullptr;
    QPointer<fw::FrameWindow> owner_;
    CStatusPrompt* prompt_ = nullptr;
    kv::CRawImage inputMatched_;
    kv::CDibBitmap display_;
    int angle_ = 0;
    // The image column's width as the user wants it, and as the last layout gave it.
    int wantedImageWidth_ = -1;
    int laidImageWidth_ = -1;
    kv::CRawImage undoImage_;
    std::vector<kv::ContentArea> areasBefore_;
    std::vector<kv::ContentArea> areasAfter_;
    kv::CAnoSearchDlog* search_ = nullptr;
    std::unique_ptr<kv::AnoPrinting> printing_;
};
