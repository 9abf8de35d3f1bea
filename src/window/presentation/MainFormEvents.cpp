/*
 * Turns the events of IRC connections into lines in the window's tabs. Attach chains each
 * connection event to a member handler through a guarded wrapper. Every handler returns at once
 * while the form is closing; otherwise it finds or creates the right tab (server, channel, query
 * or current), adds its line, and refreshes the user list or the title. Channel mode letters are
 * rebuilt in template order by ApplyChannelModeChange, which also tracks the limit and the key.
 * Title refreshes wait on zero-delay timers, and recent channels, invitations and sounds go
 * through FActions or the PlayEventSound hook when those are set.
 */
#include "MainFormEvents.h"

#include "CapNegotiationUnit.h"
#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "EventChain.h"
#include "IRCThreadUnit.h"
#include "JoinChannelFormUnit.h"
#include "MainFormUnit.h"
#include "MainFormActions.h"
#include "MainFormLifecycle.h"
#include "Mentions.h"
#include "ServerFeatures.h"
#include "QueryTabLimit.h"
#include "TabSheets.h"
#include "UtilsUnit.h"

#include <QDateTime>
#include <QTimer>

#include <cstring>

namespace {

// Every handler decodes server bytes through this short helper, so all incoming text is decoded
// the same way.
inline QString D(const QByteArray &bytes)
{
    return DecodeIrcText(bytes);
}

// Returns the letter's place in ChannelModeTemplate, or -1 when the template lacks the letter.
int TemplateIndex(QChar letter)
{
    // Null and non-ASCII letters are rejected first. strchr would find the template's terminating
    // NUL for a zero char and give an index one past the last place, and a cast of a code above
    // 0x7F would not keep the letter.
    if (letter.unicode() >= 0x80 || letter.isNull())
        return -1;
    const char *at = std::strchr(ChannelModeTemplate, char(letter.unicode()));
    return at ? int(at - ChannelModeTemplate) : -1;
}

// How often a title waits for the model to drop a quitting user, and how long.
constexpr int QuitTitleRetries = 20;
// The first title try runs with no delay; the next 20 come 5 ms apart, so the title waits about
// 100 ms at most for the quitting user to be dropped.
constexpr int QuitTitleRetryMs = 5;

} // namespace

// ---------------------------------------------------------------------------
// Pure pieces

