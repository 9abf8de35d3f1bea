// The window's side of the ordinary chat events of a connection: for each
// event, the tab it belongs to (found, or created when the event asks for it),
// the line shown there, and what changes with it (topic, channel modes, user
// list, window title, invitations). Also the raw traffic lines of the debug
// tab.
//
// All handlers run on the window thread, one event at a time, in the order the
// connection delivers them; received texts are bytes and are decoded (UTF-8
// when valid, else Latin-1) before they are shown.
//
// The connection's lifecycle events (connected, welcome, USERHOST reply,
// nickname and join errors, server information, ERROR), the CTCP and DCC
// events, the ban list and the channel list are handled elsewhere and are not
// assigned here. Invitations and recent channels are recorded with the
// window's actions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TChannelTabSheet;
class TIRCTabSheet;
class TIRCThread;
class TIRCUser;
class TMainForm;
class TMainFormActions;

// ChannelModeTemplate: the mode letters a channel's title and window button
// show, in that order.
#include "ChannelPropertiesUnit.h"

// A channel's mode state as its tab keeps it: the letters (template order,
// no sign), then " <limit>" when "l" is set, then " <key>" when "k" is set and
// keys are shown; the limit (-1 when none) and the key.
struct TChannelModeState
{
    QString Modes;
    int Limit = -1;
    QString Key;
};

// Applies one change, a sign and a letter of the template ("+l", "-k"), with
// its parameter, to a state: the letters are rebuilt in template order, the
// limit and the key follow "l" and "k". Letters outside the template (user
// status, bans) leave the state as it is. Returns the new state.
TChannelModeState ApplyChannelModeChange(const TChannelModeState &state, QStringView change,
                                         const QString &parameter, bool showKey);

// A channel time (seconds since 1970) as date and time, without any time-zone
// adjustment, in the locale's short date and long time formats.
QString ChannelTimeText(uint32_t timeStamp);

class TConnectionPresenter : public QObject
{
    Q_OBJECT

public:
    // Invitations and recent channels go to actions (none: not recorded).
    TConnectionPresenter(TMainForm *form, TMainFormActions *actions);
    ~TConnectionPresenter() override;

    TMainForm *Form() const { return FForm; }

    // Assigns every handler of this class to the connection's events. A
    // handler already assigned to one of these events is kept and runs after
    // ours.
    void Attach(TIRCThread *connection);

    // ---- tabs the handlers use
    // The active tab when it is a text tab, else the connection's server tab.
    TIRCTabSheet *CurrentTextTab(TIRCThread *connection) const;
    TChannelTabSheet *FindChannelTab(TIRCThread *connection, const QByteArray &channel) const;

    // ---- handlers (window thread)
    void IRCMOTD(TIRCThread *sender, const QList<QByteArray> &lines);
    void IRCPrivateMessage(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &host,
                           const QByteArray &nicknameTo, const QByteArray &message);
    void IRCNotice(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &host,
                   const QByteArray &nicknameTo, const QByteArray &notice);
    void IRCJoin(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel);
    void IRCNamesList(TIRCThread *sender, const QByteArray &channel, const QList<QByteArray> &names);
    void IRCPart(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel);
    void IRCKick(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel,
                 const QByteArray &target, const QByteArray &reason);
    void IRCQuit(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host, const QByteArray &reason);
    void IRCNicknameChange(TIRCThread *sender, const QByteArray &oldNickname, const QByteArray &host,
                           const QByteArray &newNickname);
    void IRCChannelMode(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host,
                        const QByteArray &channel, const QByteArray &mode, const QByteArray &modeParam);
    void IRCTopic(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host, const QByteArray &channel,
                  const QByteArray &topic);
    void IRCTopicWhoTime(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host,
                         const QByteArray &channel, uint32_t timeStamp);
    void IRCCreationTime(TIRCThread *sender, const QByteArray &channel, uint32_t timeStamp);
    void IRCInvite(TIRCThread *sender, const QByteArray &nicknameFrom, const QByteArray &host,
                   const QByteArray &nicknameTo, const QByteArray &channel);
    void IRCAway(TIRCThread *sender, const QByteArray &nickname, const QByteArray &host,
                 const QByteArray &awayMessage, bool userAway);
    // WHO, WHOIS and WHOWAS replies.
    void IRCReplyLines(TIRCThread *sender, const QList<QByteArray> &lines);
    void IRCServerError(TIRCThread *sender, int errorCode, const QByteArray &errorMessage);
    // The SASL login: one line in the server tab.
    void IRCLoggedIn(TIRCThread *sender, const QByteArray &account);
    void IRCLoginFailed(TIRCThread *sender, int code, const QByteArray &message);
    void IRCLookupDone(TIRCThread *sender, const QByteArray &name, const QByteArray &result);
    void IRCLookupFailed(TIRCThread *sender, const QByteArray &name, const QByteArray &errorMessage);
    void IRCRaw(TIRCThread *sender, bool incoming, TIRCUser *user, const QByteArray &line);

    // Plays the sound of an event ("OnPrivateMessage"). Unassigned, the sound
    // file the settings give for the event is played.
    std::function<void(const QString &event)> PlayEventSound;

private:
    void AddRecentChannel(const QString &channel);
    void RecordInvitation(TIRCThread *connection, const QByteArray &nickname, const QByteArray &channel);
    void PlaySound(const QString &event);
    // Shows the line in the server tab and in the current text tab when that
    // is another tab.
    void AddToServerAndCurrent(TIRCThread *connection, int kind, const QString &text);
    // The user list refresh: the list takes the channel's user count and the
    // title follows.
    void RefreshUsers(TChannelTabSheet *tab);
    void DeferTitleUpdate(TChannelTabSheet *tab, const QByteArray &quitting, int retries);

    TMainForm *FForm;
    TMainFormActions *FActions;
    bool FTitlePending = false;
};
