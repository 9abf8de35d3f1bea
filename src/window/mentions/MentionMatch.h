// Whether a channel line mentions the user: the own nick, or one of the
// user's extra highlight words, as a whole word. Nick characters
// ("\`^{}|-_"), letters, digits and every byte of a multi-byte character
// count as part of a word, so "nick" is found in "nick: hi", "@nick",
// "(nick)" and "[nick]" (brackets are what people put around a name) but not
// in "nickname" or "nick_away", and a nick such as "[nick]" or "nick|away" is
// found as a whole.
//
// The check runs for every channel line, so it works on the received bytes,
// keeps its needles folded in advance and allocates nothing per line.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cstdint>

// How the server compares nicks (its CASEMAPPING): ASCII letters only, or
// also "[]\~" as the upper case of "{}|^" (rfc1459; strict leaves out "~^").
enum class TCaseMapping : uint8_t { Ascii, Rfc1459, StrictRfc1459 };

// The mapping a CASEMAPPING value names; Ascii for anything unknown.
TCaseMapping CaseMappingFromToken(QByteArrayView value);

namespace mentiondetail {
constexpr std::array<bool, 256> WordChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0x80; c < 256; ++c)
        table[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        table[size_t(c)] = table[size_t(c - 'a' + 'A')] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[size_t(c)] = true;
    // Nickname characters are part of a word ("nick_" is another nick),
    // except the brackets, which people put around a name: "[nick]" says
    // "nick". A nickname with brackets in it still matches as a whole.
    for (char c : {'\\', '`', '^', '{', '}', '|', '-', '_'})
        table[uint8_t(c)] = true;
    return table;
}();
} // namespace mentiondetail

// Whether a byte is part of a word (see above). Asked for every byte of
// every channel line: inline.
inline bool IsMentionWordChar(char c)
{
    return mentiondetail::WordChars[uint8_t(c)];
}

class TMentionMatcher
{
public:
    // The own nick and the extra words; empty words are left out.
    void Set(QByteArrayView nick, const QList<QByteArray> &words, TCaseMapping mapping = TCaseMapping::Ascii);
    // Whether text holds the nick or a word as a whole word.
    bool Matches(QByteArrayView text) const;
    bool Empty() const { return FNeedles.isEmpty(); }

private:
    char Fold(char c) const { return char(FFold[uint8_t(c)]); }

    std::array<uint8_t, 256> FFold{};
    std::array<bool, 256> FStarts{}; // folded first bytes of the needles
    QList<QByteArray> FNeedles;      // folded
};
