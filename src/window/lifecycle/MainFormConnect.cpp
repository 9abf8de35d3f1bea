// Starting and ending server connections, and the window's handlers of a
// connection's lifecycle events.
#include "MainFormLifecycle.h"

#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "ConnectFormUnit.h"
#include "IRCThreadUnit.h"
#include "IdentServerUnit.h"
#include "InputLineTab.h"
#include "MainFormActions.h"
#include "MainFormChannelList.h"
#include "MainFormEvents.h"
#include "MessageDlgUnit.h"
#include "ServerListUnit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace {

// The key of the trusted server certificates in the settings: one entry per
// trusted certificate, "<host> <SHA-256 fingerprint>".
const QString TrustedCertificatesKey = QStringLiteral("TrustedCertificates.Certificate");

// As stored: the fingerprint's text in upper case, separators kept.
QString StoredFingerprint(const QString &fingerprint)
{
    // For example " ab:cd " is stored as "AB:CD".
    return fingerprint.trimmed().toUpper();
}

} // namespace

QString TMainFormLifecycle::NicknameErrorText(int errorCode)
{
    // Unknown codes are shown as bare numbers, for example 437 becomes "437".
    switch (errorCode) {
    case 431: return QStringLiteral("431 - No nickname given");
    case 432: return QStringLiteral("432 - Invalid nickname");
    case 433: return QStringLiteral("433 - Nickname already in use");
    case 436: return QStringLiteral("436 - Nickname collision");
    default: return QString::number(errorCode);
    }
}

QString TMainFormLifecycle::JoinErrorText(int errorCode)
{
    switch (errorCode) {
    case 471: return QStringLiteral("471 - Channel is full");
    case 473: return QStringLiteral("473 - Channel is invite only");
    case 474: return QStringLiteral("474 - You are banned");
    case 475: return QStringLiteral("475 - Bad channel key");
    case 479: return QStringLiteral("479 - Bad channel name");
    default: return QString::number(errorCode);
    }
}

// ---------------------------------------------------------------------------
// Trusted certificates

QStringList TMainFormLifecycle::TrustedFingerprints(const QString &host)
{
    // Entries that do not split into exactly two words are skipped; the host is matched ignoring
    // case and surrounding blanks.
    const QStringList entries =
        TMainConfig::Instance()->ReadValue(TrustedCertificatesKey, QStringList()).toStringList();
    QStringList result;
    for (const QString &entry : entries) {
        const QStringList words = entry.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 2 && words.at(0).compare(host.trimmed(), Qt::CaseInsensitive) == 0)
            result << StoredFingerprint(words.at(1));
    }
    return result;
}

void TMainFormLifecycle::TrustFingerprint(const QString &host, const QString &fingerprint)
{
    // The host is stored in lower case; an empty host or fingerprint, or one containing a blank,
    // is refused, because an entry is split on blanks when it is read.
    const QString h = host.trimmed().toLower();
    const QString f = StoredFingerprint(fingerprint);
    if (h.isEmpty() || f.isEmpty() || h.contains(QLatin1Char(' ')) || f.contains(QLatin1Char(' ')))
        return;
    // A fingerprint already trusted for the host, compared through NormalisedFingerprint, is not
    // stored again.
    for (const QString &trusted : TrustedFingerprints(h))
        if (NormalisedFingerprint(trusted) == NormalisedFingerprint(f))
            return;
    TMainConfig *config = TMainConfig::Instance();
    QStringList entries = config->ReadValue(TrustedCertificatesKey, QStringList()).toStringList();
    entries << h + QLatin1Char(' ') + f;
    config->WriteValue(TrustedCertificatesKey, entries);
    // A decision about trust is kept at once.
    config->Save();
}

