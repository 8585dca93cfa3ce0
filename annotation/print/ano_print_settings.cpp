/*
 * Turns the 96 dpi text font and the printer's resolution into fonts and heights in device pixels,
 * computing text and band sizes on each call, while titleFont is stored and follows a new
 * resolution only when SetTitleFont runs again.
 */
#include "annotation/print/ano_print_settings.h"

#include "resources/string_table.h"
#include "ui/content_qfont.h"
#include "ui/window_metrics.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>

namespace kv {

// The height comes to -804 / 72 = -11; the minus sign makes it the characters' height, not the
// cell's.
AnoPrintSettings::AnoPrintSettings()
    // 8 points as the screen (96 dpi) measures them.
    : textFont(ContentFont::FromFace(PrintFace().toStdString(), -(8 * 96 + 36) / 72)) {
    SetTitleFont(textFont);
}

QString AnoPrintSettings::PrintFace() {
    return QString::fromStdString(LoadResString(kFaceString));
}

void AnoPrintSettings::SetTitleFont(const ContentFont& font) {
    ContentFont title = ContentFont::FromFace(PrintFace().toStdString(), GetTitleHeight());
    title.weight = font.weight;
    title.italic = font.italic;
    title.underline = font.underline;
    title.strikeOut = font.strikeOut;
    if (title.height == 0) {
        title.height = -1;
    }
    titleFont = ContentQFont(title);
    // A positive height is the cell's, not the characters': the whole line fits the title's height.
    const int cell = QFontMetrics(titleFont).height();
    // Shrinks in proportion: a 36 px title whose line measures 48 px gets 36 * 36 / 48 = 27 px.
    if (title.height > 0 && cell > title.height) {
        titleFont.setPixelSize(std::max(1, title.height * title.height / cell));
    }
}

int AnoPrintSettings::GetTitleHeight() const {
    return resolution * 36 / 96;
}

int AnoPrintSettings::GetTextHeight() const {
    return std::abs(textFont.height) * resolution / 96;
}

QFont AnoPrintSettings::CreateTextFont(int height) const {
    ContentFont font = textFont;
    font.height = height != 0 ? height : -std::max(1, GetTextHeight());
    return ContentQFont(font);
}

QFont AnoPrintSettings::LogicalTextFont() const {
    return ContentQFont(textFont);
}

QFont AnoPrintSettings::CreatePrintFont(int points) const {
    QFont font(MapFontFace(PrintFace()));
    // Rounds to whole 96 dpi pixels before scaling: 10 points give 996 / 72 = 13, then 13 * 600 /
    // 96 = 81 px at 600 dpi.
    const int pixels96 = (points * 96 + 36) / 72;
    font.setPixelSize(std::max(1, pixels96 * resolution / 96));
    return font;
}

int AnoPrintSettings::ClampColumns(int count) {
    return std::clamp(count, kMinColumns, kMaxColumns);
}

}  // namespace kv
