// CTCP queries and replies from others: the automatic VERSION and PING
// answers, ACTION display, DCC offers handed on, and the lines that show
// queries and replies.
#include "Mentions.h"
#include "ServerFeatures.h"
#include "MainFormActions.h"

#include "ChatFormat.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "QueryTabLimit.h"
#include "VersionUnit.h"

#include <QCoreApplication>


namespace {

} // namespace

// ---------------------------------------------------------------------------
// Helpers

QByteArray CTCPPingEcho(const QByteArray &params)
{
    // Copies the PING query's argument for the echo, dropping the CTCP delimiter, CR, LF and NUL
    // bytes, which would end the CTCP frame or the IRC line early, and stopping at CTCPPingEchoMax
    // bytes.
    QByteArray echo;
    echo.reserve(qMin<qsizetype>(params.size(), CTCPPingEchoMax));
    for (const char c : params) {
        if (c == '\x01' || c == '\r' || c == '\n' || c == '\0')
            continue;
        // Checked after the skip, so dropped bytes never count toward the cap.
        if (echo.size() >= CTCPPingEchoMax)
            break;
        echo.append(c);
    }
    return echo;
}

QByteArray CTCPVersionAnswer(const QString &versionText)
{
    // A fixed prefix followed by only the first three characters of the version text in UTF-8, so
    // "2.15.1" is answered with "2.1" after the prefix.
    return QByteArrayLiteral("VERSION Orvane IRC ") + versionText.left(3).toUtf8();
}

// For PING, the reply's argument is read as the Unix time in seconds that was sent, and the line
// gives the round trip: sent 1000 and now 1003 gives 3 seconds. Any other command shows its
// decoded argument as it came.
QString CTCPReplyText(const QString &command, const QString &nickname, const QByteArray &params, qint64 now)
{
    if (command == QLatin1String("PING")) {
        bool ok = false;
        // Trimmed so that surrounding spaces still parse; anything that is not a whole number
        // leaves ok false.
        const qint64 sent = params.trimmed().toLongLong(&ok);
        // A time after now cannot be the echo of a query of ours.
        if (!ok || sent > now)
            return QStringLiteral("Recieved malformed CTCP %1 Reply from %2").arg(command, nickname);
        return QStringLiteral("CTCP %1 Reply from %2: %3 seconds").arg(command, nickname).arg(now - sent);
    }
    return QStringLiteral("CTCP %1 Reply from %2: %3").arg(command, nickname, DecodeIrcText(params));
}

// A sliding window: timestamps at or before nowMs - WindowMs are dropped, then the call passes
// only while fewer than Limit remain. A refused call is not recorded, so refusals never extend the
// block. With Limit 3 and WindowMs 1000, answers at 0, 100 and 200 make a call at 500 fail, while
// a call at 1000 drops the 0 and passes.
bool TCTCPAnswerLimiter::Allow(qint64 nowMs)
{
    while (!FSent.empty() && FSent.front() <= nowMs - WindowMs)
        FSent.pop_front();
    if (int(FSent.size()) >= Limit)
        return false;
    FSent.push_back(nowMs);
    return true;
}

// ---------------------------------------------------------------------------
// The window's side

QString TMainFormActions::VersionText() const
{
    return ApplicationVersionText();
}

// operator[] creates an empty limiter the first time a connection's Id is seen.
TCTCPAnswerLimiter &TMainFormActions::AnswerLimiter(TIRCThread *connection)
{
    // By the connection's number, never reused; dropped when it ends.
    return FLimiters[FForm->Connections().Ref(connection).Id()];
}

void TMainFormActions::HandleDCCOffer(TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                                      const QByteArray &params)
{
    if (DCCOfferHandler)
        DCCOfferHandler(connection, nickname, host, params);
}

void TMainFormActions::OnCTCPQuery(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &host,
                                   const QByteArray &, const QByteArray &channel, const QByteArray &command,
                                   const QByteArray &params)
{
    if (FForm->Closing() || !connection)
        return;
    const QString nick = DecodeIrcText(nicknameFrom);

    // Actions are shown but never answered. A private action goes only to an existing query tab
    // and never opens one; a channel action goes only to an open tab for that channel.
    if (command == "ACTION") {
        const QString text = QStringLiteral("* %1 %2").arg(nick, DecodeIrcText(params));
        if (IsChannel(channel)) {
            if (TChannelTabSheet *tab = FForm->FindChannelTab(connection, DecodeIrcText(channel))) {
                if (IsMention(connection, nicknameFrom, params, ServerFeaturesOf(connection).CaseMapping))
                    FForm->AddMentionLine(lkAction, tab, text, QString(), nick);
                else
                    FForm->AddLine(lkAction, tab, text);
            }
        } else if (TUserTabSheet *tab = FForm->FindQueryTab(connection, nick)) {
            FForm->AddLine(lkAction, tab, text, QString(), true);
        }
        return;
    }
    if (command == "DCC") {
        HandleDCCOffer(connection, nicknameFrom, host, params);
        return;
    }

    // The automatic answers, within the connection's limit; a query over the
    // limit is still shown.
    const bool answerable = (command == "VERSION" || command == "PING") && !nicknameFrom.isEmpty();
    // The limiter is consulted only for VERSION and PING, so other queries never use up the
    // allowance; an empty sender has nobody to reply to.
    if (answerable && AnswerLimiter(connection).Allow(MonotonicMs())) {
        if (command == "VERSION")
            connection->CTCPReply(nicknameFrom, CTCPVersionAnswer(VersionText()));
        else
            connection->CTCPReply(nicknameFrom, "PING " + CTCPPingEcho(params));
    }

    // Shown in the sender's query tab, opened when needed.
    TIRCTabSheet *tab = AutoQueryTab(FForm, connection, nick);
    // Every query other than ACTION and DCC reaches this line, whether it was answered, limited or
    // unknown; the tab is the server tab once the query tab limit is met.
    FForm->AddLine(lkWarning, tab,
                   QStringLiteral("CTCP %1 from %2 (%3)").arg(DecodeIrcText(command), nick, DecodeIrcText(host)),
                   QString(), true);
}

// The focused text tab when there is one, else this connection's server tab, so a reply shows
// where the user is.
TIRCTabSheet *TMainFormActions::ReplyTab(TIRCThread *connection) const
{
    if (auto *tab = FForm->CurrentTextTab())
        return tab;
    return FForm->FindServerTab(connection);
}

void TMainFormActions::OnCTCPReply(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &,
                                   const QByteArray &, const QByteArray &, const QByteArray &command,
                                   const QByteArray &params)
{
    if (FForm->Closing() || !connection)
        return;
    const QString text =
        CTCPReplyText(DecodeIrcText(command), DecodeIrcText(nicknameFrom), params, LocalUnixTime());
    FForm->AddLine(lkWarning, ReplyTab(connection), text);
}
