// TIdIRC: the sending side. The send primitive, every outgoing command, and the
// setters whose connected branch sends a line.
#include "IdIRCImpl.h"

#include <QCoreApplication>
#include <QThread>
#include "IdIRCSocketWorker.h"

#include <QMetaObject>

namespace {
// A line ends at its CR LF, so a CR, LF or NUL inside it (a server's PING token,
// a sender's nick as a reply target, a channel from an invitation, a typed
// line) would end it early and start a second command. The line is cut at the
// first of them; note says so for the debug view, empty when nothing was cut.
qsizetype CutAtLineBreak(const QByteArray &line, QByteArray &note)
{
    const char *s = line.constData();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = s[i];
        if (ch != '\r' && ch != '\n' && ch != '\0')
            continue;
        note = line.left(i);
        if (i > 0)
            note += ' ';
        note += "[cut at ";
        note += ch == '\r' ? "CR" : ch == '\n' ? "LF" : "NUL";
        note += ": " + QByteArray::number(line.size() - i) + " bytes not sent]";
        return i;
    }
    return line.size();
}
bool OnMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void TIdIRC::SendLine(const QByteArray &line)
{
    SendLineShown(line, {});
}

void TIdIRC::SendLineShown(const QByteArray &line, const QByteArray &shown)
{
    const auto c = FImpl->Current();
    if (!c || !c->Connected.load())
        return;
    if (FImpl->HoldOutgoing.load() && HoldDuringNegotiation(line, shown))
        return;
    QByteArray note;
    const qsizetype length = CutAtLineBreak(line, note);
    if (OnRaw)
        OnRaw(this, false, !shown.isEmpty() ? shown : note.isEmpty() ? line : note);
    if (length == 0)
        return;
    std::unique_lock<std::mutex> l(c->Lock);
    // The application's main thread (the window) never waits for the network:
    // what it sends (automatic answers while it handles received lines) is
    // small and goes behind the rest.
    if (c->Out.size() + c->SocketPending > IdMaxPendingOutput && !OnMainThread()) {
        // The server does not read: wait for room, but not for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(1, c->TimeoutMs));
        const bool room = c->StateCond.wait_until(l, deadline, [&] {
            return !c->Connected.load() || c->Out.size() + c->SocketPending <= IdMaxPendingOutput;
        });
        if (!room)
            throw EIdIRCError(QStringLiteral("Sending to the server timed out: it does not take any more data"));
    }
    if (!c->Connected.load())
        return;
    const bool wasEmpty = c->Out.isEmpty();
    c->Out.reserve(c->Out.size() + length + 2);
    c->Out.append(line.constData(), length);
    c->Out.append("\r\n", 2);
    if (wasEmpty)
        c->PostLocked([](TSocketWorker *w) { w->Flush(); });
}

void TIdIRC::SetNickname(const QByteArray &value)
{
    if (Connected()) {
        NickLine(value);
        return;
    }
    std::lock_guard<std::mutex> l(FImpl->StateLock);
    FImpl->Nickname = value;
}

void TIdIRC::SetUsername(const QByteArray &value)
{
    if (Connected()) {
        UserLine(value);
        return;
    }
    std::lock_guard<std::mutex> l(FImpl->StateLock);
    FImpl->Username = value;
}

void TIdIRC::Say(const QByteArray &target, const QByteArray &text)
{
    SendLine("PRIVMSG " + target + " :" + text);
}

void TIdIRC::Notice(const QByteArray &target, const QByteArray &text)
{
    SendLine("NOTICE " + target + " :" + text);
}

namespace {
QByteArray CtcpText(const QByteArray &command, const QByteArray &params)
{
    if (params.isEmpty())
        return '\x01' + command + '\x01';
    return '\x01' + command + ' ' + params + '\x01';
}
} // namespace

void TIdIRC::CTCPQuery(const QByteArray &target, const QByteArray &command, const QByteArray &params)
{
    Say(target, CtcpText(command.toUpper(), params));
}

void TIdIRC::CTCPReply(const QByteArray &target, const QByteArray &command, const QByteArray &params)
{
    Notice(target, CtcpText(command, params));
}

void TIdIRC::Join(const QByteArray &channel, const QByteArray &key)
{
    if (!IsChannel(channel))
        return;
    SendLine(key.isEmpty() ? "JOIN " + channel : "JOIN " + channel + ' ' + key);
}