bool TMainFormLifecycle::AskTrustCertificate(const QString &host, const QString &reason, const QString &fingerprint)
{
    const QString text =
        QStringLiteral("The certificate of the server %1 could not be verified:\r\n%2\r\n\r\n"
                       "SHA-256 fingerprint:\r\n%3\r\n\r\n"
                       "Do you trust this certificate for %1 from now on?")
            .arg(host, reason, fingerprint);
    // Only a Yes answer counts as trust; any other result gives false.
    return ShowPlainMessage(FForm, QStringLiteral("Certificate not verified"), text, mbYes | mbNo, mtWarning)
           == mrYes;
}

// ---------------------------------------------------------------------------
// Starting a connection

TIRCThread *TMainFormLifecycle::StartConnection(const QString &nickname, const QString &username, bool newTab,
                                                const TIRCServer &server, const QString &realName)
{
    return StartConnectionOn(nickname, username, newTab, server, realName, nullptr);
}

TIRCThread *TMainFormLifecycle::StartConnectionOn(const QString &nickname, const QString &username, bool newTab,
                                                  const TIRCServer &server, const QString &realName,
                                                  TServerTabSheet *reuse)
{
    // Checked again after the ident step, since SwitchIdentOn may show a message while the window
    // starts closing.
    if (FForm->Closing())
        return nullptr;
    TMainConfig *config = TMainConfig::Instance();
    // 1. The ident responder; a port that cannot be bound is shown and the
    // connection goes on.
    if (config->UseIdentServer())
        SwitchIdentOn(true);
    if (FForm->Closing())
        return nullptr;
    // A tab to reuse may have gone while a message was shown.
    QPointer<TServerTabSheet> reuseGuard(reuse);

    // 2. The thread, not started yet.
    TIRCThread *thread = FForm->Connections().Add(std::make_unique<TIRCThread>());
    // Every end of this thread goes through ConnectionEnded.
    thread->OnTerminate = [this](TIRCThread *connection, const QString &error) {
        ConnectionEnded(connection, error);
    };
    thread->ChangeNickname(nickname.toUtf8());
    thread->Username = username.toUtf8();
    thread->RealName = realName.toUtf8();

    // 3. The server: the first port of the entry's port text; "+port" is TLS.
    thread->Server = server;
    // With TLS, the certificates trusted earlier for this host are handed to the engine.
    const TServerPort port = ParseServerPorts(server.Ports());
    if (port.TLS) {
        thread->Engine->Tls.Enabled = true;
        thread->Engine->Tls.AcceptedFingerprints = TrustedFingerprints(server.Host());
    }
    // Only sets the target; the thread does not run until Start at the end.
    thread->Connect(server.Host().toUtf8(), port.Port);

    // 4. The events.
    WireEvents(thread);

    // 5. The server tab: the given or last one reused, or a new one.
    const QString host = server.Host();
    TServerTabSheet *tab = nullptr;
    // With newTab a new tab is always made; otherwise the given tab is reused (null if it has
    // gone, so a new one is made) or the tab FindServerTab returns.
    if (!newTab)
        tab = reuse ? reuseGuard.data() : FForm->FindServerTab();
    if (tab) {
        // A server tab belongs to one connection at a time: one still running
        // there (connecting, say) is ended first, without a retry.
        if (TIRCThread *previous = tab->Connection; previous && previous != thread) {
            // The tab is detached from the previous connection before that connection is told to
            // quit.
            tab->Connection = nullptr;
            previous->Quit(config->DefaultQuitReason().toUtf8());
        }
        // A waiting retry on this tab is cancelled, so it cannot start a second connection onto
        // it.
        CancelRetry(tab);
        tab->Connection = FForm->Connections().Ref(thread);
        tab->Network = server.Network();
        tab->Connected = false;
        tab->SetCaption(host);
        tab->SetButtonCaption(host);
    } else {
        tab = FForm->CreateServerTab(thread, host);
    }
    if (tab) {
        if (FForm->CurrentTab() != tab)
            FForm->WindowButtonClick(tab);
        else
            FForm->UpdateWindowTitle(tab);
    }

    // 6.
    FForm->AddLine(lkNotice, tab, QStringLiteral("Now connecting to ") + host);

    // 7.
    if (ConnectionCreated)
        ConnectionCreated(thread);
    // Started last, after the callbacks and the tab are in place.
    thread->Start();
    return thread;
}

