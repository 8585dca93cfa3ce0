/*
 * Answers colour and metric queries by linear search in constant tables, with the screen size read
 * live from the primary screen. Fonts are made by MakeUiFont, which passes the face through
 * MapFontFace first. Dialog-unit conversion measures the dialog font, then scales with integer
 * rounding. The non-client record and the dialog base units are computed on first call and kept,
 * so a QGuiApplication must exist before either is asked for.
 */
#include "ui/window_metrics.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <array>

namespace {

struct ColorEntry {
    int index;
    QRgb rgb;
};

// The classic desktop scheme the program's drawing was designed against.
constexpr std::array<ColorEntry, 29> kSysColors = {{
    {COLOR_SCROLLBAR, qRgb(212, 208, 200)},
    {COLOR_BACKGROUND, qRgb(58, 110, 165)},
    {COLOR_ACTIVECAPTION, qRgb(10, 36, 106)},
    {COLOR_INACTIVECAPTION, qRgb(128, 128, 128)},
    {COLOR_MENU, qRgb(212, 208, 200)},
    {COLOR_WINDOW, qRgb(255, 255, 255)},
    {COLOR_WINDOWFRAME, qRgb(0, 0, 0)},
    {COLOR_MENUTEXT, qRgb(0, 0, 0)},
    {COLOR_WINDOWTEXT, qRgb(0, 0, 0)},
    {COLOR_CAPTIONTEXT, qRgb(255, 255, 255)},
    {COLOR_ACTIVEBORDER, qRgb(212, 208, 200)},
    {COLOR_INACTIVEBORDER, qRgb(212, 208, 200)},
    {COLOR_APPWORKSPACE, qRgb(128, 128, 128)},
    {COLOR_HIGHLIGHT, qRgb(10, 36, 106)},
    {COLOR_HIGHLIGHTTEXT, qRgb(255, 255, 255)},
    {COLOR_BTNFACE, qRgb(212, 208, 200)},
    {COLOR_BTNSHADOW, qRgb(128, 128, 128)},
    {COLOR_GRAYTEXT, qRgb(128, 128, 128)},
    {COLOR_BTNTEXT, qRgb(0, 0, 0)},
    {COLOR_INACTIVECAPTIONTEXT, qRgb(212, 208, 200)},
    {COLOR_BTNHIGHLIGHT, qRgb(255, 255, 255)},
    {COLOR_3DDKSHADOW, qRgb(64, 64, 64)},
    {COLOR_3DLIGHT, qRgb(212, 208, 200)},
    {COLOR_INFOTEXT, qRgb(0, 0, 0)},
    {COLOR_INFOBK, qRgb(255, 255, 225)},
    {COLOR_HOTLIGHT, qRgb(0, 0, 128)},
    {COLOR_GRADIENTACTIVECAPTION, qRgb(166, 202, 240)},
    {COLOR_GRADIENTINACTIVECAPTION, qRgb(192, 192, 192)},
    {COLOR_MENUHILIGHT, qRgb(10, 36, 106)},
}};

struct MetricEntry {
    int index;
    int value;
};

constexpr std::array<MetricEntry, 18> kMetrics = {{
    {SM_CXVSCROLL, 16},
    {SM_CYHSCROLL, 16},
    {SM_CYCAPTION, 19},
    {SM_CXBORDER, 1},
    {SM_CYBORDER, 1},
    {SM_CXDLGFRAME, 3},
    {SM_CYDLGFRAME, 3},
    {SM_CXICON, 32},
    {SM_CYICON, 32},
    {SM_CYMENU, 19},
    {SM_CXSIZE, 18},
    {SM_CYSIZE, 18},
    {SM_CXFRAME, 4},
    {SM_CYFRAME, 4},
    {SM_CXEDGE, 2},
    {SM_CYEDGE, 2},
    {SM_CXSMICON, 16},
    {SM_CYSMICON, 16},
}};

const QString kProportionalGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString kMonospaceGothic = QStringLiteral("ＭＳ ゴシック");

}  // namespace

