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

// ---- RGB and HSL
// An HSL value packs hue 0..360 in the low 16 bits, saturation 0..100 in bits
// 16..23 and lightness 0..100 in bits 24..31.
using THslValue = uint32_t;

constexpr THslValue MakeHsl(unsigned hue, unsigned saturation, unsigned lightness)
{
    return (hue & 0xFFFFu) | ((saturation & 0xFFu) << 16) | ((lightness & 0xFFu) << 24);
}
constexpr unsigned HslHue(THslValue hsl) { return hsl & 0xFFFFu; }
constexpr unsigned HslSaturation(THslValue hsl) { return (hsl >> 16) & 0xFFu; }
constexpr unsigned HslLightness(THslValue hsl) { return (hsl >> 24) & 0xFFu; }

// The HSL value of an RGB value (0x00RRGGBB); each field rounded to the
// nearest integer, halves to even.
THslValue RgbToHsl(uint32_t rgb);
// One channel, as a fraction 0..1, of hue h (a fraction of the full turn;
// one turn out of range is folded back) between p and q.
double HueToRgb(double h, double q, double p);
// The three channel bytes of an HSL value. Throws std::range_error when a
// field lies outside its range.
void HslToRgb(THslValue hsl, uint8_t &red, uint8_t &green, uint8_t &blue);

// A colour value (system colours resolved against palette first) moved
// towards white (Brighten) or black (Darken) by percent of the distance,
// 0 or less changing nothing, above 100 counting as 100.
TKlColor Brighten(TKlColor color, int percent, const QPalette &palette);
TKlColor Darken(TKlColor color, int percent, const QPalette &palette);
// The same against the application's palette.
TKlColor Brighten(TKlColor color, int percent);
TKlColor Darken(TKlColor color, int percent);
