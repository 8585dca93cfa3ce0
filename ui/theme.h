#pragma once

// The program's own colour theme and the rounded bevel frame that buttons and panes are drawn with.
// A colour that is "not given" is an invalid QColor.

#include <QColor>
#include <QRect>

class QPainter;

// Like GetSysColor, except for the five indices the theme replaces.
QColor GetThemeSysColor(int index);

QColor GetAccentColor();
QColor GetPanelLightColor();
QColor GetPaleGreenColor();
QColor GetBlackColor();
QColor GetFrameDarkColor();
QColor GetDeepPurpleColor();
QColor GetBevelBlueColor();
QColor GetSteelBlueColor();

// Draws a rounded frame of two-pixel lines into `rect`. Any colour may be invalid (not given); the
// lines then fall back to `fill` or `corner`, and a line with neither is left out.
void DrawBevelFrame(QPainter& painter, const QRect& rect, const QColor& fill, const QColor& corner,
                    const QColor& outerLight, const QColor& innerLight, const QColor& innerDark,
                    const QColor& outerDark);
