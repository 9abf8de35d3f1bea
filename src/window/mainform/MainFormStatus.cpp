// Status bar queue, window title and tray icon.
#include "MainFormUnit.h"

#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "TitleFormat.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

// ---------------------------------------------------------------------------
// Status bar

void TMainForm::AddStatusMessage(const QString &text)
{
    // The queue holds owning raw pointers, and StatusTimerTimer takes each one into a unique_ptr
    // as it dequeues it.
    StatusQueue.enqueue(new TStatusBarMsg{text});
}

QString TMainForm::StatusText() const
{
    // Returns an empty string before the label exists.
    return FStatusLabel ? FStatusLabel->text() : QString();
}

void TMainForm::SetStatusText(const QString &text)
{
    // Unlike StatusText, this expects FStatusLabel to exist.
    FStatusLabel->setText(text);
    emit StatusTextChanged(text);
}

// Each tick shows at most one queued message, so a burst is spread over several ticks.
void TMainForm::StatusTimerTimer()
{
    if (FClosing)
        return;
    // Each notice stays at least a second; the bar empties four seconds after
    // the last one.
    if (StatusQueue.isEmpty()) {
        // Clearing happens only once StatusClearMs has passed since the last message was set.
        // FStatusShown stops the same clear from being repeated.
        if (FStatusShown && FStatusSetTime.isValid() && FStatusSetTime.elapsed() > StatusClearMs) {
            FStatusShown = false;
            SetStatusText(QString());
        }
        return;
    }
    // A new message waits while the current text is non-empty and has been up no longer than
    // StatusMinShowMs. An empty text never holds the queue back.
    if (FStatusShown && !StatusText().isEmpty() && FStatusSetTime.isValid()
        && FStatusSetTime.elapsed() <= StatusMinShowMs)
        return;
    std::unique_ptr<TStatusBarMsg> message(StatusQueue.dequeue());
    SetStatusText(message->Text);
    FStatusShown = true;
    // Restarts the clock that both the minimum-show and the clear delays are measured from.
    FStatusSetTime.start();
}

// ---------------------------------------------------------------------------
// Title

void TMainForm::UpdateWindowTitle(TTabSheet *tab)
{
    // Only the current, live tab sets the title, so an update for a background tab is ignored.
    if (!tab || tab != FCurrentTab || tab->Destroying)
        return;
    // ExpandTitleFormat fills in %n (name), %t (topic), %c (users) and %m (modes) from values.
    QString title = QStringLiteral("Orvane IRC - %n");
    TTitleValues values;
    values.Name = tab->Caption();
    if (auto *channel = dynamic_cast<TChannelTabSheet *>(tab)) {
        const TIRCChannelPtr model =
            channel->Connection ? channel->Connection->FindChannel(channel->ChannelBytes()) : nullptr;
        // For a channel without a connection or channel model, the title, tooltip and
        // FApplicationTitle all keep their old values.
        if (!model)
            return; // the title stays as it was
        if (!channel->Topic.isEmpty()) {
            title = QStringLiteral("Orvane IRC - %n - %t");
            values.Topic = channel->Topic;
        }
        int users = 0;
        {
            // The user count is read under the channel's users lock, and the lock is released
            // before any formatting.
            TIRCChannel::TUsersLock lock(*model);
            users = lock->Count();
        }
        // One user gives " [1 user]", while five give " [%c users]" with Users "5", which expands
        // to " [5 users]".
        if (users == 1) {
            title += QStringLiteral(" [1 user]");
        } else {
            title += QStringLiteral(" [%c users]");
            values.Users = QString::number(users);
        }
        title += QStringLiteral(" [%m]");
        values.Modes = channel->Modes;
    }
    // One pass: a "%c" in a topic or a caption stays as it is.
    title = StripControlChars(ExpandTitleFormat(title, values));
    // FApplicationTitle is also used as the heading of the tray and mention messages in AddLine
    // and AddMentionLine.
    FApplicationTitle = title;
    setWindowTitle(title);
    if (TrayIcon)
        TrayIcon->setToolTip(title);
    emit TitleChanged(title);
}

// ---------------------------------------------------------------------------
// Tray

void TMainForm::SetTrayIconIndex(int index)
{
    // Any value other than 1 is treated as 0. The icon is set only when the index actually
    // changes.
    index = index == 1 ? 1 : 0;
    if (FTrayIconIndex == index)
        return;
    FTrayIconIndex = index;
    if (TrayIcon)
        TrayIcon->setIcon(TGlobalDataModule::Instance()->TrayIcon(index));
}
