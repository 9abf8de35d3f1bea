/*
 * IsMention keeps one matcher in a static cache and rebuilds it when the connection's nick, the
 * settings generation or the case mapping differs from what it was built with. After that, lines
 * with no sender or from the own nick are rejected before matching.
 */
#include "Mentions.h"

#include "ConfigUnit.h"
#include "IRCThreadUnit.h"

bool IsMention(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &text, TCaseMapping mapping)
{
    if (!connection)
        return false;
    struct TCache
    {
        TMentionMatcher Matcher;
        QByteArray Nick;
        quint64 Generation = 0;
        TCaseMapping Mapping = TCaseMapping::Ascii;
        bool Made = false;
    };
    // One cache serves all connections, so alternating lines from connections with different nicks
    // rebuild it on each switch.
    static TCache cache;
    const QByteArray nick = connection->GetNickname();
    const quint64 generation = TMainConfig::Generation();
    if (!cache.Made || cache.Nick != nick || cache.Generation != generation || cache.Mapping != mapping) {
        QList<QByteArray> words;
        for (const QString &word : TMainConfig::Instance()->HighlightWords()->Items())
            words << word.toUtf8();
        cache.Matcher.Set(nick, words, mapping);
        cache.Nick = nick;
        cache.Generation = generation;
        cache.Mapping = mapping;
        cache.Made = true;
    }
    // The sender is compared byte for byte, so the own nick in other letter case is not treated as
    // an own line.
    if (nicknameFrom.isEmpty() || nicknameFrom == nick)
        return false;
    return cache.Matcher.Matches(text);
}