TChannelModeState ApplyChannelModeChange(const TChannelModeState &state, QStringView change,
                                         const QString &parameter, bool showKey)
{
    // A change such as "+k" needs both a sign and a letter. Shorter text, or a letter outside the
    // template (a user status, a ban), returns the state untouched.
    if (change.size() < 2)
        return state;
    const QChar sign = change.at(0);
    const QChar letter = change.at(1);
    const int changed = TemplateIndex(letter);
    if (changed < 0)
        return state;

    // The current letters: up to the first blank, each in its place.
    const qsizetype blank = state.Modes.indexOf(QLatin1Char(' '));
    // Modes holds the letters, then a blank, then the parameters (limit, key), so only the part
    // before the first blank is read as letters.
    const QStringView letters = blank < 0 ? QStringView(state.Modes) : QStringView(state.Modes).left(blank);
    // sizeof counts the template array with its terminator, so one is taken off to get the number
    // of letter places.
    constexpr int Places = int(sizeof(ChannelModeTemplate) - 1);
    // Each place is either null or its own letter. Reading them back gives the letters in template
    // order whatever order they arrived in, and a letter set twice shows once.
    QChar places[Places];
    for (QChar c : letters) {
        const int index = TemplateIndex(c);
        if (index >= 0)
            places[index] = c;
    }
    // A sign other than '+' or '-' leaves the places as they were.
    if (sign == QLatin1Char('+'))
        places[changed] = letter;
    else if (sign == QLatin1Char('-'))
        places[changed] = QChar();

    TChannelModeState next = state;
    QString result;
    for (QChar c : places)
        if (!c.isNull())
            result += c;

    // The parameters follow the letters: the limit first, then the key. The old values are copied
    // while the letter stays set and the change is about another letter. Example: Modes "n", Limit
    // -1, then "+l" with "50": the letters become n and l in template order, then " 50" is
    // appended and Limit becomes 50.
    const bool aboutLimit = letter == QLatin1Char('l');
    const bool aboutKey = letter == QLatin1Char('k');
    // The limit.
    if (letters.contains(QLatin1Char('l')) && !aboutLimit)
        result += QLatin1Char(' ') + QString::number(state.Limit);
    if (aboutLimit && sign == QLatin1Char('+')) {
        bool ok = false;
        // A limit that does not parse as a number is stored and shown as -1.
        const int limit = parameter.trimmed().toInt(&ok);
        next.Limit = ok ? limit : -1;
        result += QLatin1Char(' ') + QString::number(next.Limit);
    } else if (aboutLimit && sign == QLatin1Char('-')) {
        next.Limit = -1;
    }
    // The key.
    if (letters.contains(QLatin1Char('k')) && !aboutKey && showKey)
        result += QLatin1Char(' ') + state.Key;
    if (aboutKey && sign == QLatin1Char('+')) {
        next.Key = parameter;
        if (showKey)
            result += QLatin1Char(' ') + parameter;
    } else if (aboutKey && sign == QLatin1Char('-')) {
        next.Key.clear();
    }
    // The caller compares this text with the old Modes to decide whether the change is shown.
    next.Modes = result;
    return next;
}

QString ChannelTimeText(uint32_t timeStamp)
{
    // The seconds are read as they are: no time zone is applied.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(timeStamp), Qt::UTC);
    return FormatDateTime(QStringLiteral("c"), time);
}

// ---------------------------------------------------------------------------
// The presenter

TConnectionPresenter::TConnectionPresenter(TMainForm *form, TMainFormActions *actions)
    : QObject(form)
    , FForm(form)
    , FActions(actions)
{
    setObjectName(QStringLiteral("ConnectionPresenter"));
}

TConnectionPresenter::~TConnectionPresenter() = default;

void TConnectionPresenter::Attach(TIRCThread *c)
{
    // A null connection is ignored, so nothing is chained.
    if (!c)
        return;
    // The handlers outlive neither the window nor this object.
    QPointer<TConnectionPresenter> self(this);
    // Turns a member function pointer into a callable that takes the sender and whatever arguments
    // the event carries and forwards them. The one helper therefore fits every event's signature.
    auto on = [self](auto method) {
        return [self, method](TIRCThread *sender, const auto &...args) {
            if (self)
                (self.data()->*method)(sender, args...);
        };
    };
    Chain(c->OnMOTD, on(&TConnectionPresenter::IRCMOTD));
    Chain(c->OnPrivateMessage, on(&TConnectionPresenter::IRCPrivateMessage));
    Chain(c->OnNotice, on(&TConnectionPresenter::IRCNotice));
    Chain(c->OnJoin, on(&TConnectionPresenter::IRCJoin));
    Chain(c->OnNamesList, on(&TConnectionPresenter::IRCNamesList));
    Chain(c->OnPart, on(&TConnectionPresenter::IRCPart));
    Chain(c->OnKick, on(&TConnectionPresenter::IRCKick));
    Chain(c->OnQuit, on(&TConnectionPresenter::IRCQuit));
    Chain(c->OnNicknameChange, on(&TConnectionPresenter::IRCNicknameChange));
    Chain(c->OnChannelMode, on(&TConnectionPresenter::IRCChannelMode));
    Chain(c->OnTopic, on(&TConnectionPresenter::IRCTopic));
    Chain(c->OnTopicWhoTime, on(&TConnectionPresenter::IRCTopicWhoTime));
    Chain(c->OnCreationTime, on(&TConnectionPresenter::IRCCreationTime));
    Chain(c->OnInvite, on(&TConnectionPresenter::IRCInvite));
    Chain(c->OnAway, on(&TConnectionPresenter::IRCAway));
    // Who, WhoIs and WhoWas all deliver a list of lines, so they share one handler.
    Chain(c->OnWho, on(&TConnectionPresenter::IRCReplyLines));
    Chain(c->OnWhoIs, on(&TConnectionPresenter::IRCReplyLines));
    Chain(c->OnWhoWas, on(&TConnectionPresenter::IRCReplyLines));
    Chain(c->OnServerError, on(&TConnectionPresenter::IRCServerError));
    Chain(c->OnLoggedIn, on(&TConnectionPresenter::IRCLoggedIn));
    Chain(c->OnLoginFailed, on(&TConnectionPresenter::IRCLoginFailed));
    Chain(c->OnLookupDone, on(&TConnectionPresenter::IRCLookupDone));
    Chain(c->OnLookupFailed, on(&TConnectionPresenter::IRCLookupFailed));
    Chain(c->OnRaw, on(&TConnectionPresenter::IRCRaw));
}

