// Finding text in a chat view's lines: the next or previous match from a
// place, going round at either end, and every match within one line (to mark
// them). Letter case is ignored. Pure: the lines come from a function, so a
// view of 100,000 lines is searched without copying one.
#pragma once

#include <QStringView>

#include <functional>
#include <utility>
#include <vector>

struct TFindMatch
{
    int Line = -1;
    int Column = 0;
    int Length = 0;

    bool Valid() const { return Line >= 0; }
    bool operator==(const TFindMatch &o) const = default;
};

using TFindLineSource = std::function<QStringView(int line)>;

// The first match at or after (line, column) going forward, or at or before
// it going backward (a match that starts there counts), going round past the
// last or first line; an invalid match when there is none or the needle is
// empty. line may be lineCount (forward from the end goes round to the top)
// or -1 (backward from the top goes round to the bottom).
TFindMatch FindInLines(int lineCount, const TFindLineSource &lineAt, QStringView needle, int line, int column,
                       bool backward);

// The match after (forward) or before (backward) the current one, going round.
TFindMatch FindNextMatch(int lineCount, const TFindLineSource &lineAt, QStringView needle,
                         const TFindMatch &current, bool backward);

// Every match in one line, as (start, length), not overlapping.
void MatchesInLine(QStringView text, QStringView needle, std::vector<std::pair<int, int>> &out);
