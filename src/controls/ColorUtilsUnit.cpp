/*
 * Converts between the window layer's packed colour values, Qt colours and packed HSL values, and
 * moves colours toward white or black. Resolved sends system, Default and None values through
 * SystemColorRole and the palette first, so Brighten and Darken only ever scale fixed colours.
 * RgbToHsl and HslToRgb work in fractions of 0..1 and round to integer fields with halves to even,
 * throwing std::range_error for a field out of range. TKlColor keeps red in the low byte, while
 * the HSL functions take red in the high byte.
 */
#include "ColorUtilsUnit.h"

#include <QGuiApplication>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <stdexcept>

namespace {

// Rounds to the nearest integer, halves to even (the default rounding mode).
long RoundHalfEven(double value)
{
    // std::lrint follows the current floating-point rounding mode, so the mode is switched to
    // nearest for the call and restored after it; 2.5 then rounds to 2 and 3.5 to 4.
    const int mode = std::fegetround();
    if (mode != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const long result = std::lrint(value);
    if (mode != FE_TONEAREST)
        std::fesetround(mode);
    return result;
}

// Rounds a scaled HSL field and throws std::range_error naming the field when the result is below
// 0 or above limit; a hue of 359.8 degrees rounds to 360, which the limit still admits.
unsigned CheckedField(double value, long limit, const char *what)
{
    const long rounded = RoundHalfEven(value);
    if (rounded < 0 || rounded > limit)
        throw std::range_error(std::string("RgbToHsl: ") + what + " out of range");
    return unsigned(rounded);
}

// Clamping keeps a fraction slightly outside 0..1 within 0..255; 0.5 gives 127.5, which rounds to
// the even 128.
uint8_t ChannelByte(double fraction)
{
    return uint8_t(std::clamp<long>(RoundHalfEven(fraction * 255.0), 0, 255));
}

// A colour value with every system colour replaced by its current value.
TKlColor Resolved(TKlColor color, const QPalette &palette)
{
    // System colours, Default and None come back through the palette as fixed colours, the last
    // two as the palette's Text colour.
    if (KlColor::IsSystem(color) || color == KlColor::Default || color == KlColor::None)
        return QColorToColorValue(ColorValueToQColor(color, palette));
    return color & 0x00FFFFFFu;
}

} // namespace

// The group starts as Active; only indices 3, 19 and 28 set Inactive and 17 sets Disabled. Index
// 25, negative indices and any above 30 give -1, and a null group pointer skips every group write.
int SystemColorRole(int index, QPalette::ColorGroup *group)
{
    if (group)
        *group = QPalette::Active;
    switch (index) {
    case 0: return QPalette::Button;           // scroll bar
    case 1: return QPalette::Window;           // desktop
    case 2: return QPalette::Highlight;        // active caption
    case 3:                                    // inactive caption
        if (group)
            *group = QPalette::Inactive;
        return QPalette::Highlight;
    case 4: return QPalette::Window;           // menu
    case 5: return QPalette::Base;             // window
    case 6: return QPalette::Shadow;           // window frame
    case 7: return QPalette::WindowText;       // menu text
    case 8: return QPalette::Text;             // window text
    case 9: return QPalette::HighlightedText;  // caption text
    case 10: return QPalette::Window;          // active border
    case 11: return QPalette::Window;          // inactive border
    case 12: return QPalette::Dark;            // application work space
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;          // button face
    case 16: return QPalette::Dark;            // button shadow
    case 17:                                   // grey text
        if (group)
            *group = QPalette::Disabled;
        return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 19:                                   // inactive caption text
        if (group)
            *group = QPalette::Inactive;
        return QPalette::HighlightedText;
    case 20: return QPalette::Light;           // button highlight
    case 21: return QPalette::Shadow;          // 3D dark shadow
    case 22: return QPalette::Midlight;        // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;            // hot light
    case 27: return QPalette::Highlight;       // gradient active caption
    case 28:                                   // gradient inactive caption
        if (group)
            *group = QPalette::Inactive;
        return QPalette::Highlight;
    case 29: return QPalette::Highlight;       // menu highlight
    case 30: return QPalette::Window;          // menu bar
    default: return -1;
    }
}

QColor ColorValueToQColor(TKlColor color, const QPalette &palette)
{
    if (color == KlColor::Default || color == KlColor::None)
        return palette.color(QPalette::Text);
    if (KlColor::IsSystem(color)) {
        QPalette::ColorGroup group;
        const int role = SystemColorRole(int(color & 0xFFu), &group);
        // An index without a role falls back to the Text colour, as Default and None do.
        if (role < 0)
            return palette.color(QPalette::Text);
        return palette.color(group, QPalette::ColorRole(role));
    }
    // Red sits in the low byte and blue in the third, so 0x00336699 gives red 0x99, green 0x66 and
    // blue 0x33.
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

TKlColor QColorToColorValue(const QColor &color)
{
    return KlColor::FromRgb(unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()));
}

THslValue RgbToHsl(uint32_t rgb)
{
    // The input holds red in the high byte, the reverse of TKlColor, so a TKlColor must pass
    // through RgbToColor first.
    const double r = double((rgb >> 16) & 0xFFu) / 255.0;
    const double g = double((rgb >> 8) & 0xFFu) / 255.0;
    const double b = double(rgb & 0xFFu) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    const double l = (max + min) / 2.0;
    double h = 0.0;
    double s = 0.0;
    if (d != 0.0) {
        s = l < 0.5 ? d / (max + min) : d / (2.0 - max - min);
        // Each dX grows with how far channel X lies below the maximum, in sixths of the spread
        // plus a half; the difference of two of them places the hue within the maximum channel's
        // third of the turn.
        const double dR = ((max - r) / 6.0 + d / 2.0) / d;
        const double dG = ((max - g) / 6.0 + d / 2.0) / d;
        const double dB = ((max - b) / 6.0 + d / 2.0) / d;
        if (r == max)
            h = dB - dG;
        else if (g == max)
            h = 1.0 / 3.0 + dR - dB;
        else
            h = 2.0 / 3.0 + dG - dR;
        if (h < 0.0)
            h += 1.0;
        if (h > 1.0)
            h -= 1.0;
    }
    // Pure red 0xFF0000 gives d = 1, l = 0.5, s = 1 and h = dB - dG = 0: hue 0, saturation 100,
    // lightness 50.
    return MakeHsl(CheckedField(h * 360.0, 360, "hue"), CheckedField(s * 100.0, 100, "saturation"),
                   CheckedField(l * 100.0, 100, "lightness"));
}

// Reads the channel off a ramp over one turn: rising from p to q in the first sixth, at q until
// one half, falling back to p until two thirds, and at p after that.
double HueToRgb(double h, double q, double p)
{
    if (h < 0.0)
        h += 1.0;
    if (h > 1.0)
        h -= 1.0;
    if (6.0 * h < 1.0)
        return p + (q - p) * 6.0 * h;
    if (2.0 * h < 1.0)
        return q;
    if (3.0 * h < 2.0)
        return p + (q - p) * (2.0 / 3.0 - h) * 6.0;
    return p;
}

void HslToRgb(THslValue hsl, uint8_t &red, uint8_t &green, uint8_t &blue)
{
    if (HslHue(hsl) > 360 || HslSaturation(hsl) > 100 || HslLightness(hsl) > 100)
        throw std::range_error("HslToRgb: a field is out of range");
    const double h = double(HslHue(hsl)) / 360.0;
    const double s = double(HslSaturation(hsl)) / 100.0;
    const double l = double(HslLightness(hsl)) / 100.0;
    if (s == 0.0) {
        red = green = blue = ChannelByte(l);
        return;
    }
    // q is the highest channel level and p the lowest; lightness 0.5 with saturation 1 gives q = 1
    // and p = 0, so hue 0 yields red 255, green 0 and blue 0.
    const double q = l < 0.5 ? l * (1.0 + s) : (l + s) - s * l;
    const double p = 2.0 * l - q;
    red = ChannelByte(HueToRgb(h + 1.0 / 3.0, q, p));
    green = ChannelByte(HueToRgb(h, q, p));
    blue = ChannelByte(HueToRgb(h - 1.0 / 3.0, q, p));
}

TKlColor Brighten(TKlColor color, int percent, const QPalette &palette)
{
    const TKlColor c = Resolved(color, palette);
    if (percent <= 0)
        return c;
    const unsigned pc = unsigned(std::min(percent, 100));
    // Each channel moves pc percent of its gap to 255, truncated by integer division: channel 100
    // at 50 percent becomes 100 + 50 * 155 / 100 = 177.
    auto up = [pc](unsigned channel) { return channel + pc * (255u - channel) / 100u; };
    return KlColor::FromRgb(up(c & 0xFFu), up((c >> 8) & 0xFFu), up((c >> 16) & 0xFFu));
}

TKlColor Darken(TKlColor color, int percent, const QPalette &palette)
{
    const TKlColor c = Resolved(color, palette);
    if (percent <= 0)
        return c;
    const unsigned pc = unsigned(std::min(percent, 100));
    // Each channel loses pc percent of itself, truncated: channel 200 at 30 percent becomes 200 -
    // 30 * 200 / 100 = 140.
    auto down = [pc](unsigned channel) { return channel - pc * channel / 100u; };
    return KlColor::FromRgb(down(c & 0xFFu), down((c >> 8) & 0xFFu), down((c >> 16) & 0xFFu));
}

TKlColor Brighten(TKlColor color, int percent)
{
    return Brighten(color, percent, QGuiApplication::palette());
}

TKlColor Darken(TKlColor color, int percent)
{
    return Darken(color, percent, QGuiApplication::palette());
}