// ---------------------------------------------------------------------------
// Tabs

TIRCTabSheet *TConnectionPresenter::CurrentTextTab(TIRCThread *connection) const
{
    // Falls back to the connection's server tab when there is no current text tab or it is being
    // destroyed. The result can still be null when no server tab exists.
    if (auto *tab = FForm->CurrentTextTab(); tab && !tab->Destroying)
        return tab;
    return FForm->FindServerTab(connection);
}

TChannelTabSheet *TConnectionPresenter::FindChannelTab(TIRCThread *connection, const QByteArray &channel) const
{
    // An empty channel name returns null without a search.
    if (channel.isEmpty())
        return nullptr;
    return FForm->FindChannelTab(connection, D(channel));
}

// The line always goes to the server tab. It is added to the current tab only when that is a
// different tab, so it never shows twice in one tab.
void TConnectionPresenter::AddToServerAndCurrent(TIRCThread *connection, int kind, const QString &text)
{
    TServerTabSheet *server = FForm->FindServerTab(connection);
    FForm->AddLine(TLineKind(kind), server, text);
    TIRCTabSheet *current = CurrentTextTab(connection);
    if (current && current != server)
        FForm->AddLine(TLineKind(kind), current, text);
}

void TConnectionPresenter::RefreshUsers(TChannelTabSheet *tab)
{
    // The user list takes the count once per frame; the title, which shows
    // it too, follows once the events at hand are handled.
    tab->UserProvider().Refresh();
    tab->UserList->UsersChanged();
    // Only the current tab's count is in the title. FTitlePending merges many refreshes in one
    // pass into a single timer, and the timer reads the current tab again when it runs, since the
    // user may have switched tabs by then.
    if (tab != FForm->CurrentTab() || FTitlePending)
        return;
    FTitlePending = true;
    QTimer::singleShot(0, this, [this] {
        FTitlePending = false;
        if (!FForm->Closing())
            FForm->UpdateWindowTitle(FForm->CurrentTab());
    });
}

