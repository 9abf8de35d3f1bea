/*
 * Scans a names-list entry up to its first character that is not a status prefix, setting op for
 * '@' and voice for '+', and returns the rest.
 */
#include "StatusPrefixUnit.h"

QByteArray TakeStatusPrefixes(const QByteArray &entry, bool &op, bool &voice)
{
    op = false;
    voice = false;
    qsizetype i = 0;
    for (; i < entry.size(); ++i) {
        const char c = entry.at(i);
        if (c == '@')
            op = true;
        else if (c == '+')
            voice = true;
        else if (c != '~' && c != '&' && c != '%')
            break;
    }
    return i == 0 ? entry : entry.mid(i);
}