QColor GetSysColor(int index) {
    // COLOR_MENUBAR has no row in kSysColors and shares the menu colour; without this case it
    // would fall through to black.
    if (index == COLOR_MENUBAR) {
        return GetSysColor(COLOR_MENU);
    }
    for (const auto& e : kSysColors) {
        if (e.index == index) {
            return QColor::fromRgb(e.rgb);
        }
    }
    return QColor(Qt::black);
}

int GetSystemMetrics(int index) {
    if (index == SM_CXSCREEN || index == SM_CYSCREEN) {
        // The screen is the one measure that is the desktop's own.
        const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        // 1024 x 768 stands in when there is no application object or no primary screen.
        const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
        return index == SM_CXSCREEN ? size.width() : size.height();
    }
    for (const auto& e : kMetrics) {
        if (e.index == index) {
            return e.value;
        }
    }
    return 0;
}

// Some figures repeat kMetrics by hand, such as 16 for the scroll bars and 18 for the caption
// buttons, so a change there needs the same change here.
const NonClientMetrics& GetNonClientMetrics() {
    static const NonClientMetrics metrics = [] {
        NonClientMetrics m{};
        m.borderWidth = 1;
        m.scrollWidth = 16;
        m.scrollHeight = 16;
        m.captionWidth = 18;
        m.captionHeight = 18;
        m.smCaptionWidth = 12;
        m.smCaptionHeight = 15;
        m.menuWidth = 18;
        m.menuHeight = 18;
        m.captionFont = MakeUiFont(kProportionalGothic, 9, QFont::Bold);
        m.menuFont = MakeUiFont(kProportionalGothic, 9);
        m.statusFont = MakeUiFont(kProportionalGothic, 9);
        m.messageFont = MakeUiFont(kProportionalGothic, 9);
        return m;
    }();
    return metrics;
}

QString MapFontFace(const QString& face) {
    if (face == kProportionalGothic) {
        return QStringLiteral("Noto Sans CJK JP");
    }
    if (face == kMonospaceGothic) {
        return QStringLiteral("Noto Sans Mono CJK JP");
    }
    return face;
}

QFont MakeUiFont(const QString& face, int pointSize, int weight) {
    QFont font(MapFontFace(face));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QFont GetDialogFont() {
    return MakeUiFont(kProportionalGothic, 9);
}

namespace {

QSize DialogBaseUnits() {
    static const QSize base = [] {
        QFontMetrics fm(GetDialogFont());
        const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // Average advance of the 52 letters, rounded half up by halving last: a total of 390 gives
        // 390 / 26 = 15, then (15 + 1) / 2 = 8, for a true average of 7.5.
        const int width = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
        return QSize(width, fm.height());
    }();
    return base;
}

// Rounds halves away from zero by rounding the magnitude and putting the sign back: 5 * 7 / 4 =
// 8.75 gives 9, and -5 gives -9. The product is formed in 64 bits so that it cannot overflow;
// `div` must be positive.
int MulDivRound(int value, int mul, int div) {
    const long long p = static_cast<long long>(value) * mul;
    return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

}  // namespace

// Converts the edges and takes the size from their difference, so rectangles that touch in dialog
// units still touch in pixels. With a base width of 7, left 3 and width 3 give edges 5 and 11,
// hence 6 pixels, and a neighbour starting at unit 6 starts at pixel 11.
QRect DialogUnitsToPixels(const QRect& du) {
    const QSize base = DialogBaseUnits();
    const int left = MulDivRound(du.left(), base.width(), 4);
    const int top = MulDivRound(du.top(), base.height(), 8);
    const int right = MulDivRound(du.left() + du.width(), base.width(), 4);
    const int bottom = MulDivRound(du.top() + du.height(), base.height(), 8);
    return QRect(left, top, right - left, bottom - top);
}

// Rounds the lengths alone, so it can differ by a pixel from a rectangle of the same size: 3 units
// at base width 7 are 5 pixels here.
QSize DialogUnitsToPixels(const QSize& du) {
    const QSize base = DialogBaseUnits();
    return QSize(MulDivRound(du.width(), base.width(), 4), MulDivRound(du.height(), base.height(), 8));
}
