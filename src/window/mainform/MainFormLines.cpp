// Lines into tabs (AddLine), the debug buffer, and what the window makes of
// the word under the pointer in a chat view.
#include "MainFormUnit.h"

#include "ChatFormat.h"
#include "ChatLogUnit.h"
#include "ConfigUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormLifecycle.h"
#include "UtilsUnit.h"

#include <QSystemTrayIcon>


// ---------------------------------------------------------------------------
// AddLine

void TMainForm::AddLine(TLineKind kind, TIRCTabSheet *tab, const QString &text, const QString &nick, bool alert)
{
    // The line is dropped when the window is closing, the tab is null or being destroyed, or the
    // page control no longer holds the tab. The last case covers a tab that has been removed but
    // not yet deleted.
    if (FClosing || !tab || tab->Destroying || IndexOfTab(tab) < 0)
        return;
    TMainConfig *config = TMainConfig::Instance();
    TChatFormatSettings settings = ReadChatFormatSettings(*config, kind);
    // FLineBackground is clWindow except while AddMentionLine wraps its call here. That is how a
    // mention line gets the highlight colour without a separate parameter.
    settings.LineBackground = FLineBackground;

    // The desktop pop-up while the window is out of sight.
    if (alert && config->AlertOnPrivate() && (isMinimized() || !isVisible()) && TrayIcon
        && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        TrayIcon->showMessage(FApplicationTitle, StripControlChars(text), QSystemTrayIcon::Information);

    // The tab's alert; a window with this one tab shows it instead.
    const bool applicationVisible = isVisible() && !isMinimized();
    // A tab is flagged only when it is not the current one, or when the window is hidden or
    // minimized. With a single tab, flagging the only tab would be pointless, so the tab is
    // activated through its button instead.
    if (tab != FCurrentTab || !applicationVisible) {
        if (TabCount() > 1)
            tab->SetAlert(true);
        else
            WindowButtonClick(tab);
    }

    // The log is written from within this call, before it returns: the tab
    // is still there. (Two pointers fit the function's own room: no
    // allocation per line.)
    FLineWriter.AddLine(
        tab->View, kind, text, nick, settings, [this, tab](const QString &line) { WriteChatLog(tab, line); },
        tab->MaxLines);
}

// Decodes both byte strings with DecodeIrcText and hands them to the QString overload, which runs
// all of the checks.
void TMainForm::AddLine(TLineKind kind, TIRCTabSheet *tab, const QByteArray &text, const QByteArray &nick,
                        bool alert)
{
    AddLine(kind, tab, DecodeIrcText(text), DecodeIrcText(nick), alert);
}

void TMainForm::AddMentionLine(TLineKind kind, TIRCTabSheet *tab, const QString &text, const QString &nick,
                               const QString &from)
{
    // This is the same guard as AddLine's, and it must come before FLineBackground is touched.
    if (FClosing || !tab || tab->Destroying || IndexOfTab(tab) < 0)
        return;
    TMainConfig *config = TMainConfig::Instance();
    // The highlight colour is in force only for the nested AddLine. It goes back to clWindow
    // straight afterwards, even if AddLine returned early, so later lines are plain.
    FLineBackground = config->HighlightColor();
    AddLine(kind, tab, text, nick);
    FLineBackground = clWindow;
    // Checked again because AddLine runs other code (window activation, log writing) before it
    // returns.
    if (!tab || tab->Destroying)
        return;
    // Stricter than AddLine's visibility test, because the window must also have focus. A visible
    // window in the background still marks the mention and notifies.
    const bool active = isActiveWindow() && !isMinimized();
    if (tab != FCurrentTab || !active) {
        // Mention is set before SetAlert and UpdateTabLook, so the button and tab text take the
        // mention colour rather than the plain activity colour.
        tab->Mention = true;
        tab->SetAlert(true);
        UpdateTabLook(tab);
    }
    // A PlayMentionSound hook, when set, replaces the generic event sound, and both get the
    // "OnHighlight" event name.
    if (PlayMentionSound)
        PlayMentionSound(QStringLiteral("OnHighlight"));
    else
        PlayEventSound(QStringLiteral("OnHighlight"));
    // The sound plays either way; the desktop notice needs an inactive window and
    // NotifyOnHighlight switched on.
    if (active || !config->NotifyOnHighlight())
        return;
    // With from "ann", caption "#chat" and text "hi", the message reads "ann in #chat: hi", with
    // control characters stripped from the text only.
    const QString message = QStringLiteral("%1 in %2: %3").arg(from, tab->Caption(), StripControlChars(text));
    // A ShowMentionNotification hook takes precedence over the tray balloon. The tray is used only
    // when it exists and supports messages.
    if (ShowMentionNotification)
        ShowMentionNotification(FApplicationTitle, message);
    else if (TrayIcon && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        TrayIcon->showMessage(FApplicationTitle, message, QSystemTrayIcon::Information);
}

// Does nothing when there is no chat log object, so lines are then shown but not logged.
void TMainForm::WriteChatLog(TIRCTabSheet *tab, const QString &line)
{
    if (FChatLogs)
        FChatLogs->Write(tab, line);
}

// ---------------------------------------------------------------------------
// Debug buffer

namespace {
// The settings the debug buffer reads for every line, read again only when
// the settings have changed.
struct TDebugSettings {
    // These defaults apply only until the first read from the configuration.
    int MaxLines = 1;
    bool StripCodes = true;
};
// The cache is static and shared by every caller. It is refreshed whenever TMainConfig::Generation
// differs from the value seen last, so a settings change takes effect at the next debug line.
const TDebugSettings &DebugSettings()
{
    static quint64 generation = 0;
    static TDebugSettings settings;
    if (const quint64 now = TMainConfig::Generation(); generation != now) {
        generation = now;
        TMainConfig *config = TMainConfig::Instance();
        // A MaxDebugLines of zero or less becomes 1, so the buffer always keeps at least the
        // newest line.
        settings.MaxLines = std::max(1, config->MaxDebugLines());
        settings.StripCodes = config->StripCodesFromDebug();
    }
    return settings;
}
} // namespace

// Incoming "PING" from nick "srv" gives "<-srv::PING", and outgoing with an empty nick gives
// "->PING". The reserve covers the longest case, which is arrow, nick, "::" and line.
QString DebugLineText(bool incoming, const QString &nick, const QString &line)
{
    QString text;
    text.reserve(2 + nick.size() + 2 + line.size());
    text += incoming ? QLatin1String("<-") : QLatin1String("->");
    if (!nick.isEmpty()) {
        text += nick;
        text += QLatin1String("::");
    }
    text += line;
    return text;
}

// A raw entry keeps undecoded bytes and builds its text on every call. Whether it is stripped
// depends on Strip, captured when the entry was added, not on the current setting.
QString TMainForm::TDebugEntry::MakeText() const
{
    if (!Raw)
        return Text;
    const QString text = DebugLineText(Incoming, DecodeIrcText(Nick), DecodeIrcText(Line));
    return Strip ? StripControlChars(text) : text;
}

void TMainForm::AddDebugLine(const QString &line)
{
    if (FClosing)
        return;
    TDebugEntry entry;
    // Text lines are stripped once, here, according to the setting in force at add time.
    entry.Text = DebugSettings().StripCodes ? StripControlChars(line) : line;
    AppendDebugEntry(std::move(entry));
}

// Raw lines defer decoding and formatting to MakeText. This costs nothing while no debug tab shows
// them.
void TMainForm::AddDebugLine(bool incoming, const QByteArray &nick, const QByteArray &line)
{
    if (FClosing)
        return;
    TDebugEntry entry;
    entry.Nick = nick;
    entry.Line = line;
    entry.Incoming = incoming;
    entry.Raw = true;
    entry.Strip = DebugSettings().StripCodes;
    AppendDebugEntry(std::move(entry));
}

// Every raw entry is decoded again on each call, so the cost grows with the buffer size.
QStringList TMainForm::DebugBuffer() const
{
    QStringList lines;
    lines.reserve(qsizetype(FDebugBuffer.size()));
    for (const TDebugEntry &entry : FDebugBuffer)
        lines.append(entry.MakeText());
    return lines;
}

void TMainForm::AppendDebugEntry(TDebugEntry &&entry)
{
    // If maxLines is 3 and the buffer holds 3 entries, one is dropped, leaving 2, and the push
    // brings it back to 3.
    const int maxLines = DebugSettings().MaxLines;
    // At most MaxDebugLines lines, the new one included.
    while (FDebugBuffer.size() >= size_t(maxLines))
        FDebugBuffer.pop_front();
    // With the debug tab open, the text is built now and the raw bytes are freed, so the entry
    // turns into a plain text entry.
    if (FDebugTab) {
        // Shown at once: made now, once.
        entry.Text = entry.MakeText();
        entry.Raw = false;
        entry.Nick.clear();
        entry.Line.clear();
    }
    FDebugBuffer.push_back(std::move(entry));
    if (FDebugTab) {
        // This reads the text back from the stored entry, because the local entry has been moved
        // from.
        const QString &text = FDebugBuffer.back().Text;
        TKlRichEdit *view = FDebugTab->View;
        // The view follows new lines only when the user has no selection and is already at the
        // end. Otherwise it is neither trimmed nor scrolled, and the reading position stays put.
        const bool following = !view->HasSelection() && view->IsAtEnd();
        // Updates are off across trim and append, so the intermediate state is never painted. The
        // explicit viewport update then shows the result.
        view->setUpdatesEnabled(false);
        view->SetFollowing(following);
        if (following)
            view->TrimToLines(maxLines - 1);
        view->AppendText(text);
        view->setUpdatesEnabled(true);
        view->viewport()->update();
    }
}

// ---------------------------------------------------------------------------
// Chat views: the word under the pointer, clicks on nicks and channel names

TKlRichEdit::THoverKind TMainForm::ClassifyWord(const QString &word) const
{
    // An empty word or the lack of a current connection gives hkNone. The channel test runs first,
    // so a word that looks like a channel never counts as a nick.
    if (word.isEmpty())
        return TKlRichEdit::hkNone;
    TIRCThread *connection = CurrentConnection();
    if (!connection)
        return TKlRichEdit::hkNone;
    if (IsChannel(word))
        return TKlRichEdit::hkChannel;
    // The nick is looked up as UTF-8 bytes on the current tab's connection, not on the connection
    // of the view being hovered.
    if (connection->IsKnownNickname(word.toUtf8()))
        return TKlRichEdit::hkNick;
    return TKlRichEdit::hkNone;
}

// Picks the context menu that the view will show for the hovered word. It also selects the word's
// row in the current channel's user list.
void TMainForm::ViewHoverWordChanged(TIRCTabSheet *tab, const QString &word)
{
    if (FClosing || !tab || tab->Destroying)
        return;
    TChannelTabSheet *channelTab = tab->AsChannelTab();
    // Without a word or a connection, a channel tab returns to its channel menu. Other tabs keep
    // whatever menu they had.
    if (word.isEmpty() || !CurrentConnection()) {
        if (channelTab)
            tab->View->SetPopupMenu(ChannelPopupMenu);
        return;
    }
    const TKlRichEdit::THoverKind kind = ClassifyWord(word);
    // hkNone for a non-empty word leaves the menu as it is.
    if (kind == TKlRichEdit::hkNick) {
        tab->View->SetPopupMenu(UserPopupMenu);
    } else if (kind == TKlRichEdit::hkChannel) {
        // A channel name on a non-channel tab gets the user menu only where the tab's button uses
        // the user menu. Otherwise it gets no menu.
        if (channelTab)
            tab->View->SetPopupMenu(ChannelPopupMenu);
        else if (tab->ButtonMenuTemplate() == UserPopupMenu)
            tab->View->SetPopupMenu(UserPopupMenu);
        else
            tab->View->SetPopupMenu(nullptr);
    }
    // A user of the channel becomes the one selected row of its list.
    if (TChannelTabSheet *current = FCurrentTab ? FCurrentTab->AsChannelTab() : nullptr) {
        // The row is looked up in the current tab, which may not be the tab being hovered. It is
        // checked against the model's row count before selecting.
        const int row = current->UserProvider().IndexOf(word);
        if (row >= 0 && row < current->UserList->Model()->rowCount())
            current->UserList->SelectOnly(row);
    }
}

// Clicking a channel name may join it, and clicking a known nick opens or shows its query. In
// every other case the tab's input line gets the focus.
void TMainForm::ViewWordClicked(TIRCTabSheet *tab, const QString &word)
{
    if (FClosing || !tab || tab->Destroying)
        return;
    bool queryShown = false;
    if (!word.isEmpty()) {
        TIRCThread *connection = tab->Connection;
        if (IsChannel(word)) {
            // Joins a channel that has no tab yet; an existing tab is left alone.
            if (connection && !FindTab(connection, word) && connection->IsConnected())
                connection->Join(word.toUtf8());
        } else if (TIRCThread *current = CurrentConnection(); current && current->IsKnownNickname(word.toUtf8())) {
            TUserTabSheet *query = connection ? FindQueryTab(connection, word) : nullptr;
            if (!query && connection && connection->IsConnected())
                query = CreateQueryTab(connection, word);
            if (query) {
                WindowButtonClick(query);
                queryShown = true;
            }
        }
    }
    // When a query was shown, the focus is left to it. Otherwise the input takes the focus only if
    // it is enabled and visible.
    if (!queryShown && tab->Input && tab->Input->isEnabled() && tab->Input->isVisible())
        tab->Input->setFocus();
}
