/*
 * Expands the title format in one left-to-right pass and appends each value without scanning it
 * again. A '%' followed by n, t, c or m in either case takes that value and skips the letter. A
 * trailing '%', or one before any other character, is copied as it is. For example, '%N - %x' with
 * Name 'net' gives 'net - %x'.
 */
#include "TitleFormat.h"

QString ExpandTitleFormat(QStringView format, const TTitleValues &values)
{
    QString out;
    out.reserve(format.size() + values.Name.size() + values.Topic.size() + values.Users.size()
                + values.Modes.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QString *value = nullptr;
        switch (format[i + 1].toLower().unicode()) {
        case u'n': value = &values.Name; break;
        case u't': value = &values.Topic; break;
        case u'c': value = &values.Users; break;
        case u'm': value = &values.Modes; break;
        default: break;
        }
        if (!value) {
            out += c;
            continue;
        }
        out += *value;
        ++i;
    }
    return out;
}
