#pragma once

// The pages of an annotated photo on paper: page 1 with the photo, the outlines of its areas and
// the title; boxes with the top-level contents, each marked with its key colour or showing its
// part of the photo; date, header, footer and page number bands. Paginates by measuring every box
// and draws any page of the plan. The same code serves the printer, the preview and the metafile.

#include <QColor>
#include <QDate>
#include <QFont>
#include <QLocale>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
namespace kv {

class CAPhotoTree;

class CRawImage;
class CDibBitmap;
class ContentArea;
struct AnoPrintSettings;

// The key colour of a content index: red, green, blue, cyan, magenta, yellow, repeating.
QColor AreaKeyColor(int index);

// What the printer offers: the printable page in device pixels, the physical printing offset and
// the resolution.
struct PrintPageGeometry {
    QSize pageSize;
    QPoint offset;
    int dpiX = 96;
    int dpiY = 96;
};

class AnoPrintPages {
public:
    explicit AnoPrintPages(AnoPrintSettings& settings);

    // What the pages show. The tree and image stay the caller's; a null image prints no photo.
    void SetContents(const CAPhotoTree* tree, const QString& title, const CRawImage* source, bool detailed);
    void SetSource(const CRawImage* source) { source_ = source; }
    // The date band's day and format (tests pin them).
    void SetClock(std::function<QDate()> clock) { clock_ = std::move(clock); }
    void SetLocale(const QLocale& locale) { locale_ = locale; }

    // Takes the page (and, with newMargins, the margins: printing offset + 10/96 inch), the
    // resolution, the title font from `paneFont`, and paginates. Returns the page count.
    int SetupPrinting(const PrintPageGeometry& geometry, bool newMargins, const QFont& paneFont);
    int Paginate();
    // Draws the current page into `page` (the printer page, its origin the paint rectangle's corner).
    void DrawPrintPage(QPainter& painter, const QRect& page);

    int CurrentPage() const { return currentPage_; }
    void SetCurrentPage(int page) { currentPage_ = page; }
    int PageCount() const;
    QSize PageSize() const { return pageSize_; }
    QSize Margins() const { return margins_; }
    const std::vector<int>& BoxPlan() const { return boxPlan_; }

    // The page less the margins, less the bands the settings ask for.
    QRect BodyRect(QPainter& painter, const QRect& page);
    // The boxes of a page: on page 1 the image box first, then N comment boxes; later 2N.
    std::vector<QRect> LayoutPageBoxes(const QRect& body, int page) const;

private:
    struct PageStart {
        int finished = 0;
        int group = 0;
        int start = 0;
    };
    struct Bands {
        QRect date, header, pageNumber, footer;
        QRect body;
    };

    Bands LayoutBands(QPainter& painter, const QRect& page) const;
    void DrawBands(QPainter& painter, const Bands& bands) const;
    bool Landscape() const { return pageSize_.height() < pageSize_.width(); }
    int Columns() const;
    int Remaining() const;
    void DrawCommentBox(QPainter& painter, int box, const QRect& rect, bool measure);
    void DrawFirstPageImage(QPainter& painter, const QRect& box);
    void DrawImageWithAreas(QPainter& painter, const QRect& box);
    QRect DrawBitmapFitted(QPainter& painter, const CDibBitmap& bitmap, const QRect& box) const;
    void DrawAreaOutline(QPainter& painter, const ContentArea& area, int index) const;
    void DrawContentPicture(QPainter& painter, int group, const QRect& box);
    ContentArea RootArea(int group) const;
    int RootCount() const;

    AnoPrintSettings& settings_;
    const CAPhotoTree* tree_ = nullptr;
    const CRawImage* source_ = nullptr;
    QString title_;
    bool detailed_ = false;
    std::function<QDate()> clock_;
    QLocale locale_;

    QSize pageSize_;
    QSize margins_;
    int currentPage_ = 1;
    std::vector<PageStart> pages_;
    std::vector<int> boxPlan_;
    // The walk over the print list while paginating or drawing.
    int finished_ = 0;
    int group_ = 0;
    int start_ = 0;
    int drawingPage_ = 1;
};

}  // namespace kv
