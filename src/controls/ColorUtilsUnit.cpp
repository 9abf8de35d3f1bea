#include "ColorUtilsUnit.h"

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
        if (role < 0)
            return palette.color(QPalette::Text);
        return palette.color(group, QPalette::ColorRole(role));
    }
    return QColor(int(color & 0xFFu), int((color >> 8) & 0xFFu), int((color >> 16) & 0xFFu));
}

TKlColor QColorToColorValue(const QColor &color)
{
    return KlColor::FromRgb(unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()));
}
