/*
 * Set folds each needle once: lower-case ASCII letters plus, by the case mapping, the bracket
 * characters. It also marks the folded first byte of every needle. Matches then walks the text
 * once, folding as it goes, and compares needles only where a word starts on a marked byte. Until
 * Set has run, no start byte is marked and Matches finds nothing.
 */
#include "MentionMatch.h"


TCaseMapping CaseMappingFromToken(QByteArrayView value)
{
    if (value.compare("rfc1459", Qt::CaseInsensitive) == 0)
        return TCaseMapping::Rfc1459;
    if (value.compare("strict-rfc1459", Qt::CaseInsensitive) == 0)
        return TCaseMapping::StrictRfc1459;
    return TCaseMapping::Ascii;
}

void TMentionMatcher::Set(QByteArrayView nick, const QList<QByteArray> &words, TCaseMapping mapping)
{
    for (int i = 0; i < 256; ++i)
        FFold[size_t(i)] = uint8_t(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        FFold[size_t(c)] = uint8_t(c + ('a' - 'A'));
    // Both rfc1459 mappings fold "[]\" to "{}|"; only Rfc1459 also folds "~" to "^", so under
    // StrictRfc1459 "~" and "^" stay different.
    if (mapping != TCaseMapping::Ascii) {
        FFold['['] = '{';
        FFold[']'] = '}';
        FFold['\\'] = '|';
        if (mapping == TCaseMapping::Rfc1459)
            FFold['~'] = '^';
    }
    FStarts.fill(false);
    FNeedles.clear();
    auto add = [this](QByteArrayView needle) {
        if (needle.isEmpty())
            return;
        QByteArray folded(needle.data(), needle.size());
        for (char &c : folded)
            c = Fold(c);
        // Needles equal after folding, such as nick "Bob" and word "bob", are kept once.
        if (FNeedles.contains(folded))
            return;
        FStarts[uint8_t(folded.at(0))] = true;
        FNeedles << folded;
    };
    add(nick);
    for (const QByteArray &word : words)
        add(QByteArrayView(word).trimmed());
}

bool TMentionMatcher::Matches(QByteArrayView text) const
{
    const char *p = text.data();
    const qsizetype n = text.size();
    bool previousWord = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        const char folded = Fold(c);
        // A needle may start only where the previous byte is not a word byte, so "nick" is not
        // found inside "mynick".
        if (!previousWord && FStarts[uint8_t(folded)]) {
            for (const QByteArray &needle : FNeedles) {
                const qsizetype length = needle.size();
                // Needles longer than the rest of the text are skipped (with 3 bytes left, "nick"
                // is), so the loop below never reads past the end.
                if (length > n - i || needle.at(0) != folded)
                    continue;
                qsizetype k = 1;
                while (k < length && Fold(p[i + k]) == needle.at(k))
                    ++k;
                // The byte after the needle must end the word: in "nick: hi" the ':' ends it and
                // the line matches; in "nickname" the 'n' does not, and the next needle is tried.
                if (k == length && (i + length == n || !IsMentionWordChar(p[i + length])))
                    return true;
            }
        }
        previousWord = IsMentionWordChar(c);
    }
    return false;
}
