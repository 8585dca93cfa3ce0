#pragma once

// The printing half of an annotation window: the print settings and pages, the print-matched copy
// of the photo, the printer's page set-up, the framework's print loop steps and the export of one
// page as a metafile. The view owns one and hands it its contents; the print dialog works on it.

#include "annotation/print/ano_print_pages.h"
#include "annotation/print/ano_print_settings.h"
#include "image/raw_image.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class QPrinter;
class QWidget;
class CAPhotoTree;

namespace fw {
struct PrintInfo;
}

namespace kv {

class AnoPrinting {
public:
    AnoPrinting();

    // What is printed; all stay the caller's. `inputMatched` may be null or empty; `profile` is the
    // document's colour profile (null or empty: none).
    void SetSources(const CAPhotoTree* tree, const CRawImage* mainImage, const CRawImage* inputMatched,
                    const std::vector<uint8_t>* profile = nullptr);
    // The title, the comment pane's font (the title font is made from it) and the date-time switch.
    void SetDocumentText(const QString& title, const QFont& paneFont, bool detailed);
    const CAPhotoTree* Tree() const { return tree_; }

    AnoPrintSettings& Settings() { return settings_; }
    AnoPrintPages& Pages() { return pages_; }

    // Printer colour matching: the print-matched image becomes a matched copy of the source when
    // printer matching is on. False when there is no source or the matching failed.
    bool MatchPrintColors(QWidget* parent);
    void ClearPrintMatched() { printMatched_.Clear(); }
    // The print-matched image, else the input-matched image, else the main image; null for none.
    const CRawImage* GetSourceImage() const;

    // The printer's page, margins and resolution; paginates and returns the page count, also set
    // as the job's last page when given.
    int SetupPrinting(QPrinter& printer, bool newMargins, fw::PrintInfo* info = nullptr);
    // The page of the metafile: the printable page of `printer` at 96 units per inch, no offset.
    int SetupMetafilePage(QPrinter& printer, int page);
    void DrawPrintPage(QPainter& painter, const QRect& page);

    // The framework's print loop steps.
    void BeginPrinting(QPrinter& printer, fw::PrintInfo& info);
    void PrintPage(QPainter& painter, fw::PrintInfo& info);
    void EndPrinting();

    // Writes `page` of the current printer's page as a metafile to `path`: a read-only target is
    // only warned about; any failure shows the write-failed message. True when written.
    bool ExportPageMetafile(QWidget* owner, const QString& path, int page);
    // The current metafile page rasterised at 192 dpi (its size is twice the page's).
    QImage RenderMetafilePage();

    // How printer matching runs: the colour-matching progress dialog with one printer job (the
    // document's profile, the image to convert in place) in the main program; none (printer
    // matching off) elsewhere and in the reader. Returns false when the matching failed or was
    // cancelled.
    using PrintMatcher =
        std::function<bool(QWidget* parent, CRawImage& image, const std::vector<uint8_t>& profile)>;
    static void SetPrintMatcher(PrintMatcher matcher);

private:
    AnoPrintSettings settings_;
    AnoPrintPages pages_;
    const CAPhotoTree* tree_ = nullptr;
    const CRawImage* main_ = nullptr;
    const CRawImage* inputMatched_ = nullptr;
    const std::vector<uint8_t>* profile_ = nullptr;
    CRawImage printMatched_;
    QString title_;
    QFont paneFont_;
    bool detailed_ = false;
};

}  // namespace kv