void TMainFormLifecycle::WireEvents(TIRCThread *c)
{
    // The ordinary chat events (joins, parts, messages, modes, topics, the
    // debug tab) first; then the lifecycle's own.
    if (FPresenter)
        FPresenter->Attach(c);
    // CTCP queries and replies, and the ban lists of the channel properties.
    if (FActions)
        FActions->AttachHandlers(c);
    // The channel list's items, its end and the server's refusal.
    if (FChannelList)
        FChannelList->AttachHandlers(c);

    c->OnConnected = [this](TIRCThread *t) { OnConnected(t); };
    c->OnRegistered = [this](TIRCThread *t, const QList<QByteArray> &lines) { OnRegistered(t, lines); };
    c->OnUserInfo = [this](TIRCThread *t, const QList<QByteArray> &lines) { OnUserInfo(t, lines); };
    c->OnServerInfo = [this](TIRCThread *t, const QByteArray &message) { OnServerInfo(t, message); };
    c->OnError = [this](TIRCThread *t, const QByteArray &message) { OnError(t, message); };
    c->OnNicknameError = [this](TIRCThread *t, int code) { OnNicknameError(t, code); };
    c->OnJoinError = [this](TIRCThread *t, int code) { OnJoinError(t, code); };
}

// ---------------------------------------------------------------------------
// The end of a connection

void TMainFormLifecycle::ConnectionEnded(TIRCThread *connection, const QString &fatalError)
{
    // A connection that is no longer listed has been released already.
    if (!connection || !FForm->Connections().Contains(connection))
        return;
    // 1. While shutting down only the release.
    if (FForm->Closing()) {
        // While the window closes no tab is changed and nothing is asked.
        Release(connection);
        return;
    }
    // 2. An open channel list browser keeps what its search received and
    // closes, with its progress dialog.
    if (FChannelList)
        FChannelList->OnConnectionEnded(connection);

    // 3. The server tab; the failure that ended the thread.
    QPointer<TServerTabSheet> serverTab = FForm->FindServerTab(connection);
    if (serverTab) {
        serverTab->Connected = false;
        if (!fatalError.isEmpty()) {
            QString text = QStringLiteral("Exception: ");
            // Each CR-separated part loses a leading LF and is joined with a blank: "a\r\nb" gives
            // "Exception:  a b".
            const QStringList lines = fatalError.split(QLatin1Char('\r'));
            for (QString line : lines) {
                if (line.startsWith(QLatin1Char('\n')))
                    line.remove(0, 1);
                text += QLatin1Char(' ') + line;
            }
            FForm->AddLine(lkError, serverTab, text);
        }
    }

    // 4. Every text tab of the connection, last to first: detached; channel
    // tabs recorded and closed.
    QList<TRejoin> channels;
    const QList<TTabSheet *> tabs = FForm->Tabs();
    for (qsizetype i = tabs.size() - 1; i >= 0; --i) {
        TIRCTabSheet *text = tabs.at(i)->AsTextTab();
        // Tabs of other connections and tabs already being destroyed are left alone.
        if (!text || text->Destroying || text->Connection != connection)
            continue;
        text->Connected = false;
        text->Connection = nullptr;
        if (TChannelTabSheet *channel = text->AsChannelTab()) {
            // The name exactly as joined, else the caption in UTF-8, is kept together with the key
            // for a later rejoin.
            QByteArray name = channel->ChannelBytes();
            if (name.isEmpty())
                name = channel->Caption().toUtf8();
            channels.append(TRejoin{name, channel->Key.toUtf8()});
            // The user list is detached from the connection before its tab is freed.
            channel->UserProvider().SetConnection({});
            FForm->FreeTab(channel);
        }
    }

    // 5. What follows on the server tab.
    if (serverTab) {
        FForm->AddLine(lkWarning, serverTab, QStringLiteral("Disconnected"));
        TMainConfig *config = TMainConfig::Instance();
        // A quit the user asked for suppresses the certificate question and the retry, and frees
        // the server tab.
        const bool quitRequested = connection->QuitRequested();
        const QString fingerprint = connection->TlsVerifyFingerprint();
        // A fingerprint is only present when the certificate failed verification.
        if (!fingerprint.isEmpty() && !quitRequested) {
            // A certificate that failed verification: asked once; trusted,
            // the connection is made again at once.
            const TIRCServer server = connection->Server;
            if (AskTrustCertificate(server.Host(), connection->TlsVerifyReason(), fingerprint)) {
                TrustFingerprint(server.Host(), fingerprint);
                // The tab may have gone while the question was open; this reconnection does not
                // count as a retry.
                if (serverTab && !FForm->Closing())
                    StartConnectionOn(config->Nickname(), config->Username(), false, server, config->RealName(),
                                      serverTab);
            }
        } else if (config->ReconnectOnDisconnect() && config->MaxReconnectRetries() > FRetryCount
                   && !quitRequested) {
            // The lost connection's own server tab takes the new connection
            // after a pause that grows with every retry.
            ScheduleRetry(serverTab, connection->Server, channels);
        }
        if (quitRequested) {
            if (serverTab)
                FForm->FreeTab(serverTab);
        } else {
            PlayEventSound(QStringLiteral("OnDisconnected"));
        }
    }

    // 7. Release.
    Release(connection);
}

