// Attaching the actions to the main window, the user and channel menus, the
// invitations and the channel properties flow.
#include "MainFormActions.h"

#include "ChannelPropertiesUnit.h"
#include "ChatFormat.h"
#include "ConfigUnit.h"
#include "EventChain.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "UtilsUnit.h"

#include <QAction>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>

namespace {

// Dynamic property set on a tab once HookTab has connected its popup signals; later calls for the
// same tab return early, so the signals are never connected twice.
const char *const HookedProperty = "orvaneActionsHooked";

// All text sent to the server goes out as UTF-8 through this helper.
QByteArray Bytes(const QString &text)
{
    return text.toUtf8();
}

} // namespace

// ---------------------------------------------------------------------------
// Attaching

TMainFormActions::TMainFormActions(TMainForm *form)
    : QObject(form)
    , FForm(form)
{
    setObjectName(QStringLiteral("MainFormActions"));
    // The channel properties dialog is created once here, as a child of the form, and reused for
    // every channel.
    FChannelProperties = new TChannelPropertiesForm(form);
    FChannelProperties->setObjectName(QStringLiteral("ChannelPropertiesForm"));
    // When a connection leaves the list, its CTCP answer limiter is dropped by connection number,
    // so FLimiters holds no entry for a removed connection.
    connect(&form->Connections(), &TConnectionList::ConnectionRemoved, this,
            [this](TIRCThread *, quint64 id) { FLimiters.remove(id); });
    ConnectMenus();
    RebuildRecentMenu();
    RebuildFavouritesMenu();
}

void TMainFormActions::AttachHandlers(TIRCThread *connection)
{
    if (!connection)
        return;
    // The lambdas live on in the connection's handlers; the QPointer turns null once this object
    // is destroyed, and each lambda then does nothing.
    QPointer<TMainFormActions> guard(this);
    Chain(connection->OnCTCPQuery,
          [guard](TIRCThread *c, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                  const QByteArray &channel, const QByteArray &command, const QByteArray &params) {
              if (guard)
                  guard->OnCTCPQuery(c, from, host, to, channel, command, params);
          });
    Chain(connection->OnCTCPReply,
          [guard](TIRCThread *c, const QByteArray &from, const QByteArray &host, const QByteArray &to,
                  const QByteArray &channel, const QByteArray &command, const QByteArray &params) {
              if (guard)
                  guard->OnCTCPReply(c, from, host, to, channel, command, params);
          });
    Chain(connection->OnBanList, [guard](TIRCThread *c, const QByteArray &channel, const QList<QByteArray> &lines) {
        if (guard)
            guard->OnBanList(c, channel, lines);
    });
}

