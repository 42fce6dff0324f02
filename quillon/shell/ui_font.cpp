/*
 * Builds a font from families in order of preference, sized in pixels to suit layouts in pixels.
 */
#include "quillon/shell/ui_font.h"

QFont song_font(int pixelSize)
{
    QFont font;
    font.setFamilies(
        QStringList { QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC") });
    font.setPixelSize(pixelSize);
    return font;
}
