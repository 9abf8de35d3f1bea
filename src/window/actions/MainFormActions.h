// What the user does to other users and to channels from the main window's
// menus, and what the window does with CTCP traffic:
//   - the user menu (WHOIS, operator and voice changes, ban, kick, kick and
//     ban, CTCP queries), the channel menu (channel properties, new topic,
//     invite) and the invitations (Ctrl+J and the invitation list);
//   - automatic CTCP answers (VERSION, PING), ACTION display, CTCP replies;
//   - the join dialog and the recent and favourite channel menus.
//
// One TMainFormActions belongs to a main window (a child object of it); the
// window attaches it when it is created. Everything here runs on the window
// thread.
//
// The implementation is split by concern:
//   MainFormActions.cpp  attaching, the user and channel menus, invitations,
//                        the channel properties flow
//   MainFormCTCP.cpp     CTCP queries and replies from others
//   MainFormJoin.cpp     the join dialog, recent and favourite channels
#pragma once

#include "ConnectionListUnit.h"
#include "JoinChannelFormUnit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;
class TChannelPropertiesForm;
class TChannelTabSheet;
class TIRCTabSheet;
class TIRCThread;
class TMainForm;

// One received invitation.
struct TInviteInfo
{
    QByteArray Nickname;              // who invited
    QByteArray Channel;               // to which channel
    TConnectionRef Connection;        // on which connection (empty once it has ended)
};

// ---------------------------------------------------------------------------
// CTCP helpers

// The parameters of a PING query as they are echoed in the answer: without
// 0x01, CR, LF and NUL, and at most CTCPPingEchoMax bytes of them, so that an
// answer can neither end its CTCP frame or its line early nor grow without
// bound.
inline constexpr int CTCPPingEchoMax = 100;
QByteArray CTCPPingEcho(const QByteArray &params);

// The answer to a VERSION query: "VERSION Orvane IRC " followed by the first
// three characters of the version text.
QByteArray CTCPVersionAnswer(const QString &versionText);

// The line shown for a CTCP reply received at local time now (seconds as
// LocalUnixTime gives them). A PING reply whose number is not an integer, or
// lies in the future (it cannot be the echo of our own query), is malformed.
QString CTCPReplyText(const QString &command, const QString &nickname, const QByteArray &params, qint64 now);

// Automatic CTCP answers of one connection: at most Limit answers within
// any WindowMs milliseconds; a query beyond that is shown but not answered.
class TCTCPAnswerLimiter
{
public:
    int Limit = 5;
    qint64 WindowMs = 30000;
    // True (and the answer is counted) when an answer may be sent at time nowMs.
    bool Allow(qint64 nowMs);

private:
    std::deque<qint64> FSent;
};

// ---------------------------------------------------------------------------

class TMainFormActions : public QObject
{
    Q_OBJECT

public:
    // The actions of a main window: its user, channel, invitation and join
    // menus are wired to them.
    explicit TMainFormActions(TMainForm *form);

    // Assigns the connection's CTCP query and reply handlers and its ban
    // list handler; a handler assigned before runs after ours. Called for
    // every connection the window starts, before it is started.
    void AttachHandlers(TIRCThread *connection);

    TMainForm *Form() const { return FForm; }

    // ---- the user menu
    // Fills SelectedNicks and shows or hides "C&ontrol" and "Close" for the
    // component the menu opened on (a chat view, a user list, other).
    void UserPopupMenuPopup(QObject *component);
    // The nicknames the user menu acts on when CurrentTab is a channel tab:
    // the word under the pointer of its chat view when the menu opened there,
    // else the selected rows of its user list in list order. Throws
    // EAssertionFailed when nicknames is null.
    void GetSelectedNicknames(QStringList *nicknames) const;
    void OpUserPopupItemClick();
    void DeOpUserPopupItemClick();
    void VoicePopupItemClick();
    void DeVoicePopupItemClick();
    void BanPopupItemClick();
    void KickPopupItemClick();
    void KickBanPopupItemClick();
    void WhoIsItemClick();
    void CTCPVersionPopupItemClick();
    void CTCPPingPopupItemClick();
    void CTCPTimePopupItemClick();
    void CTCPFingerPopupItemClick();

