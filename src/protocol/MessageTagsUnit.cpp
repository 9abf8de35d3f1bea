/*
 * Reads and writes the tag section of a received line. ForEachTag walks the section as views into
 * the caller's bytes. The lookups built on it (ParseMessageTags, FindMessageTag,
 * MessageTagsServerTime) copy only what they return, and each refuses a section longer than
 * MaxMessageTagsLength. TakeMessageTags and MessageTagsLength find the same cut: the first blank
 * plus the blanks after it. ParseServerTime turns a time text into milliseconds through
 * DaysFromCivil.
 */
#include "MessageTagsUnit.h"

#include <cstring>

namespace {

// Calls f(key, rawValue) for each tag of the section, in order; stops when f
// returns false.
template <typename F>
void ForEachTag(QByteArrayView text, F f)
{
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(end - p)));
        const char *stop = semi ? semi : end;
        // The search for "=" stops at the tag's end, so "a;b=1" gives key "a" with no value rather
        // than "a;b". A key without "=" gets a null view and "key=" an empty one; both unescape to
        // an empty value.
        const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(stop - p)));
        const QByteArrayView key(p, (eq ? eq : stop) - p);
        const QByteArrayView raw = eq ? QByteArrayView(eq + 1, stop - eq - 1) : QByteArrayView();
        if (!key.isEmpty() && !f(key, raw))
            return;
        p = stop + 1;
    }
}

bool Digits(QByteArrayView s, qsizetype from, qsizetype count, int &value)
{
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        // Widths are at most four digits, so value stays far below the range of int.
        value = value * 10 + (c - '0');
    }
    return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
qint64 DaysFromCivil(int y, int m, int d)
{
    // Counting years from March puts the leap day at the end of a year. Traced for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080. Then 4 * 146097 + 135080 is 719468, so
    // the result is 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

qsizetype MessageTagsLength(QByteArrayView line)
{
    if (line.isEmpty() || line.front() != '@')
        return 0;
    const char *s = line.data();
    const qsizetype n = line.size();
    const char *blank = static_cast<const char *>(std::memchr(s, ' ', size_t(n)));
    if (!blank)
        return n;
    qsizetype rest = blank - s;
    // Example: "@a=b  PING" has its first blank at 4, and the loop skips both blanks, giving 6.
    while (rest < n && s[rest] == ' ')
        ++rest;
    return rest;
}

qint64 MessageTagsServerTime(QByteArrayView text)
{
    if (text.size() > MaxMessageTagsLength)
        return -1;
    bool found = false;
    QByteArrayView raw;
    ForEachTag(text, [&](QByteArrayView k, QByteArrayView v) {
        // Each "time" tag overwrites raw, so the last one counts, as in FindMessageTag.
        if (k == "time") {
            found = true;
            raw = v;
        }
        return true;
    });
    if (!found)
        return -1;
    // Unescaping allocates, so it happens only when the value holds a backslash.
    if (raw.contains('\\'))
        return ParseServerTime(UnescapeTagValue(raw));
    return ParseServerTime(raw);
}

QByteArray TakeMessageTags(QByteArray &line)
{
    if (line.isEmpty() || line.at(0) != '@')
        return {};
    const char *s = line.constData();
    const qsizetype n = line.size();
    const char *blank = static_cast<const char *>(std::memchr(s, ' ', size_t(n)));
    if (!blank) {
        QByteArray tags = line.mid(1);
        line.clear();
        return tags;
    }
    qsizetype rest = blank - s;
    QByteArray tags(s + 1, rest - 1);
    while (rest < n && s[rest] == ' ')
        ++rest;
    line.remove(0, rest);
    return tags;
}

TMessageTags ParseMessageTags(QByteArrayView text)
{
    TMessageTags tags;
    if (text.size() > MaxMessageTagsLength)
        return tags;
    ForEachTag(text, [&](QByteArrayView key, QByteArrayView raw) {
        // A repeated key overwrites the earlier entry in place, so the vector keeps the order of
        // first appearance; the search is linear in the number of tags.
        for (TMessageTag &tag : tags)
            if (tag.Key == key) {
                tag.Value = UnescapeTagValue(raw);
                return true;
            }
        tags.push_back(TMessageTag{key.toByteArray(), UnescapeTagValue(raw)});
        return true;
    });
    return tags;
}

bool FindMessageTag(QByteArrayView text, QByteArrayView key, QByteArray &value)
{
    if (text.size() > MaxMessageTagsLength)
        return false;
    bool found = false;
    QByteArrayView last;
    ForEachTag(text, [&](QByteArrayView k, QByteArrayView raw) {
        if (k == key) {
            found = true;
            last = raw;
        }
        return true;
    });
    if (found)
        value = UnescapeTagValue(last);
    return found;
}

QByteArray UnescapeTagValue(QByteArrayView value)
{
    if (!value.contains('\\'))
        return value.toByteArray();
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // A backslash at the very end has nothing to escape and is dropped.
        if (++i >= value.size())
            break;
        switch (value[i]) {
        case ':': out.append(';'); break;
        case 's': out.append(' '); break;
        case 'r': out.append('\r'); break;
        case 'n': out.append('\n'); break;
        default: out.append(value[i]); break; // "\\" and any other character
        }
    }
    return out;
}

QByteArray EscapeTagValue(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case ';': out.append("\\:"); break;
        case ' ': out.append("\\s"); break;
        case '\\': out.append("\\\\"); break;
        case '\r': out.append("\\r"); break;
        case '\n': out.append("\\n"); break;
        default: out.append(c); break;
        }
    }
    return out;
}

qint64 ParseServerTime(QByteArrayView v)
{
    // 2026-12-13T06:01:12.345Z: the fraction is optional and may have any
    // number of digits, of which the first three count.
    if (v.size() < 20 || v[4] != '-' || v[7] != '-' || v[10] != 'T' || v[13] != ':' || v[16] != ':' ||
        v.back() != 'Z')
        return -1;
    int year, month, day, hour, minute, second;
    if (!Digits(v, 0, 4, year) || !Digits(v, 5, 2, month) || !Digits(v, 8, 2, day) || !Digits(v, 11, 2, hour) ||
        !Digits(v, 14, 2, minute) || !Digits(v, 17, 2, second))
        return -1;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return -1;
    int ms = 0;
    const qsizetype fractionEnd = v.size() - 1;
    if (fractionEnd > 19) {
        // fractionEnd is the index of the closing "Z". A value of 19 means no fraction, and 20
        // means a bare "." before "Z", which is refused.
        if (v[19] != '.' || fractionEnd == 20)
            return -1;
        int scale = 100;
        // scale runs 100, 10, 1 and then stays 0, so digits after the third add nothing. Example:
        // ".5" at second 1 after the epoch gives ms 500 and a result of 1500.
        for (qsizetype i = 20; i < fractionEnd; ++i) {
            const char c = v[i];
            if (c < '0' || c > '9')
                return -1;
            ms += (c - '0') * scale;
            scale /= 10;
        }
    } else if (fractionEnd != 19) {
        return -1;
    }
    const qint64 days = DaysFromCivil(year, month, day);
    return ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000 + ms;
}
