// Colour values of the window layer and their resolution into Qt colours.
#pragma once

#include <QColor>
#include <QPalette>

#include <cstdint>

// A colour value as the settings file stores it: 0x00BBGGRR for a fixed
// colour, or 0xFF000000 plus a system colour index that is resolved against
// the widget's palette when drawing.
using TKlColor = uint32_t;

namespace KlColor {
constexpr TKlColor SystemFlag = 0xFF000000u;
constexpr TKlColor Window = SystemFlag | 5;      // default background
constexpr TKlColor WindowText = SystemFlag | 8;  // default text colour
constexpr TKlColor Highlight = SystemFlag | 13;
constexpr TKlColor HighlightText = SystemFlag | 14;
constexpr TKlColor None = 0x1FFFFFFFu;
constexpr TKlColor Default = 0x20000000u;

constexpr bool IsSystem(TKlColor c) { return (c & 0xFF000000u) == SystemFlag; }
constexpr TKlColor FromRgb(unsigned r, unsigned g, unsigned b)
{
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
} // namespace KlColor

// Exchanges the red and blue bytes: 0x00RRGGBB <-> 0x00BBGGRR.
constexpr uint32_t RgbToColor(uint32_t rgb)
{
    return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

// The palette role that stands for a system colour index, or -1 when none.
int SystemColorRole(int index, QPalette::ColorGroup *group = nullptr);

// Resolves a colour value: fixed colours as they are, system colours through
// the palette (clDefault and clNone read as the window text colour).
QColor ColorValueToQColor(TKlColor color, const QPalette &palette);
// The fixed colour value of a Qt colour (alpha dropped).
TKlColor QColorToColorValue(const QColor &color);