    // ---- the channel menu
    void ChanPropertiesPopupClick();
    void SetTopicPopupClick();
    void InviteQueryActionExecute();

    // ---- invitations
    // Records an invitation: it becomes the last one and is appended to the
    // list, which keeps the newest MaxInvitations.
    static constexpr size_t MaxInvitations = 50;
    void AddInvitation(const TInviteInfo &invite);
    const TInviteInfo *LastInvite() const { return FLastInvite; }
    const std::vector<std::unique_ptr<TInviteInfo>> &Invitations() const { return FInvitations; }
    void JoinLastInviteActionExecute();
    // Rebuilds the invitation list's drop-down.
    void InvitationsSubmenuItemPopup();

    // ---- connection events (assigned by AttachActionHandlers)
    void OnCTCPQuery(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &host,
                     const QByteArray &nicknameTo, const QByteArray &channel, const QByteArray &command,
                     const QByteArray &params);
    void OnCTCPReply(TIRCThread *connection, const QByteArray &nicknameFrom, const QByteArray &host,
                     const QByteArray &nicknameTo, const QByteArray &channel, const QByteArray &command,
                     const QByteArray &params);
    void OnBanList(TIRCThread *connection, const QByteArray &channel, const QList<QByteArray> &lines);
    // A DCC offer; handed to DCCOfferHandler when assigned, else nothing happens.
    void HandleDCCOffer(TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                        const QByteArray &params);
    std::function<void(TIRCThread *connection, const QByteArray &nickname, const QByteArray &host,
                       const QByteArray &params)>
        DCCOfferHandler;
    // The answer limit of each connection (its window can be shortened by tests).
    TCTCPAnswerLimiter &AnswerLimiter(TIRCThread *connection);
    // The version text whose first three characters the VERSION answer
    // carries (four numbers, from the application's version).
    QString VersionText() const;

    // ---- join dialog, recent and favourite channels
    void JoinChannelActionExecute();
    // Adds to the lists in the settings and rebuilds the menus.
    void AddRecentChannel(const QString &name);
    void AddFavouriteChannel(const QString &name);
    void RebuildRecentMenu();
    void RebuildFavouritesMenu();
    // The join dialog while it is open.
    TJoinChannelForm *JoinChannelForm() const { return FJoinForm; }

    // The channel properties dialog: one for the whole run.
    TChannelPropertiesForm *ChannelPropertiesForm() const { return FChannelProperties; }

    // Whether a connection is one of the window's running connections.
    bool IsLive(TIRCThread *connection) const;

private:
    void ConnectMenus();
    void HookTab(QWidget *page);
    // Runs an input box; false when cancelled.
    bool InputQuery(const QString &caption, const QString &prompt, QString &text);
    int ExecDialog(QDialog *dialog);
    // Asks Yes or No; true for Yes.
    bool Confirm(const QString &text);
    void ShowInformation(const QString &text);
    void FocusCurrentInput();

    // The channel tab the operator actions act on with its connection when
    // connected; null otherwise.
    TChannelTabSheet *OperatorTarget(TIRCThread **connection) const;
    void ForEachSelectedOnChannel(const std::function<void(TIRCThread *, const QByteArray &channel,
                                                           const QByteArray &nick)> &request);
    void ForEachSelectedOnPopup(const std::function<void(TIRCThread *, const QByteArray &nick)> &request);
    bool AskKickReason(QString &reason);
    void JoinInvitation(const TInviteInfo *invite);
    TIRCTabSheet *ReplyTab(TIRCThread *connection) const;

    TMainForm *FForm;
    TChannelPropertiesForm *FChannelProperties = nullptr;
    QPointer<TJoinChannelForm> FJoinForm;
    QPointer<QObject> FPopupComponent; // where the user menu was last asked for
    std::vector<std::unique_ptr<TInviteInfo>> FInvitations;
    TInviteInfo *FLastInvite = nullptr;
    QHash<quint64, TCTCPAnswerLimiter> FLimiters; // by connection number
};
