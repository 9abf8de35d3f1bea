// TIRCThread: performing one request on the connection thread.
#include "IRCThreadUnit.h"

#include "ConfigUnit.h"
#include "IRCThreadRaise.h"

#include <QHostAddress>
#include <QHostInfo>

#include <chrono>

// The first word of text, and the rest after one blank.
static void SplitCommand(const QByteArray &text, QByteArray &command, QByteArray &params)
{
    // Only the first blank splits: "PING 123 x" gives command "PING" and params "123 x", "VERSION"
    // gives "VERSION" and empty params, and a leading blank gives an empty command.
    const qsizetype blank = text.indexOf(' ');
    if (blank < 0) {
        command = text;
        params.clear();
    } else {
        command = text.left(blank);
        params = text.mid(blank + 1);
    }
}

// An optional sign followed by at least one digit, of any length: "", "-" and "+" are false, "+12"
// and "007" are true.
static bool IsDecimalNumber(const QByteArray &text)
{
    qsizetype i = 0;
    if (text.startsWith('-') || text.startsWith('+'))
        i = 1;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    return true;
}

// Four decimal parts, each 0 to 255.
static bool IsDottedIPv4(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// svNoSocks, and any value outside the listed cases, falls through to svNoSocks.
static TSocksVersion ToSocksVersion(TProxyVersion v)
{
    switch (v) {
    case TProxyVersion::svSocks4:
        return TSocksVersion::svSocks4;
    case TProxyVersion::svSocks4A:
        return TSocksVersion::svSocks4A;
    case TProxyVersion::svSocks5:
        return TSocksVersion::svSocks5;
    case TProxyVersion::svNoSocks:
        break;
    }
    return TSocksVersion::svNoSocks;
}

// Runs on the connection thread from Execute; any exception thrown here ends the request loop and
// becomes the fatal error.
void TIRCThread::PerformRequest(const TIRCAction &a)
{
    TIdIRC &e = *Engine;
    switch (a.ActionType) {
    case atConnect:
        PerformConnect(a);
        break;
    case atQuit:
        PerformQuit(a);
        break;
    case atJoin:
        // Only a join checks the connection; the thrown error stops the whole loop, not just this
        // request.
        if (!e.Connected())
            throw EIRCThreadError(QStringLiteral("Not connected"));
        e.Join(a.Channel, a.Text);
        break;
    case atPart:
        e.Part(a.Channel, a.Text);
        break;
    case atPrivateMessage:
        e.Say(a.Target, a.Text);
        break;
    case atNotice:
        e.Notice(a.Target, a.Text);
        break;
    case atMode:
    case atBan:
        // An empty mode string turns a mode or ban request into a query of the channel's modes.
        if (!a.Modes.isEmpty())
            e.SetChannelMode(a.Channel, a.Modes, a.Target);
        else
            e.ModeQuery(a.Channel);
        break;
    case atKick:
        e.Kick(a.Channel, a.Target, a.Text);
        break;
    case atTopic:
        if (!a.Text.isEmpty())
            e.SetTopic(a.Channel, a.Text);
        else
            e.GetTopic(a.Channel);
        break;
    case atRaw:
        e.SendLine(a.Text);
        break;
    case atNickname:
        e.SetNickname(a.Target);
        // The model takes the new nickname as soon as the request is sent, not when the server
        // confirms it.
        FModel.SetOwnNickname(a.Target);
        break;
    case atKickBan:
        // The mode (the ban) is sent before the kick, so the user is banned by the time they are
        // removed.
        if (!a.Modes.isEmpty())
            e.SetChannelMode(a.Channel, a.Modes, a.Target);
        else
            e.ModeQuery(a.Channel);
        e.Kick(a.Channel, a.Target, a.Text);
        break;
    case atCTCPQuery:
        PerformCTCPQuery(a);
        break;
    case atCTCPReply: {
        QByteArray command, params;
        SplitCommand(a.Text, command, params);
        e.CTCPReply(a.Target, command, params);
        break;
    }
    case atInvite:
        e.Invite(a.Target, a.Channel);
        break;
    case atList:
        e.List(a.Channel, a.Text);
        break;
    case atAway:
        e.Away(a.Text);
        break;
    case atUserhost:
        e.Userhost(a.Target);
        break;
    case atWho:
        e.Who(a.Target, false);
        break;
    case atWhois:
        e.Whois(a.Target);
        break;
    case atWhowas:
        e.Whowas(a.Target);
        break;
    case atLookup:
        PerformLookup(a);
        break;
    default:
        break; // 0 and unknown types do nothing
    }
}

void TIRCThread::PerformConnect(const TIRCAction &a)
{
    TIdIRC &e = *Engine;
    TMainConfig *config = TMainConfig::Instance();
    // Proxy settings are copied from the configuration on each connect; credentials only when
    // username and password authentication is chosen.
    e.ProxyVersion = ToSocksVersion(config->ProxyVersion());
    if (e.ProxyVersion != TSocksVersion::svNoSocks) {
        e.ProxyHost = config->ProxyHost().toUtf8();
        e.ProxyPort = config->ProxyPort();
        e.ProxyAuthentication = config->ProxyAuthentication() == TProxyAuthentication::saUsernamePassword;
        if (e.ProxyAuthentication) {
            e.ProxyUsername = config->ProxyUsername().toUtf8();
            e.ProxyPassword = config->ProxyPassword().toUtf8();
        }
    }
    e.SaslAccount = Server.SaslAccount().toUtf8();
    // Without an account no SASL password is passed to the engine.
    e.SaslPassword = e.SaslAccount.isEmpty() ? QByteArray() : Server.SaslPassword().toUtf8();
    // The nickname to register with may have changed since the loop began.
    if (!e.Connected())
        e.SetNickname(FModel.OwnNickname());
    // FInConnect lets the destructor close the socket to cut a blocking Connect short; TReset
    // clears it on every way out, including the early return and exceptions.
    FInConnect = true;
    struct TReset {
        std::atomic<bool> &Flag;
        ~TReset() { Flag = false; }
    } reset{FInConnect};
    // Checked after FInConnect is set, so a destructor either has already set FDestroying and is
    // seen here, or it finds FInConnect set and closes the socket.
    if (FDestroying || (FQuitRequested && FTerminated))
        return; // a quit while connecting: nothing is sent
    try {
        e.Connect(a.Host, a.Port);
    } catch (const EIdNotASocket &) {
        // The socket was closed meanwhile (a quit while connecting).
    }
}

void TIRCThread::PerformQuit(const TIRCAction &a)
{
    // Errors while sending QUIT are ignored; the model is cleared and FQuitRequested set in any
    // case, so Execute still waits for the server to close.
    try {
        if (Engine->Connected())
            Engine->Quit(a.Text);
    } catch (...) {
    }
    FModel.Clear();
    FQuitRequested = true;
}

void TIRCThread::PerformCTCPQuery(const TIRCAction &a)
{
    QByteArray command, params;
    SplitCommand(a.Text, command, params);
    // The command is compared in upper case; "ping" or "PING abc" gets the local time in seconds
    // as its parameter, while "PING 42" is sent unchanged.
    if (command.toUpper() == "PING" && !IsDecimalNumber(params))
        params = QByteArray::number(LocalUnixTime());
    Engine->CTCPQuery(a.Target, command, params);
}

// A lookup runs on a helper thread of its own, so that destroying the
// connection never waits for a slow resolver.
struct TIRCThread::TLookup {
    // Shared between the helper and the connection thread through a shared_ptr; every field is
    // written under Lock, and Finished is set last.
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Ok = false;
    QByteArray Result;
    QByteArray Error;
};

void TIRCThread::PerformLookup(const TIRCAction &a)
{
    const QByteArray name = a.Target;
    auto lookup = std::make_shared<TLookup>();
    // The lambda holds its own copies of lookup and name, so the detached helper never touches the
    // connection object.
    std::thread([lookup, name] {
        // A dotted IPv4 address means a reverse lookup: the answer is a host name, otherwise the
        // first IPv4 address found.
        const bool reverse = IsDottedIPv4(name);
        const QHostInfo info = QHostInfo::fromName(QString::fromUtf8(name));
        bool ok = false;
        QByteArray result, error;
        if (info.error() != QHostInfo::NoError) {
            error = info.errorString().toUtf8();
        } else if (reverse) {
            // A host name equal to the address asked for counts as not found.
            if (!info.hostName().isEmpty() && info.hostName() != QString::fromUtf8(name)) {
                ok = true;
                result = info.hostName().toUtf8();
            } else {
                error = "Host not found";
            }
        } else {
            for (const QHostAddress &address : info.addresses()) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    ok = true;
                    result = address.toString().toUtf8();
                    break;
                }
            }
            if (!ok)
                error = "Host not found";
        }
        std::lock_guard<std::mutex> lock(lookup->Lock);
        lookup->Ok = ok;
        lookup->Result = result;
        lookup->Error = error;
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();

    {
        std::unique_lock<std::mutex> lock(lookup->Lock);
        while (!lookup->Finished) {
            // Polled every 20 ms so a stop is noticed; returning raises no event at all.
            if (MustStop())
                return; // the helper finishes on its own
            lookup->Done.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    if (lookup->Ok) {
        // If the done handler throws, the failure is reported as a failed lookup; an error from
        // that second handler goes on to Execute.
        try {
            Raise(false, OnLookupDone, name, lookup->Result);
        } catch (const std::exception &ex) {
            Raise(false, OnLookupFailed, name, QByteArray(ex.what()));
        } catch (...) {
            Raise(false, OnLookupFailed, name, QByteArray("Unknown error"));
        }
    } else {
        Raise(false, OnLookupFailed, name, lookup->Error);
    }
}
