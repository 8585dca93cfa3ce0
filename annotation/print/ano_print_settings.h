#pragma once

// The print settings of one annotation window: columns, options, header and footer, the fonts and
// the list of top-level contents to print. Shared by the print dialog, the page code and the
// content layout; lives as long as the view.

#include "base/content_font.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

struct AnoPrintSettings {
    static constexpr int kHeaderLimit = 64;
    static constexpr int kMinColumns = 1;
    static constexpr int kMaxColumns = 8;
    static constexpr unsigned kFaceString = 6267;

    int32_t columnCount = 2;
    int32_t extractedImage = 1;
    int32_t pageNumber = 1;
    int32_t date = 1;
    int32_t contentArea = 1;
    QString header;
    QString footer;
    int32_t pageCount = 0;
    int32_t resolution = 96;  // the printer's vertical dots per inch
    ContentFont textFont;     // at 96 dpi
    std::vector<int32_t> printList;
    QFont titleFont;  // in device pixels of the resolution
    bool useThumbnail = false;

    AnoPrintSettings();

    // The title font: `font` at 36 px per 96 dpi of the resolution, in the print face.
    void SetTitleFont(const ContentFont& font);
    int GetTitleHeight() const;
    // The text font's height scaled to the resolution.
    int GetTextHeight() const;
    // The text font in device pixels: `height`, or GetTextHeight for 0.
    QFont CreateTextFont(int height) const;
    // The text font as laid out at 96 dpi (the size a fitted text starts from).
    QFont LogicalTextFont() const;
    // A band font: `points` at 96 dpi in the print face, scaled to the resolution.
    QFont CreatePrintFont(int points) const;

    static int ClampColumns(int count);
    static QString PrintFace();
};

}  // namespace kv
