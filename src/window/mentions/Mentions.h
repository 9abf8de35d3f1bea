// Which channel lines mention the user on a connection: the connection's
// current nick and the HighlightWords setting, compared by the server's case
// mapping. The matcher is made again only when the nick, the mapping or the
// settings change, so the check per line is the matcher's alone.
#pragma once

#include "MentionMatch.h"

#include <QByteArray>

class TIRCThread;

// Whether a channel line (a message or an action's text) that nicknameFrom
// sent on the connection mentions the user. Own lines never do. Window thread.
bool IsMention(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &text,
               TCaseMapping mapping = TCaseMapping::Ascii);