void TMainFormLifecycle::Release(TIRCThread *connection)
{
    // The id is read before Remove, since the handle is empty afterwards; the pending rejoins and
    // the nickname question flag of this id are dropped.
    const quint64 id = FForm->Connections().Ref(connection).Id();
    FRejoins.remove(id);
    FAskingNickname.remove(id);
    FForm->Connections().Remove(connection);
}

// ---------------------------------------------------------------------------
// Retries

void TMainFormLifecycle::ScheduleRetry(TServerTabSheet *tab, const TIRCServer &server,
                                       const QList<TRejoin> &channels)
{
    // At most one retry waits per tab.
    CancelRetry(tab);
    auto retry = std::make_unique<TWaitingRetry>();
    retry->Tab = tab;
    retry->Server = server;
    retry->Channels = channels;
    // The pause grows linearly: with a step of 5000 ms, retry 3 waits 15000 ms; a negative step
    // counts as 0.
    retry->Number = ++FRetryCount;
    retry->Timer = new QTimer(this);
    retry->Timer->setSingleShot(true);
    // Only a raw pointer is captured; StartRetry searches FRetries for it and does nothing once it
    // has been cancelled.
    TWaitingRetry *waiting = retry.get();
    connect(retry->Timer, &QTimer::timeout, this, [this, waiting] { StartRetry(waiting); });
    retry->Timer->start(std::max(0, RetryDelayStepMs) * retry->Number);
    FRetries.push_back(std::move(retry));
}

void TMainFormLifecycle::StartRetry(TWaitingRetry *retry)
{
    std::unique_ptr<TWaitingRetry> taken;
    for (auto it = FRetries.begin(); it != FRetries.end(); ++it) {
        if (it->get() == retry) {
            taken = std::move(*it);
            FRetries.erase(it);
            break;
        }
    }
    if (!taken)
        return;
    // Deleted later because this runs inside the timer's own timeout.
    taken->Timer->deleteLater();
    TServerTabSheet *tab = taken->Tab;
    // A tab that is gone or being destroyed, or a closing window, drops the retry.
    if (!tab || tab->Destroying || FForm->Closing())
        return;
    TMainConfig *config = TMainConfig::Instance();
    FForm->AddLine(lkWarning, tab, QStringLiteral("Connection retry #%1").arg(taken->Number));
    // The channels are filed under the new connection's id, and OnRegistered joins them after
    // registration.
    if (TIRCThread *next = StartConnectionOn(config->Nickname(), config->Username(), false, taken->Server,
                                             config->RealName(), tab)) {
        // Joined again once the server has taken the new registration.
        if (!taken->Channels.isEmpty())
            FRejoins.insert(FForm->Connections().Ref(next).Id(), taken->Channels);
    }
}