void TConnectionPresenter::DeferTitleUpdate(TChannelTabSheet *tab, const QByteArray &quitting, int retries)
{
    // A quitting user leaves the model only after the handler has returned, so
    // the user count of the title is taken again once that has happened.
    QPointer<TChannelTabSheet> guard(tab);
    // The first call (retries equal to QuitTitleRetries) runs on the next turn of the event loop,
    // and each retry after it waits QuitTitleRetryMs. The guard ends the chain if the tab is
    // destroyed.
    QTimer::singleShot(retries == QuitTitleRetries ? 0 : QuitTitleRetryMs, this, [this, guard, quitting, retries] {
        if (!guard || guard->Destroying || FForm->Closing())
            return;
        // While the quitting nick is still listed, the update is scheduled again with one retry
        // fewer. Once retries reach 0, the channel is gone or the tab has no connection, the title
        // is updated with whatever count there is.
        if (retries > 0 && guard->Connection) {
            if (const TIRCChannelPtr channel = guard->Connection->FindChannel(guard->ChannelBytes())) {
                bool listed = false;
                {
                    // The user lock is held only for the check and is released before the next
                    // retry is scheduled.
                    TIRCChannel::TUsersLock users(*channel);
                    listed = users->Contains(quitting);
                }
                if (listed) {
                    DeferTitleUpdate(guard, quitting, retries - 1);
                    return;
                }
            }
        }
        FForm->UpdateWindowTitle(guard);
    });
}

// ---------------------------------------------------------------------------
// Messages and notices

void TConnectionPresenter::IRCMOTD(TIRCThread *sender, const QList<QByteArray> &lines)
{
    if (FForm->Closing())
        return;
    TServerTabSheet *server = FForm->FindServerTab(sender);
    // The MOTD is shown only in the server tab; without one it is dropped.
    if (!server)
        return;
    for (const QByteArray &line : lines)
        FForm->AddLine(lkNotice, server, D(line));
}

void TConnectionPresenter::IRCPrivateMessage(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &,
                                             const QByteArray &nicknameTo, const QByteArray &message)
{
    if (FForm->Closing())
        return;
    TIRCTabSheet *tab = nullptr;
    const QString from = D(nicknameFrom);
    // A channel message that mentions the user goes through AddMentionLine and returns, so it is
    // not added a second time. The mention test uses the server's case mapping.
    if (IsChannel(nicknameTo)) {
        tab = FindChannelTab(sender, nicknameTo);
        if (tab && IsMention(sender, nicknameFrom, message, ServerFeaturesOf(sender).CaseMapping)) {
            FForm->AddMentionLine(lkMessage, tab, D(message), from, from);
            return;
        }
    } else {
        // A private message goes to the sender's query tab through AutoQueryTab.
        tab = AutoQueryTab(FForm, sender, from);
    }
    FForm->AddLine(lkMessage, tab, D(message), from);
}

void TConnectionPresenter::IRCNotice(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &,
                                     const QByteArray &nicknameTo, const QByteArray &notice)
{
    if (FForm->Closing())
        return;
    // DCC offers sent as notices are not shown.
    if (notice.left(8).compare("DCC CHAT", Qt::CaseInsensitive) == 0
        || notice.left(8).compare("DCC SEND", Qt::CaseInsensitive) == 0)
        return;
    const QString text = D(notice);
    // A notice with no sender, or one addressed to "AUTH", is treated as the server's own and goes
    // to the server tab.
    if (nicknameFrom.isEmpty() || nicknameTo == "AUTH") {
        // The server's own notices.
        FForm->AddLine(lkNotice, FForm->FindServerTab(sender), text);
        return;
    }
    const QString from = D(nicknameFrom);
    if (IsChannel(nicknameTo)) {
        FForm->AddLine(lkNotice, FindChannelTab(sender, nicknameTo), text, from);
        return;
    }
    // A sender with an open query tab gets the notice there, and no sound plays.
    if (TUserTabSheet *query = FForm->FindQueryTab(sender, from)) {
        FForm->AddLine(lkUserNotice, query, text, from);
        return;
    }
    // When no query tab exists, the setting picks the target: a new query tab, the current tab, or
    // every channel shared with the sender.
    switch (TMainConfig::Instance()->OnPrivateMessageAction()) {
    case TPrivateMessageAction::pmOpen:
        FForm->AddLine(lkUserNotice, AutoQueryTab(FForm, sender, from), text, from);
        break;
    case TPrivateMessageAction::pmCurrent:
        FForm->AddLine(lkUserNotice, CurrentTextTab(sender), text, from);
        break;
    case TPrivateMessageAction::pmChannels: {
        // Every channel of this connection that lists the sender.
        QList<QPointer<TChannelTabSheet>> shared;
        // Tabs are collected under each channel's user lock and written only after all locks are
        // released. The QPointers skip any tab destroyed before its line is added.
        for (TTabSheet *page : FForm->Tabs()) {
            auto *tab = dynamic_cast<TChannelTabSheet *>(page);
            if (!tab || tab->Destroying || tab->Connection != sender)
                continue;
            const TIRCChannelPtr channel = sender->FindChannel(tab->ChannelBytes());
            if (!channel)
                continue;
            TIRCChannel::TUsersLock users(*channel);
            if (users->Contains(nicknameFrom))
                shared.append(tab);
        }
        for (const QPointer<TChannelTabSheet> &tab : shared)
            if (tab)
                FForm->AddLine(lkUserNotice, tab.data(), text, from);
        break;
    }
    }
    // The sound plays for every private notice handled by the switch, including a pmChannels
    // notice that matched no channel.
    PlaySound(QStringLiteral("OnPrivateMessage"));
}

