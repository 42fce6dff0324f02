#pragma once
// Rounded outlines, the font and the colours of the updater's borderless windows.
#include <QRect>

class QWidget;

// Clips the window to a rectangle with rounded corners (corner ellipse 4 by 4). Call it once its
// child widgets are placed.
void give_rounded_outline(QWidget* window, const QRect& outline);
// 12-pixel "宋体", with fallbacks for desktops that lack it.
void use_window_font(QWidget* widget, int pixelSize = 12, bool bold = false);
// The windows' own light colours for text as well as for backgrounds, so that they read the same
// on a dark desktop palette as on a light one.
void use_fixed_colours(QWidget* window);
