#include "ChatFind.h"

#include <QString>

#include <climits>

namespace {

// Whether the needle stands at text[at], letter case ignored.
inline bool MatchesAt(QStringView text, qsizetype at, QStringView needle)
{
    return text.sliced(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0;
}

// Whether c can be the needle's first character in some letter case: its
// lower, upper and folded forms are compared first, the rest only for
// characters outside ASCII.
struct TFirstChar
{
    char16_t Lower, Upper, Folded;
    explicit TFirstChar(QChar c)
        : Lower(c.toLower().unicode())
        , Upper(c.toUpper().unicode())
        , Folded(c.toCaseFolded().unicode())
    {
    }
    bool Matches(char16_t c) const
    {
        return c == Lower || c == Upper || (c >= 0x80 && QChar::toCaseFolded(char32_t(c)) == Folded);
    }
};

// Index of needle in text at or after from (forward) or at or before from
// (backward), letter case ignored; -1 when none.
qsizetype FindIn(QStringView text, QStringView needle, qsizetype from, bool backward)
{
    if (needle.size() > text.size())
        return -1;
    // The first character picks the places; the whole needle is compared
    // only there (a plain scan: no case conversion of the line).
    const TFirstChar first(needle.front());
    const char16_t *p = text.utf16();
    const qsizetype last = text.size() - needle.size();
    if (backward) {
        for (qsizetype i = std::min(from, last); i >= 0; --i)
            if (first.Matches(p[i]) && MatchesAt(text, i, needle))
                return i;
        return -1;
    }
    for (qsizetype i = std::max<qsizetype>(0, from); i <= last; ++i)
        if (first.Matches(p[i]) && MatchesAt(text, i, needle))
            return i;
    return -1;
}

} // namespace

TFindMatch FindInLines(int lineCount, const TFindLineSource &lineAt, QStringView needle, int line, int column,
                       bool backward)
{
    if (needle.isEmpty() || lineCount <= 0)
        return {};
    const int length = int(needle.size());
    // The start line from the given column, then every other line whole, then
    // the start line's other part.
    for (int step = 0; step <= lineCount; ++step) {
        int index = backward ? line - step : line + step;
        index = ((index % lineCount) + lineCount) % lineCount;
        const QStringView text = lineAt(index);
        qsizetype at = -1;
        const bool startLine = step == 0 && index == line;
        const bool backAtStart = step == lineCount;
        if (startLine)
            at = FindIn(text, needle, column, backward);
        else if (backAtStart && index == line)
            at = backward ? FindIn(text, needle, text.size(), true) : FindIn(text, needle, 0, false);
        else if (!backAtStart)
            at = FindIn(text, needle, backward ? text.size() : 0, backward);
        if (at >= 0)
            return {index, int(at), length};
    }
    return {};
}

TFindMatch FindNextMatch(int lineCount, const TFindLineSource &lineAt, QStringView needle,
                         const TFindMatch &current, bool backward)
{
    if (!current.Valid() || current.Line >= lineCount)
        return FindInLines(lineCount, lineAt, needle, backward ? lineCount - 1 : 0, backward ? INT_MAX : 0,
                           backward);
    if (backward)
        return current.Column > 0 ? FindInLines(lineCount, lineAt, needle, current.Line, current.Column - 1, true)
                                  : FindInLines(lineCount, lineAt, needle, current.Line - 1, INT_MAX, true);
    return FindInLines(lineCount, lineAt, needle, current.Line, current.Column + 1, false);
}

void MatchesInLine(QStringView text, QStringView needle, std::vector<std::pair<int, int>> &out)
{
    if (needle.isEmpty())
        return;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = FindIn(text, needle, from, false);
        if (at < 0)
            return;
        out.emplace_back(int(at), int(needle.size()));
        from = at + needle.size();
    }
}