// ---------------------------------------------------------------------------
// Joins, parts, quits, kicks, nick changes

void TConnectionPresenter::IRCJoin(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host,
                                   const QByteArray &channel)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    if (!tab)
        tab = FForm->CreateChannelTab(sender, channel);
    if (!tab)
        return; // the connection is ending
    const QString name = D(channel);
    // The user's own join shows a hidden tab again and takes the server's spelling of the name. It
    // sets JustJoined so the topic sent on joining reads "Topic is".
    if (nickname == sender->GetNickname()) {
        // A tab kept hidden for this channel comes back.
        if (!tab->Shown)
            tab->SetShown(true);
        tab->JustJoined = true;
        tab->ChannelName = name;
        FForm->AddLine(lkNotice, tab, QStringLiteral("* Talking in ") + name);
        AddRecentChannel(name);
    } else {
        FForm->AddLine(lkNotice, tab, QStringLiteral("* User %1 (%2) joined %3").arg(D(nickname), D(host), name));
    }
    // Both kinds of join change the user list, so the list and the title are refreshed.
    RefreshUsers(tab);
}

void TConnectionPresenter::IRCNamesList(TIRCThread *sender, const QByteArray &channel, const QList<QByteArray> &)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    if (!tab)
        return;
    RefreshUsers(tab);
    // The reply to this query fills the modes, one letter at a time.
    if (tab->Modes.isEmpty())
        sender->SetMode(tab->ChannelBytes().isEmpty() ? channel : tab->ChannelBytes(), QByteArray());
    // Clearing JustJoined here means later topic changes are shown with the name of whoever set
    // them.
    tab->JustJoined = false;
}

void TConnectionPresenter::IRCPart(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                   const QByteArray &channel)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    if (!tab)
        return;
    // When the user leaves, the notice goes to the server tab and the tab is freed. The return
    // keeps anything else from touching the freed tab.
    if (nickname == sender->GetNickname()) {
        FForm->AddLine(lkNotice, FForm->FindServerTab(sender), QStringLiteral("* You have left ") + D(channel));
        FForm->FreeTab(tab);
        return;
    }
    FForm->AddLine(lkNotice, tab, QStringLiteral("* User %1 left %2").arg(D(nickname), D(channel)));
    RefreshUsers(tab);
}

void TConnectionPresenter::IRCKick(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                   const QByteArray &channel, const QByteArray &target, const QByteArray &reason)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    if (!tab)
        return;
    // Control codes are stripped from the reason, and an empty reason picks the shorter text.
    const QString why = StripControlChars(D(reason));
    const QString text = why.isEmpty()
        ? QStringLiteral("* User %1 was kicked by %2").arg(D(target), D(nickname))
        : QStringLiteral("* User %1 was kicked (%2) by %3").arg(D(target), why, D(nickname));
    FForm->AddLine(lkKick, tab, text);
    RefreshUsers(tab);
}