void TIdIRC::Part(const QByteArray &channel, const QByteArray &reason)
{
    if (!IsChannel(channel))
        return;
    SendLine(reason.isEmpty() ? "PART " + channel : "PART " + channel + " :" + reason);
}

void TIdIRC::Kick(const QByteArray &channel, const QByteArray &nickname, const QByteArray &reason)
{
    if (!IsChannel(channel))
        return;
    SendLine("KICK " + channel + ' ' + nickname + " :" + reason);
}

void TIdIRC::SetChannelMode(const QByteArray &channel, const QByteArray &modes, const QByteArray &params)
{
    if (!IsChannel(channel))
        return;
    SendLine(params.isEmpty() ? "MODE " + channel + ' ' + modes : "MODE " + channel + ' ' + modes + ' ' + params);
}

void TIdIRC::ModeQuery(const QByteArray &target)
{
    SendLine("MODE " + target);
}

void TIdIRC::GetTopic(const QByteArray &channel)
{
    if (!IsChannel(channel))
        return;
    SendLine("TOPIC " + channel);
}

void TIdIRC::SetTopic(const QByteArray &channel, const QByteArray &topic)
{
    if (!IsChannel(channel))
        return;
    SendLine("TOPIC " + channel + " :" + topic);
}

void TIdIRC::Away(const QByteArray &message)
{
    // The message is the trailing parameter: without the colon a server takes
    // only its first word, or refuses a message of several words.
    SendLine(message.isEmpty() ? QByteArray("AWAY") : "AWAY :" + message);
}

void TIdIRC::List(const QByteArray &mask, const QByteArray &filter)
{
    SendLine(!mask.isEmpty() && !filter.isEmpty() ? "LIST " + mask + ' ' + filter : "LIST " + mask);
}

void TIdIRC::Invite(const QByteArray &nickname, const QByteArray &channel)
{
    if (!IsChannel(channel))
        return;
    SendLine("INVITE " + nickname + ' ' + channel);
}

void TIdIRC::Who(const QByteArray &mask, bool operatorsOnly)
{
    SendLine(operatorsOnly ? "WHO " + mask + " o" : "WHO " + mask);
}

void TIdIRC::Whois(const QByteArray &nickname, const QByteArray &server)
{
    SendLine(server.isEmpty() ? "WHOIS " + nickname : "WHOIS " + nickname + ' ' + server);
}

void TIdIRC::Whowas(const QByteArray &nickname, int count, const QByteArray &server)
{
    if (count == -1 && server.isEmpty())
        SendLine("WHOWAS " + nickname);
    else if (server.isEmpty())
        SendLine("WHOWAS " + nickname + ' ' + QByteArray::number(count));
    else if (count == -1)
        SendLine("WHOWAS " + nickname + ' ' + server);
    // both a count and a server: nothing is sent
}

void TIdIRC::Pong(const QByteArray &token, const QByteArray &token2)
{
    SendLine(token2.isEmpty() ? "PONG " + token : "PONG " + token + ' ' + token2);
}

void TIdIRC::Userhost(const QByteArray &nickname)
{
    SendLine("USERHOST " + nickname);
}

void TIdIRC::QuitLine(const QByteArray &reason)
{
    SendLine("QUIT :" + reason);
}

void TIdIRC::NickLine(const QByteArray &nickname)
{
    SendLine("NICK " + nickname);
}

void TIdIRC::UserLine(const QByteArray &username)
{
    QByteArray mode;
    QByteArray realName;
    {
        std::lock_guard<std::mutex> l(FImpl->StateLock);
        realName = FImpl->RealName;
        const TIdIRCUserMode m = FImpl->UserMode;
        if (m == 0) {
            mode = "0";
        } else {
            mode = "+";
            static constexpr struct {
                TIdIRCUserModeFlag Flag;
                char Letter;
            } KLetters[] = {{amAway, 'a'},     {amInvisible, 'i'},     {amWallops, 'w'},
                            {amRestricted, 'r'}, {amOperator, 'o'}, {amLocalOperator, 'O'},
                            {amReceiveServerNotices, 's'}};
            for (const auto &f : KLetters)
                if (m & f.Flag)
                    mode += f.Letter;
        }
    }
    SendLine("USER " + username + ' ' + mode + " * :" + realName);
}

void TIdIRC::PassLine(const QByteArray &password)
{
    SendLine("PASS " + password);
}
