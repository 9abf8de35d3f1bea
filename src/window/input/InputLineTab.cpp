/*
 * Connects a text tab's input line to its tab, its connection and the main window. AttachInputLine
 * gives the input its callbacks. When the user sends, the input asks InputSendContext for a
 * snapshot of the tab, plans the lines and hands each planned action back to PerformSendAction,
 * which carries it out on the connection, the view, the ignore list or other tabs. RunTypedCommand
 * and OpenQueryTab use the same path of context, plan and action outside typing. The two global
 * function objects are the link to DCC chat, and each is tested before it is called.
 */
#include "InputLineTab.h"

#include "ChatFormat.h"
#include "IRCThreadUnit.h"
#include "InputRichEditUnit.h"
#include "MainFormUnit.h"
#include "TabSheets.h"
#include "MainFormReports.h"
#include "IgnoreCommands.h"
#include "ServerFeatures.h"
#include "IgnoreListUnit.h"

#include <QAction>
#include <QTimer>

#include <QPointer>

// Empty until assigned; every call site in this file tests them first.
std::function<bool(TDCCChatTabSheet *tab)> InputLineChatConnected;
std::function<void(TDCCChatTabSheet *tab, const QByteArray &line)> InputLineChatSend;

bool InputSendContext(TIRCTabSheet *tab, TSendContext &context)
{
    // A tab that is being destroyed or has no connection gives no context, and the caller then
    // sends nothing.
    if (!tab || !tab->Connection || tab->Destroying)
        return false;
    // Reset first, so fields from an earlier use of the same context do not carry over.
    context = TSendContext();
    context.Name = tab->Caption();
    context.Connected = tab->Connected;
    context.OwnNick = DecodeIrcText(tab->Connection->GetNickname());
    // Taken from the server's announced features; StatusModeLines treats any value below one as
    // one.
    context.ModesPerLine = ServerFeaturesOf(tab->Connection).Modes;
    if (auto *channel = qobject_cast<TChannelTabSheet *>(tab)) {
        context.Kind = TInputTabKind::Channel;
        context.NameBytes = channel->ChannelBytes();
    } else if (qobject_cast<TUserTabSheet *>(tab)) {
        context.Kind = TInputTabKind::Query;
    } else if (qobject_cast<TServerTabSheet *>(tab)) {
        context.Kind = TInputTabKind::Server;
    } else if (auto *chat = qobject_cast<TDCCChatTabSheet *>(tab)) {
        context.Kind = TInputTabKind::DCCChat;
        // A DCC chat tab is named by the peer's nick rather than by its caption.
        context.Name = chat->Nick;
        // False while the chat window has not assigned the callback.
        context.ChatConnected = InputLineChatConnected && InputLineChatConnected(chat);
    }
    return true;
}

void PerformSendAction(TIRCTabSheet *tab, const TSendAction &action)
{
    // Actions that talk to the server are skipped without a message when the tab has no
    // connection. ClearView, Echo, the ignore actions and the channel list still run.
    if (!tab || tab->Destroying)
        return;
    TIRCThread *connection = tab->Connection;
    switch (action.Kind) {
    case TSendActionKind::ClearView:
        if (tab->View)
            tab->View->Clear();
        break;
    case TSendActionKind::ExecuteCommand:
        if (connection)
            connection->ExecuteCommand(action.Data);
        break;
    case TSendActionKind::Say:
        if (connection)
            connection->Say(action.Target, action.Data);
        break;
    case TSendActionKind::SendRaw:
        if (connection)
            connection->SendRaw(action.Data);
        break;
    case TSendActionKind::ChatSend:
        if (auto *chat = qobject_cast<TDCCChatTabSheet *>(tab); chat && InputLineChatSend)
            InputLineChatSend(chat, action.Data);
        break;
    case TSendActionKind::Echo:
        tab->Form()->AddLine(action.EchoKind, tab, action.EchoText, action.EchoNick);
        break;
    case TSendActionKind::OpenQuery:
        OpenQueryTab(tab, action.Target, action.Data);
        break;
    case TSendActionKind::OpenChannelList: {
        // After the key that sent the command has been handled: the browser
        // is modal.
        QPointer<TMainForm> form(tab->Form());
        // The zero timer runs after the current key handling. The form is held through a QPointer
        // and checked inside the lambda, because it may have closed before the timer fires.
        QTimer::singleShot(0, form, [form] {
            if (form && !form->Closing() && form->FindChannelsAction)
                form->FindChannelsAction->trigger();
        });
        break;
    }
    case TSendActionKind::Ignore: {
        TIgnoreList &list = tab->Form()->Connections().IgnoreList();
        // A bare /ignore lists the masks. Otherwise one mask is added, and the single line that
        // reports the outcome is shown.
        const QStringList lines = action.Data.isEmpty()
            ? IgnoreListLines(list)
            : QStringList{IgnoreMask(list, QString::fromUtf8(action.Data))};
        for (const QString &line : lines)
            tab->Form()->AddLine(lkNotice, tab, line);
        break;
    }
    case TSendActionKind::Unignore:
        tab->Form()->AddLine(lkNotice, tab,
                             UnignoreMask(tab->Form()->Connections().IgnoreList(), QString::fromUtf8(action.Data)));
        break;
    }
}