void TConnectionPresenter::IRCQuit(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                   const QByteArray &reason)
{
    if (FForm->Closing())
        return;
    QList<QByteArray> channels;
    // The channels are read from the connection's model, which still lists the quitting user at
    // this point. A user in no channel makes no line.
    sender->GetChannelsOfUser(nickname, &channels);
    if (channels.isEmpty())
        return;
    const QString why = StripControlChars(D(reason));
    const QString text = why.isEmpty() ? QStringLiteral("* User %1 quit").arg(D(nickname))
                                       : QStringLiteral("* User %1 quit (%2)").arg(D(nickname), why);
    for (const QByteArray &channel : channels) {
        TChannelTabSheet *tab = FindChannelTab(sender, channel);
        if (!tab)
            continue;
        FForm->AddLine(lkNotice, tab, text);
        RefreshUsers(tab);
        // Only the current tab's title shows a user count, so only that tab starts the deferred
        // update.
        if (tab == FForm->CurrentTab())
            DeferTitleUpdate(tab, nickname, QuitTitleRetries);
    }
}

void TConnectionPresenter::IRCNicknameChange(TIRCThread *sender, const QByteArray &oldNickname, const QByteArray &,
                                             const QByteArray &newNickname)
{
    if (FForm->Closing())
        return;
    QList<QByteArray> channels;
    // Channels are looked up by the new nickname, so only channels whose lists already hold the
    // renamed user get the line.
    sender->GetChannelsOfUser(newNickname, &channels);
    const QString text = QStringLiteral("* User %1 is now known as %2").arg(D(oldNickname), D(newNickname));
    for (const QByteArray &channel : channels) {
        TChannelTabSheet *tab = FindChannelTab(sender, channel);
        if (!tab)
            continue;
        FForm->AddLine(lkNotice, tab, text);
        // The renamed user's row is drawn again (and may move).
        RefreshUsers(tab);
    }
    // The title is refreshed after every rename, whether or not a shown channel matched.
    FForm->UpdateWindowTitle(FForm->CurrentTab());
}

// ---------------------------------------------------------------------------
// Channel state: topic, times, modes

void TConnectionPresenter::IRCTopic(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                    const QByteArray &channel, const QByteArray &topic)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    if (!tab)
        return;
    // The topic is stored even when the line is then shown in the JustJoined form.
    tab->Topic = D(topic);
    const QString text = tab->JustJoined ? QStringLiteral("Topic is '%1'").arg(tab->Topic)
                                         : QStringLiteral("%1 sets topic to '%2'").arg(D(nickname), tab->Topic);
    FForm->AddLine(lkNotice, tab, text);
    FForm->UpdateWindowTitle(tab);
}

void TConnectionPresenter::IRCTopicWhoTime(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host,
                                           const QByteArray &channel, uint32_t timeStamp)
{
    if (FForm->Closing())
        return;
    FForm->AddLine(lkNotice, FindChannelTab(sender, channel),
                   QStringLiteral("Set by %1 (%2) at %3").arg(D(nickname), D(host), ChannelTimeText(timeStamp)));
}

void TConnectionPresenter::IRCCreationTime(TIRCThread *sender, const QByteArray &channel, uint32_t timeStamp)
{
    if (FForm->Closing())
        return;
    FForm->AddLine(lkNotice, FindChannelTab(sender, channel),
                   QStringLiteral("Channel created at ") + ChannelTimeText(timeStamp));
}

