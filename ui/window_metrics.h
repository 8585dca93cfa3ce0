#pragma once

// The window metrics, system colours and fonts the owner-drawn windows are laid out with. They are
// pinned here, once, instead of being asked of the desktop: the program's look is drawn to exact
// pixel positions and must not move with the user's desktop theme.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

// System colour indices.
enum SysColorIndex : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
};

// System metric indices.
enum SysMetricIndex : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CYMENU = 15,
    SM_CXSIZE = 30,
    SM_CYSIZE = 31,
    SM_CXFRAME = 32,
    SM_CYFRAME = 33,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
};

// The colour the desktop would give for a system colour index; black for an unknown index.
QColor GetSysColor(int index);

// A system metric in pixels (the screen size from the primary screen); 0 for an unknown index.
int GetSystemMetrics(int index);

// The caption and menu measures and fonts of the non-client area.
struct NonClientMetrics {
    int borderWidth;
    int scrollWidth;
    int scrollHeight;
    int captionWidth;  // width of a caption button
    int captionHeight;
    int smCaptionWidth;
    int smCaptionHeight;
    int menuWidth;
    int menuHeight;
    QFont captionFont;
    QFont menuFont;
    QFont statusFont;
    QFont messageFont;
};
const NonClientMetrics& GetNonClientMetrics();

// The face a font name of the program's resources is drawn with: the two Japanese system faces map to
// the Noto CJK faces installed with the program; any other name is kept.
QString MapFontFace(const QString& face);

// A font of `face` (mapped as above) at a size in points.
QFont MakeUiFont(const QString& face, int pointSize, int weight = QFont::Normal);

// The font dialogs are laid out with (9-point proportional gothic).
QFont GetDialogFont();

// Dialog units to pixels, from the average character width and the height of the dialog font:
// x * baseX / 4 and y * baseY / 8, rounded to the nearest pixel as the desktop does.
QRect DialogUnitsToPixels(const QRect& dialogUnits);
QSize DialogUnitsToPixels(const QSize& dialogUnits);