void RunTypedCommand(TIRCTabSheet *tab, const QString &command)
{
    TSendContext context;
    if (!InputSendContext(tab, context))
        return;
    // A command from the on-connect list may lack its slash: "join #a" becomes "/join #a".
    const QString line = command.startsWith(QLatin1Char('/')) ? command : QLatin1Char('/') + command;
    // Planned exactly like a typed line, so window commands such as /op resolve against this tab.
    for (const TSendAction &action : PlanSending({line}, context).Actions)
        PerformSendAction(tab, action);
}

void OpenQueryTab(TIRCTabSheet *from, const QByteArray &nickBytes, const QByteArray &text)
{
    // Without a connection or with an empty nick, nothing is opened.
    TIRCThread *connection = from ? from->Connection.get() : nullptr;
    if (!connection || nickBytes.isEmpty())
        return;
    TMainForm *form = from->Form();
    const QString nick = DecodeIrcText(nickBytes);
    TUserTabSheet *query = form->FindQueryTab(connection, nick);
    if (!query)
        query = form->CreateQueryTab(connection, nick);
    if (!query)
        return;
    // The tab is brought to the front only when it is not already the current one.
    if (form->CurrentTab() != query)
        form->WindowButtonClick(query);
    if (text.isEmpty())
        return;
    TSendContext context;
    // The text is sent only while the query tab's connection is up; otherwise the tab opens and
    // the text is dropped.
    if (!InputSendContext(query, context) || !context.Connected)
        return;
    // The text is a message even when it begins with a slash.
    const QString line = QString::fromUtf8(text);
    if (line.startsWith(QLatin1Char('/'))) {
        // Sent directly, so the planner cannot read the text as a command: "/query bob /help"
        // sends "/help" to bob and echoes it as the user's own message.
        connection->Say(nickBytes, text);
        form->AddLine(lkMessage, query, line, context.OwnNick);
        return;
    }
    // Text without a leading slash goes through the normal plan for a query tab.
    for (const TSendAction &action : PlanSending({line}, context).Actions)
        PerformSendAction(query, action);
}

void SwitchToNeighbourTab(TMainForm *form, bool previous)
{
    const int count = form->TabCount();
    // current is -1 when no tab is active, and then nothing moves.
    const int current = form->CurrentTab() ? form->IndexOfTab(form->CurrentTab()) : -1;
    if (count < 2 || current < 0)
        return;
    for (int step = 1; step < count; ++step) {
        // Visits each other tab once around the ring. With 5 tabs and current 3, forward visits 4,
        // 0, 1, 2, and backward (count - step) visits 2, 1, 0, 4.
        const int index = (current + (previous ? count - step : step)) % count;
        TTabSheet *tab = form->Tab(index);
        // Hidden and dying tabs are skipped; if none qualifies, the current tab stays.
        if (tab && tab->Shown && !tab->Destroying) {
            form->ActivateTab(tab);
            return;
        }
    }
}

void AttachInputLine(TIRCTabSheet *tab)
{
    TInputRichEdit *input = tab->Input;
    if (!input)
        return;
    // Replaces the font set in the input's constructor with the main window's chat font.
    input->SetChatFont(TMainForm::ChatFont());
    // The input is the tab's child: it never outlives the tab.
    input->OnSwitchTab = [tab](bool previous) { SwitchToNeighbourTab(tab->Form(), previous); };
    // Nicks are offered only in a channel tab whose channel the connection still knows. A false
    // return makes HandleTab complete nothing.
    input->OnGetChannelNicks = [tab](QStringList &nicks) {
        auto *channelTab = qobject_cast<TChannelTabSheet *>(tab);
        if (!channelTab || !tab->Connection)
            return false;
        const TIRCChannelPtr channel = tab->Connection->FindChannel(channelTab->ChannelBytes());
        if (!channel)
            return false;
        // The channel's user list is read while holding its lock.
        TIRCChannel::TUsersLock users(*channel);
        for (const QByteArray &nick : users->Nicknames())
            nicks << DecodeIrcText(nick);
        return true;
    };
    input->OnGetChannelNames = [tab](QStringList &channels) {
        // The channel tabs of the tab's connection.
        if (!tab->Connection)
            return;
        // Only the channel tabs of this tab's own connection are offered. They are sorted
        // case-insensitively, so completion cycles through them in that order.
        for (TTabSheet *page : tab->Form()->Tabs())
            if (TChannelTabSheet *channel = page->AsChannelTab();
                channel && !channel->Destroying && channel->Connection == tab->Connection)
                channels << channel->Caption();
        channels.sort(Qt::CaseInsensitive);
    };
    input->OnHasConnection = [tab] { return tab->Connection != nullptr; };
    input->OnGetSendContext = [tab](TSendContext &context) { return InputSendContext(tab, context); };
    input->OnSendAction = [tab](const TSendAction &action) { PerformSendAction(tab, action); };
    input->OnConfirmLines = [tab](int count, const QString &target) {
        // The answer counts as yes only when the form's dialog returns mrYes.
        return tab->Form()->ShowRememberedMessage(QStringLiteral("Send %s lines to %s?"),
                                                  {QString::number(count), target}, mrYes, mbYes | mbNo,
                                                  mtConfirmation)
            == mrYes;
    };
    input->OnStatusMessage = [tab](const QString &text) { tab->Form()->AddStatusMessage(text); };
    // The picker is shown only when the form has its reports part.
    input->OnColorPicker = [tab](TInputRichEdit *input, const QRect &caret) {
        if (TMainFormReports *reports = tab->Form()->Reports())
            reports->ShowColorPicker(input, caret);
    };
}