void TConnectionPresenter::IRCChannelMode(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                          const QByteArray &channel, const QByteArray &mode,
                                          const QByteArray &modeParam)
{
    if (FForm->Closing())
        return;
    TChannelTabSheet *tab = FindChannelTab(sender, channel);
    // A mode shorter than two bytes carries no letter and is ignored.
    if (!tab || mode.size() < 2)
        return;
    const QString change = D(mode);
    const QString parameter = D(modeParam);
    const QString line = QStringLiteral("* %1 sets mode %2 %3").arg(D(nickname), change, parameter);
    // Letters outside the template leave Modes alone. Only the line is shown, and the user list is
    // repainted so status marks redraw.
    if (TemplateIndex(change.at(1)) < 0) {
        // A user's status, a ban and the like: the channel's letters stay.
        FForm->AddLine(lkNotice, tab, line);
        tab->UserList->viewport()->update();
        return;
    }
    const TChannelModeState next = ApplyChannelModeChange({tab->Modes, tab->Limit, tab->Key}, change, parameter,
                                                          TMainConfig::Instance()->ShowKeyInTitle());
    // Limit and Key are stored every time. The line and the button caption change only when the
    // Modes text changes, so repeating "+n" on a channel that has n shows nothing.
    tab->Limit = next.Limit;
    tab->Key = next.Key;
    if (next.Modes != tab->Modes) {
        FForm->AddLine(lkNotice, tab, line);
        tab->Modes = next.Modes;
        // Example: a tab captioned "#chan" whose Modes become "nt" gets the button caption "#chan
        // [nt]".
        tab->SetButtonCaption(tab->Caption() + QStringLiteral(" [") + next.Modes + QLatin1Char(']'));
    }
    FForm->UpdateWindowTitle(tab);
}

// ---------------------------------------------------------------------------
// Invitations, away, replies, errors, lookups

void TConnectionPresenter::IRCInvite(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &host,
                                     const QByteArray &, const QByteArray &channel)
{
    if (FForm->Closing())
        return;
    const QString from = D(nicknameFrom);
    const QString name = D(channel);
    const QString text = QStringLiteral("User %1 (%2) invites you to %3, press Ctrl+J to join").arg(from, D(host), name);
    TIRCTabSheet *tab = nullptr;
    // The setting decides whether the invitation shows in the current tab or in a query tab for
    // the inviter.
    if (TMainConfig::Instance()->ShowInvitesInCurrent()) {
        tab = CurrentTextTab(sender);
    } else {
        tab = AutoQueryTab(FForm, sender, from);
    }
    FForm->AddLine(lkAction, tab, QStringLiteral("* ") + text);
    // The invitation is recorded so that Ctrl+J can join it later.
    RecordInvitation(sender, nicknameFrom, channel);
    FForm->AddStatusMessage(QStringLiteral(" ") + text);
}

void TConnectionPresenter::IRCAway(TIRCThread *sender, const QByteArray &nickname, const QByteArray &,
                                   const QByteArray &awayMessage, bool userAway)
{
    // Away lines go only to the current text tab, so nothing is shown when no tab is current.
    if (FForm->Closing() || !FForm->CurrentTab())
        return;
    QString text;
    // The user's own away reply shows as away or back, depending on userAway.
    if (nickname == sender->GetNickname())
        text = userAway ? QStringLiteral("* You are now away") : QStringLiteral("* You are now back");
    else
        text = QStringLiteral("* %1 is away (%2)").arg(D(nickname), StripControlChars(D(awayMessage)));
    FForm->AddLine(lkNotice, CurrentTextTab(sender), text);
}

void TConnectionPresenter::IRCReplyLines(TIRCThread *sender, const QList<QByteArray> &lines)
{
    if (FForm->Closing())
        return;
    for (const QByteArray &line : lines)
        AddToServerAndCurrent(sender, lkNotice, D(line));
}

void TConnectionPresenter::IRCServerError(TIRCThread *sender, int errorCode, const QByteArray &errorMessage)
{
    if (FForm->Closing())
        return;
    // The line goes to the server tab and to the current tab as a warning.
    AddToServerAndCurrent(sender, lkWarning, QStringLiteral("Error %1: %2").arg(errorCode).arg(D(errorMessage)));
}