bool TMainFormLifecycle::RetryWaiting(const TServerTabSheet *tab) const
{
    // A null tab asks whether any retry is waiting at all.
    for (const auto &retry : FRetries)
        if (!tab || retry->Tab == tab)
            return true;
    return false;
}

void TMainFormLifecycle::CancelRetry(const TServerTabSheet *tab)
{
    for (auto it = FRetries.begin(); it != FRetries.end();) {
        // A null tab cancels every retry; retries whose tab has gone are dropped as well.
        if (!tab || (*it)->Tab == tab || !(*it)->Tab) {
            (*it)->Timer->stop();
            (*it)->Timer->deleteLater();
            it = FRetries.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------
// Connection events

void TMainFormLifecycle::OnConnected(TIRCThread *connection)
{
    if (TServerTabSheet *tab = FForm->FindServerTab(connection))
        tab->Connected = true;
    PlayEventSound(QStringLiteral("OnConnected"));
}

void TMainFormLifecycle::OnRegistered(TIRCThread *connection, const QList<QByteArray> &lines)
{
    TMainConfig *config = TMainConfig::Instance();
    if (config->PerformUserhost())
        connection->Userhost(connection->GetNickname());
    // The ident responder is switched off after registration unless it should always run; any
    // exception is swallowed, so the rest of the handler still runs.
    if (!config->IdentServerAlwaysOn()) {
        try {
            TIdentServer::Instance()->SetActive(false);
        } catch (...) {
        }
    }
    PlayEventSound(QStringLiteral("OnRegistered"));
    // The channels of a lost connection, now that the server takes joins.
    const QList<TRejoin> rejoins = FRejoins.take(FForm->Connections().Ref(connection).Id());
    for (const TRejoin &channel : rejoins)
        connection->Join(channel.Channel, channel.Key);
    if (TServerTabSheet *tab = FForm->FindServerTab(connection)) {
        for (const QByteArray &line : lines)
            FForm->AddLine(lkNotice, tab, line);
        // Shown once this handler has returned.
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + WM_AFTER_REGISTERED)));
    }
}

void TMainFormLifecycle::AfterRegistered()
{
    if (FForm->Closing())
        return;
    ShowRememberedMessageDialog(FForm, ConnectedMessage, {}, 0, mbOK, mtInformation);
}

void TMainFormLifecycle::OnUserInfo(TIRCThread *connection, const QList<QByteArray> &lines)
{
    TServerTabSheet *tab = FForm->FindServerTab(connection);
    if (!tab || lines.isEmpty())
        return;
    // "<nick> <nick>=<+|-><user>@<host>": the first word goes, the nickname
    // stands before the "=".
    const QByteArray first = lines.first();
    // For "me me=+u@h": the first word goes, giving "me=+u@h", the nickname is "me", and for the
    // own nickname the text after "@" is "h".
    QByteArray rest = first;
    const qsizetype blank = rest.indexOf(' ');
    if (blank >= 0)
        rest = rest.mid(blank + 1);
    const qsizetype equals = rest.indexOf('=');
    const QByteArray nickname = equals >= 0 ? rest.left(equals) : QByteArray();
    if (nickname == connection->GetNickname()) {
        const qsizetype at = rest.indexOf('@');
        if (at >= 0)
            rest = rest.mid(at + 1);
        FForm->AddLine(lkNotice, tab, QStringLiteral("Userhost: ") + DecodeIrcText(first));
        FForm->AddLine(lkNotice, tab, QStringLiteral("Local ip is ") + DecodeIrcText(rest));
    }
    // The connect-time channels and commands.
    TMainConfig *config = TMainConfig::Instance();
    // The configured channels and commands run from this handler; blank items are skipped.
    for (const QString &channel : config->JoinOnConnect()->Items())
        if (!channel.trimmed().isEmpty())
            connection->Join(channel.trimmed().toUtf8());
    for (const QString &command : config->CommandsOnConnect()->Items())
        if (!command.trimmed().isEmpty())
            RunTypedCommand(tab, command);
}

