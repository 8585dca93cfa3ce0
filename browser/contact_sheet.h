#pragma once
// Contact sheets: the folder's listed items printed as pages of rows x columns cells, each with the
// item's thumbnail, its name and, when asked, its date and pixel size, and an optional page number.
// `CContactSheet` carries the sheet settings and the printing hooks the browser view hands on.

#include "annotation/document/content_record.h"

#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class QFont;
class QPainter;
class QPrinter;

// One listed item as the sheet shows it.
struct ContactSheetItem {
    QString name;        // file name with extension
    QDateTime modified;  // last-write time; invalid when unknown
    QSize pixelSize;     // empty when the size was not read
    QImage thumbnail;    // null when no thumbnail can be obtained
};

// The browser's file list as the sheet reads it: every listed item, in list order.
class ContactSheetItems {
public:
    virtual ~ContactSheetItems() = default;
    virtual int ItemCount() const = 0;
    virtual ContactSheetItem Item(int index) const = 0;
};

// The installed browser file list as the sheet reads it (on the UI thread, which alone changes it).
class FileListSheetItems : public ContactSheetItems {
public:
    int ItemCount() const override;
    ContactSheetItem Item(int index) const override;
};

struct ContactSheetSettings {
    int32_t rows = 3;
    int32_t columns = 3;
    int32_t pageNumbers = 1;
    int32_t imageInfo = 1;
    kv::ContentFont captionFont = DefaultCaptionFont();
    int32_t resolution = 96;
    int32_t pageCount = 1;
    int32_t currentPage = 1;

    // The 8-point screen font of string 6267.
    static kv::ContentFont DefaultCaptionFont();
};

// The caption of a cell: the name, then with the information a "YYYY/MM/DD" line and a "W x H"
// line (empty when the size is unknown).
QString ContactSheetCaption(const ContactSheetItem& item, bool withInfo);

// A content font drawn at `resolution` dpi: the stored 96-dpi height scaled, faces mapped.
QFont ContactSheetFont(const kv::ContentFont& font, int resolution);

class CContactSheet {
public:
    explicit CContactSheet(const ContactSheetItems* items) : items_(items) {}

    ContactSheetSettings& Settings() { return settings_; }
    const ContactSheetSettings& Settings() const { return settings_; }
    QSize PageSize() const { return pageSize_; }
    QPoint PrintingOffset() const { return offset_; }

    // Prepare-DC: the page being printed.
    void OnPrepareDC(int currentPage) { settings_.currentPage = currentPage; }
    // Page size, offset (the physical one plus 10/96 inch), resolution and page count of a printer.
    // Returns the page count.
    int OnBeginPrinting(const QPrinter* printer);
    // Current page := 1; rows and columns clamped; ceil(items / cells).
    int CountContactSheetPages();
    // Draw hook: the current page into (0, 0, page size) with the printing offset.
    void OnPrint(QPainter& painter);
    void DrawContactSheetPage(QPainter& painter, const QRect& page, int offsetX, int offsetY);

private:
    void DrawCell(QPainter& painter, int index, const QRect& cell);

    const ContactSheetItems* items_;
    ContactSheetSettings settings_;
    QSize pageSize_;
    QPoint offset_;
};

// The framework's print loop over every page: begin printing, then prepare and draw each page. With
// no page no job is started (a started job always emits a page). False when the printer cannot
// start the job.
bool PrintContactSheets(CContactSheet& sheet, QPrinter* printer);