void TConnectionPresenter::IRCLoggedIn(TIRCThread *sender, const QByteArray &account)
{
    if (FForm->Closing())
        return;
    FForm->AddLine(lkNotice, FForm->FindServerTab(sender), QStringLiteral("Logged in as %1").arg(D(account)));
}

void TConnectionPresenter::IRCLoginFailed(TIRCThread *sender, int code, const QByteArray &message)
{
    if (FForm->Closing())
        return;
    const QString text = StripControlChars(D(message));
    TLineKind kind = lkError;
    QString line;
    // TCapNote::NoSasl and NoAnswer are the connection's own codes; as case labels they cannot
    // equal 907 or 908. Codes 907 and 908 show the server's text as a notice; any other code is an
    // error line that shows the text and the code.
    switch (code) {
    case TCapNote::NoSasl:
        kind = lkWarning;
        line = QStringLiteral("The server offers no SASL PLAIN login: registering without logging in");
        break;
    case TCapNote::NoAnswer:
        line = QStringLiteral("Login failed: the server did not answer; registering without logging in");
        break;
    case 907: // already logged in
    case 908: // the mechanisms the server takes
        kind = lkNotice;
        line = text;
        break;
    default:
        line = QStringLiteral("Login failed: %1 (%2); registering without logging in").arg(text).arg(code);
        break;
    }
    FForm->AddLine(kind, FForm->FindServerTab(sender), line);
}

void TConnectionPresenter::IRCLookupDone(TIRCThread *sender, const QByteArray &name, const QByteArray &result)
{
    if (FForm->Closing())
        return;
    AddToServerAndCurrent(sender, lkNotice, QStringLiteral("%1 resolved to %2").arg(D(name), D(result)));
}

void TConnectionPresenter::IRCLookupFailed(TIRCThread *sender, const QByteArray &name, const QByteArray &errorMessage)
{
    if (FForm->Closing())
        return;
    QString error = D(errorMessage);
    // Each CR LF in the error is replaced by " - ", so the message stays on one line.
    error.replace(QLatin1String("\r\n"), QLatin1String(" - "));
    AddToServerAndCurrent(sender, lkWarning, QStringLiteral("Unable to resolve %1: %2").arg(D(name), error));
}

// ---------------------------------------------------------------------------
// Raw traffic

void TConnectionPresenter::IRCRaw(TIRCThread *sender, bool incoming, TIRCUser *user, const QByteArray &line)
{
    if (FForm->Closing())
        return;
    // Incoming lines update the server features before the debug line is added. These features
    // include the case mapping used by the mention check.
    if (incoming)
        NoteServerFeatures(sender, line);
    // A line with no user is logged with an empty nickname.
    FForm->AddDebugLine(incoming, user ? user->Nickname() : QByteArray(), line);
}

// ---------------------------------------------------------------------------
// Recent channels and sounds

void TConnectionPresenter::AddRecentChannel(const QString &channel)
{
    // The list in the settings and the menu built from it.
    if (FActions) {
        // FActions updates both the settings and the menu; without it only the settings list
        // changes.
        FActions->AddRecentChannel(channel);
        return;
    }
    ::AddRecentChannel(TMainConfig::Instance(), channel);
}

void TConnectionPresenter::RecordInvitation(TIRCThread *connection, const QByteArray &nickname,
                                            const QByteArray &channel)
{
    // Without FActions the invitation is not recorded, so Ctrl+J has nothing to join.
    if (FActions)
        FActions->AddInvitation(TInviteInfo{nickname, channel, FForm->Connections().Ref(connection)});
}

void TConnectionPresenter::PlaySound(const QString &event)
{
    // The member hook, when set, takes the place of the global player.
    if (PlayEventSound) {
        PlayEventSound(event);
        return;
    }
    ::PlayEventSound(event);
}