void TMainFormActions::ConnectMenus()
{
    TMainForm *f = FForm;
    // Connects one menu action's triggered signal to a parameterless member handler.
    auto on = [this](QAction *action, void (TMainFormActions::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(f->WhoIsItem, &TMainFormActions::WhoIsItemClick);
    on(f->OpUserPopupItem, &TMainFormActions::OpUserPopupItemClick);
    on(f->DeOpUserPopupItem, &TMainFormActions::DeOpUserPopupItemClick);
    on(f->VoicePopupItem, &TMainFormActions::VoicePopupItemClick);
    on(f->DeVoicePopupItem, &TMainFormActions::DeVoicePopupItemClick);
    on(f->BanPopupItem, &TMainFormActions::BanPopupItemClick);
    on(f->KickPopupItem, &TMainFormActions::KickPopupItemClick);
    on(f->KickBanPopupItem, &TMainFormActions::KickBanPopupItemClick);
    on(f->CTCPVersionPopupItem, &TMainFormActions::CTCPVersionPopupItemClick);
    on(f->CTCPPingPopupItem, &TMainFormActions::CTCPPingPopupItemClick);
    on(f->CTCPTimePopupItem, &TMainFormActions::CTCPTimePopupItemClick);
    on(f->CTCPFingerPopupItem, &TMainFormActions::CTCPFingerPopupItemClick);
    on(f->ChanPropertiesPopup, &TMainFormActions::ChanPropertiesPopupClick);
    on(f->SetTopicPopup, &TMainFormActions::SetTopicPopupClick);
    connect(f->InviteQueryAction, &QAction::triggered, this, &TMainFormActions::InviteQueryActionExecute);
    connect(f->JoinLastInviteAction, &QAction::triggered, this, &TMainFormActions::JoinLastInviteActionExecute);
    connect(f->JoinAction, &QAction::triggered, this, &TMainFormActions::JoinChannelActionExecute);
    f->JoinAction->setToolTip(QStringLiteral("Join channel/favourites"));
    connect(f->InvitationsMenu, &QMenu::aboutToShow, this, &TMainFormActions::InvitationsSubmenuItemPopup);

    // The user menu learns where it was opened from the view or list that
    // asks for it; only the active tab's can be clicked.
    connect(f->UserPopupMenu, &QMenu::aboutToShow, this, [this] {
        UserPopupMenuPopup(FPopupComponent);
        FPopupComponent = nullptr;
    });
    // Tabs are hooked as they become current, and below every tab that exists now is hooked; the
    // hooked property makes the repeats harmless.
    connect(f->MainPageControl, &QTabWidget::currentChanged, this,
            [this](int index) { HookTab(FForm->MainPageControl->widget(index)); });
    for (TTabSheet *tab : f->Tabs())
        HookTab(tab);
}

void TMainFormActions::HookTab(QWidget *page)
{
    auto *tab = qobject_cast<TIRCTabSheet *>(page);
    if (!tab || tab->property(HookedProperty).toBool())
        return;
    tab->setProperty(HookedProperty, true);
    // Only records which view asked; the aboutToShow handler reads it.
    connect(tab->View, &TKlRichEdit::PopupMenuRequested, this, [this, view = tab->View](const QPoint &) {
        FPopupComponent = view;
    });
    if (auto *channel = qobject_cast<TChannelTabSheet *>(tab))
        connect(channel->UserList, &TKlStringTree::PopupMenuRequested, this,
                [this, list = channel->UserList](const QPoint &) { FPopupComponent = list; });
}

// Membership in the window's connection list. The connection pointers kept by tabs, the popup and
// invitations are checked with this before anything is sent on them.
bool TMainFormActions::IsLive(TIRCThread *connection) const
{
    return FForm->Connections().Contains(connection);
}

// ---------------------------------------------------------------------------
// Boxes

bool TMainFormActions::InputQuery(const QString &caption, const QString &prompt, QString &text)
{
    return FForm->Dialogs().Input(FForm, caption, prompt, text);
}

int TMainFormActions::ExecDialog(QDialog *dialog)
{
    return FForm->Dialogs().Exec(dialog);
}

bool TMainFormActions::Confirm(const QString &text)
{
    return FForm->Dialogs().Confirm(FForm, text);
}

void TMainFormActions::ShowInformation(const QString &text)
{
    FForm->Dialogs().Message(FForm, QString(), text, mbOK, mtInformation);
}

void TMainFormActions::FocusCurrentInput()
{
    // Returns keyboard focus to the input line of the current text tab, if it has one, after a box
    // or dialog.
    if (auto *tab = FForm->CurrentTextTab(); tab && tab->Input)
        tab->Input->setFocus();
}

// ---------------------------------------------------------------------------
// The user menu

void TMainFormActions::UserPopupMenuPopup(QObject *component)
{
    TMainForm *f = FForm;
    FPopupComponent = component;
    f->SelectedNicks.clear();
    QAction *control = f->ControlSubmenu->menuAction();
    QAction *close = f->CloseUserPopupItem;
    TIRCTabSheet *owner = nullptr;
    // Walks up the parent chain from the component to the tab sheet that contains it; a component
    // outside any tab leaves owner null.
    for (QObject *o = component; o; o = o->parent())
        if ((owner = qobject_cast<TIRCTabSheet *>(o)))
            break;
    auto *channel = qobject_cast<TChannelTabSheet *>(owner);
    auto *query = qobject_cast<TUserTabSheet *>(owner);
    const bool onView = owner && component == owner->View;
    const bool onUserList = channel && component == channel->UserList;
    // On a channel's chat view or user list, the operator controls show, Close hides and the nicks
    // come from the current selection. On a query view, the controls hide, Close shows and the one
    // nick is the query's caption. Anything else only shows Close and leaves SelectedNicks empty
    // and PopupConnection as it was.
    if ((onView && channel) || onUserList) {
        f->PopupConnection = channel->Connection;
        control->setVisible(true);
        close->setVisible(false);
        GetSelectedNicknames(&f->SelectedNicks);
    } else if (onView && query) {
        f->PopupConnection = query->Connection;
        control->setVisible(false);
        close->setVisible(true);
        f->SelectedNicks.append(query->Caption());
    } else {
        close->setVisible(true);
    }
}

void TMainFormActions::GetSelectedNicknames(QStringList *nicknames) const
{
    // A null list is a caller error and throws rather than returning silently.
    if (!nicknames)
        throw EAssertionFailed("GetSelectedNicknames: Nicknames must be created before use");
    auto *tab = (FForm->CurrentTab() ? FForm->CurrentTab()->AsChannelTab() : nullptr);
    // Nothing is appended when the current tab is not a channel tab.
    if (!tab)
        return;
    // The word under the pointer counts only when the menu opened on the
    // view: the view keeps its last word after the pointer has left it.
    const QString word = tab->View->HoverWord();
    // With a recorded source, the view counts only if it was that source; with none, it counts
    // only if the pointer is over it now. A non-empty hover word then wins over any list
    // selection: a menu opened on the view over "alice" gives just ["alice"].
    const bool fromView = FPopupComponent ? FPopupComponent == tab->View : tab->View->underMouse();
    if (fromView && !word.isEmpty()) {
        nicknames->append(word);
        return;
    }
    // Pending user list changes are applied before the selected rows are read in list order; a row
    // the provider cannot return is skipped.
    tab->UserList->FlushUsersChanged();
    for (int row : tab->UserList->SelectedRows()) {
        TKlUserRow user;
        if (tab->UserProvider().UserAt(row, user))
            nicknames->append(user.Nick);
    }
}

TChannelTabSheet *TMainFormActions::OperatorTarget(TIRCThread **connection) const
{
    TIRCThread *c = FForm->CurrentConnection();
    auto *tab = (FForm->CurrentTab() ? FForm->CurrentTab()->AsChannelTab() : nullptr);
    // Null unless the current tab is a channel tab and the current connection is live and
    // connected; *connection is written only when a tab is returned.
    if (!tab || !c || !IsLive(c) || !c->IsConnected())
        return nullptr;
    *connection = c;
    return tab;
}

void TMainFormActions::ForEachSelectedOnChannel(
    const std::function<void(TIRCThread *, const QByteArray &, const QByteArray &)> &request)
{
    // Iterates over a copy. The target is looked up again before each nick, so if the tab or
    // connection stops qualifying midway, the remaining nicks are dropped rather than sent
    // elsewhere.
    const QStringList nicks = FForm->SelectedNicks;
    for (const QString &nick : nicks) {
        TIRCThread *connection = nullptr;
        TChannelTabSheet *tab = OperatorTarget(&connection);
        if (!tab)
            return;
        request(connection, tab->ChannelBytes(), Bytes(nick));
    }
}

void TMainFormActions::ForEachSelectedOnPopup(const std::function<void(TIRCThread *, const QByteArray &)> &request)
{
    const QStringList nicks = FForm->SelectedNicks;
    for (const QString &nick : nicks) {
        // Unlike the channel actions, these go to the connection the menu was opened on, which
        // need not be the current tab's.
        TIRCThread *connection = FForm->PopupConnection;
        if (!IsLive(connection) || !connection->IsConnected())
            return;
        request(connection, Bytes(nick));
    }
}

void TMainFormActions::OpUserPopupItemClick()
{
    ForEachSelectedOnChannel([](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->OpUser(ch, n); });
}

void TMainFormActions::DeOpUserPopupItemClick()
{
    ForEachSelectedOnChannel([](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->DeopUser(ch, n); });
}

void TMainFormActions::VoicePopupItemClick()
{
    ForEachSelectedOnChannel([](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->VoiceUser(ch, n); });
}

void TMainFormActions::DeVoicePopupItemClick()
{
    ForEachSelectedOnChannel(
        [](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->DevoiceUser(ch, n); });
}

void TMainFormActions::BanPopupItemClick()
{
    // The mask is the bare nickname.
    ForEachSelectedOnChannel([](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->BanMask(ch, n); });
}

bool TMainFormActions::AskKickReason(QString &reason)
{
    // The box is prefilled with the last stored reason. Cancelling sends nothing, and an empty
    // reason is sent as an empty kick text.
    reason = TMainConfig::Instance()->LastKickReason();
    return InputQuery(QStringLiteral("Kick reason"), QStringLiteral("Enter a reason for the kick or leave blank"),
                      reason);
}

void TMainFormActions::KickPopupItemClick()
{
    QString reason;
    if (!AskKickReason(reason))
        return;
    const QByteArray text = Bytes(reason);
    ForEachSelectedOnChannel(
        [&text](TIRCThread *c, const QByteArray &ch, const QByteArray &n) { c->Kick(ch, n, text); });
}

void TMainFormActions::KickBanPopupItemClick()
{
    QString reason;
    if (!AskKickReason(reason))
        return;
    const QByteArray text = Bytes(reason);
    // For each nick, the ban goes out before the kick.
    ForEachSelectedOnChannel([&text](TIRCThread *c, const QByteArray &ch, const QByteArray &n) {
        c->BanMask(ch, n);
        c->Kick(ch, n, text);
    });
}

void TMainFormActions::WhoIsItemClick()
{
    ForEachSelectedOnPopup([](TIRCThread *c, const QByteArray &n) { c->Whois(n); });
}

void TMainFormActions::CTCPVersionPopupItemClick()
{
    ForEachSelectedOnPopup([](TIRCThread *c, const QByteArray &n) { c->CTCPQuery(n, "VERSION"); });
}

void TMainFormActions::CTCPPingPopupItemClick()
{
    ForEachSelectedOnPopup([](TIRCThread *c, const QByteArray &n) {
        // The query carries the local Unix time, which CTCPReplyText reads against the time the
        // reply arrives.
        c->CTCPQuery(n, "PING " + QByteArray::number(LocalUnixTime()));
    });
}

void TMainFormActions::CTCPTimePopupItemClick()
{
    ForEachSelectedOnPopup([](TIRCThread *c, const QByteArray &n) { c->CTCPQuery(n, "TIME"); });
}

void TMainFormActions::CTCPFingerPopupItemClick()
{
    ForEachSelectedOnPopup([](TIRCThread *c, const QByteArray &n) { c->CTCPQuery(n, "FINGER"); });
}

// ---------------------------------------------------------------------------
// The channel menu

void TMainFormActions::SetTopicPopupClick()
{
    // Held as a QPointer because the input box runs a modal loop during which the tab may close.
    // It is checked again before sending, and nothing is sent when the topic is unchanged or the
    // connection has gone.
    QPointer<TChannelTabSheet> tab = FForm->FindChannelTab(FForm->PopupConnection, FForm->PopupChannel);
    if (!tab)
        return;
    const QString channel = tab->Caption();
    QString topic = tab->Topic;
    const bool ok = InputQuery(QStringLiteral("New topic"), QStringLiteral("Enter a new topic for ") + channel, topic);
    // An empty topic asks the server for the topic; it does not clear it.
    if (ok && tab && topic != tab->Topic && IsLive(tab->Connection) && tab->Connection->IsConnected())
        tab->Connection->SetTopic(tab->ChannelBytes(), Bytes(topic));
    FocusCurrentInput();
}

void TMainFormActions::InviteQueryActionExecute()
{
    // Held as a QPointer for the same reason: the tab may close while the input box is open.
    QPointer<TChannelTabSheet> tab = (FForm->CurrentTab() ? FForm->CurrentTab()->AsChannelTab() : nullptr);
    if (!tab)
        return;
    QString nickname;
    if (!InputQuery(QStringLiteral("Invite a person"),
                    QStringLiteral("Enter nickname of person to invite to ") + tab->Caption(), nickname))
        return;
    // Sent as entered, even when empty.
    if (tab && IsLive(tab->Connection) && tab->Connection->IsConnected())
        tab->Connection->Invite(Bytes(nickname), tab->ChannelBytes());
}

void TMainFormActions::ChanPropertiesPopupClick()
{
    // 1.
    QPointer<TChannelTabSheet> tab = FForm->FindChannelTab(FForm->PopupConnection, FForm->PopupChannel);
    // Returns when the tab is gone or its connection has been removed. A live but disconnected
    // connection still opens the dialog, without the list requests.
    if (!tab || !IsLive(tab->Connection))
        return;
    TIRCThread *connection = tab->Connection;
    const QByteArray channelBytes = tab->ChannelBytes();
    const QString channel = tab->Caption();

    // 2. The ban list empties; the three lists are asked for. The ban list's
    // reply fills the dialog when it comes.
    TChannelPropertiesForm *dialog = FChannelProperties;
    // The previous channel's ban lines are cleared before the new list is asked for, so OnBanList
    // fills in only fresh lines.
    dialog->ClearBanLines();
    if (connection->IsConnected()) {
        connection->SetMode(channelBytes, "+b");
        connection->SetMode(channelBytes, "+e");
        connection->SetMode(channelBytes, "+I");
    }

    // 3. The connection (its requests go nowhere once it has ended), the
    // channel and the topic.
    QPointer<TMainFormActions> self(this);
    // Evaluated again for every request the dialog sends, so requests made after the connection
    // ended, or after this object was destroyed, are dropped.
    auto live = [self, connection]() -> TIRCThread * {
        return self && self->IsLive(connection) && connection->IsConnected() ? connection : nullptr;
    };
    TChannelRequests requests;
    requests.BanMask = [live](const QString &ch, const QString &mask) {
        if (TIRCThread *c = live())
            c->BanMask(Bytes(ch), Bytes(mask));
    };
    requests.UnbanMask = [live](const QString &ch, const QString &mask) {
        if (TIRCThread *c = live())
            c->UnbanMask(Bytes(ch), Bytes(mask));
    };
    requests.SetMode = [live](const QString &target, const QString &modes, const QString &parameters) {
        if (TIRCThread *c = live())
            c->SetMode(Bytes(target), Bytes(modes), Bytes(parameters));
    };
    dialog->SetConnection(requests);
    dialog->SetChannel(channel);

    // 4. The boxes from the channel's modes; limit and key only when set.
    TChannelProperties current;
    // current stays as it is here and is the baseline the dialog's result is compared with.
    current.Topic = tab->Topic;
    current.Modes = tab->Modes;
    current.Limit = QString::number(tab->Limit);
    current.Key = tab->Key;
    dialog->SetProperties(current);
    // The dialog always opens on its first page.
    dialog->ChanControlPageControl->setCurrentIndex(0);

    // 5.
    const int result = ExecDialog(dialog);
    // The modal loop may have destroyed this object, so no member may be touched after that.
    if (!self)
        return;
    if (result == QDialog::Accepted) {
        // 6. and 7.: the changes, in order; the topic against the one the
        // dialog was opened with.
        const QList<TChannelChange> changes = ChannelPropertiesChanges(current, dialog->Properties());
        // The connection is checked once before the changes are applied, and none are sent if it
        // is gone. Each change becomes either a topic change or one MODE line with its parameter.
        TIRCThread *c = live();
        for (const TChannelChange &change : changes) {
            if (!c)
                break;
            if (change.Kind == TChannelChange::ckTopic)
                c->SetTopic(channelBytes, Bytes(change.Text));
            else
                c->SetMode(channelBytes, Bytes(change.Text), Bytes(change.Parameter));
        }
    }
    // 8.
    FocusCurrentInput();
}

void TMainFormActions::OnBanList(TIRCThread *, const QByteArray &, const QList<QByteArray> &lines)
{
    // Whichever channel the list is for, open or not: the dialog shows the
    // latest list asked for.
    QStringList decoded;
    decoded.reserve(lines.size());
    // Lines are decoded for display before the dialog gets them.
    for (const QByteArray &line : lines)
        decoded.append(DecodeIrcText(line));
    FChannelProperties->FillBanLines(decoded);
}

// ---------------------------------------------------------------------------
// Invitations

void TMainFormActions::AddInvitation(const TInviteInfo &invite)
{
    FInvitations.push_back(std::make_unique<TInviteInfo>(invite));
    // Entries are held by unique_ptr, so FLastInvite and the menu lambdas keep valid addresses
    // while the vector grows or drops its front.
    FLastInvite = FInvitations.back().get();
    // Anyone may invite: only the newest are kept.
    if (FInvitations.size() > MaxInvitations)
        FInvitations.erase(FInvitations.begin(), FInvitations.end() - MaxInvitations);
}

void TMainFormActions::JoinInvitation(const TInviteInfo *invite)
{
    // An item of a menu shown before may stand for an invitation dropped since.
    if (std::none_of(FInvitations.begin(), FInvitations.end(), [invite](const auto &e) { return e.get() == invite; }))
        return;
    // The connection may have ended since the invitation came.
    if (invite && IsLive(invite->Connection) && invite->Connection->IsConnected())
        invite->Connection->Join(invite->Channel);
}

void TMainFormActions::JoinLastInviteActionExecute()
{
    // Joins the newest invitation when there is one. Otherwise the warning goes to the current
    // text tab or, if there is none, to the status messages.
    if (FLastInvite) {
        JoinInvitation(FLastInvite);
        return;
    }
    const QString text = QStringLiteral("There is no last invite to join");
    if (auto *tab = FForm->CurrentTextTab())
        FForm->AddLine(lkWarning, tab, text);
    else
        FForm->AddStatusMessage(text);
}

void TMainFormActions::InvitationsSubmenuItemPopup()
{
    QMenu *menu = FForm->InvitationsMenu;
    // Rebuilt each time the menu opens, so it lists exactly the entries held now.
    menu->clear();
    if (FInvitations.empty()) {
        // The placeholder item has no handler.
        menu->addAction(QStringLiteral("There are no invitations"));
        return;
    }
    for (const std::unique_ptr<TInviteInfo> &entry : FInvitations) {
        QString caption = QStringLiteral("Invited to ") + DecodeIrcText(entry->Channel) + QStringLiteral(" by ")
                          + DecodeIrcText(entry->Nickname);
        // "&" is shown, not taken as a mnemonic.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // A channel "#r&d" goes in as "#r&&d", which the menu draws as "#r&d".
        QAction *action = menu->addAction(caption);
        // JoinInvitation checks the entry is still held.
        const TInviteInfo *invite = entry.get();
        // Captures the raw pointer only; the entry may be gone by the time the item is clicked.
        connect(action, &QAction::triggered, this, [this, invite] { JoinInvitation(invite); });
    }
}