void TMainFormLifecycle::OnServerInfo(TIRCThread *connection, const QByteArray &message)
{
    // Blank-separated words, with empty ones dropped; the second becomes the caption, so "x srv y"
    // gives "srv".
    const QList<QByteArray> words = message.split(' ');
    QList<QByteArray> nonEmpty;
    for (const QByteArray &word : words)
        if (!word.isEmpty())
            nonEmpty << word;
    if (nonEmpty.size() < 2)
        return;
    TServerTabSheet *tab = FForm->FindServerTab(connection);
    if (!tab)
        return;
    const QString name = DecodeIrcText(nonEmpty.at(1));
    // An unchanged caption leaves the tab and the window title as they are.
    if (tab->Caption() == name)
        return;
    tab->SetCaption(name);
    tab->SetButtonCaption(name);
    FForm->UpdateWindowTitle(tab);
}

void TMainFormLifecycle::OnError(TIRCThread *connection, const QByteArray &message)
{
    FForm->AddLine(lkWarning, FForm->FindServerTab(connection), message);
}

void TMainFormLifecycle::OnNicknameError(TIRCThread *connection, int errorCode)
{
    const QString reason = NicknameErrorText(errorCode);
    TServerTabSheet *tab = FForm->FindServerTab(connection);
    if (!tab)
        return;
    FForm->AddLine(lkWarning, tab, reason);
    // Asked once this handler has returned: the connection goes on meanwhile
    // (answers the server's PING, shows what arrives).
    AskNickname(FForm->Connections().Ref(connection), reason);
}

void TMainFormLifecycle::AskNickname(TConnectionRef connection, const QString &reason)
{
    // At most one question is open per connection, keyed by id so that a new connection is never
    // blocked by an old one.
    if (!connection || FAskingNickname.contains(connection.Id()))
        return;
    FAskingNickname.insert(connection.Id());
    // The handle is captured instead of the pointer, so a connection that ended meanwhile reads as
    // null.
    TDialogService::Later(this, [this, connection, reason] {
        // The flag is cleared first, so a later error can ask again even if this question is
        // dropped.
        FAskingNickname.remove(connection.Id());
        if (!connection || FForm->Closing())
            return;
        const QString prompt =
            QStringLiteral("Nickname was not accepted. Reason was: \n") + reason + QLatin1Char('\n');
        QString nickname = DecodeIrcText(connection->GetNickname());
        const bool confirmed = FForm->Dialogs().Input(FForm, QStringLiteral("Nickname error"), prompt, nickname);
        // The connection may have ended while the question was open.
        if (confirmed && connection)
            connection->ChangeNickname(nickname.toUtf8());
    });
}

void TMainFormLifecycle::OnJoinError(TIRCThread *connection, int errorCode)
{
    const QString text = JoinErrorText(errorCode);
    TServerTabSheet *server = FForm->FindServerTab(connection);
    // Shown on the current text tab, and also on the server tab when that is a different tab; with
    // no text tab, only on the server tab.
    TIRCTabSheet *target = FForm->CurrentTextTab();
    if (!target)
        target = server;
    if (target != server)
        FForm->AddLine(lkWarning, server, text);
    FForm->AddLine(lkWarning, target, text);
}
