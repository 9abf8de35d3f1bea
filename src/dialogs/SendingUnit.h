// Sending a suggestion or an exception report: the progress dialog while the
// request runs, and the box that tells how it went.
#pragma once

#include "UpdateCheckUnit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// How a sending dialog uses the shared progress dialog. Unassigned parts are
// skipped (no progress dialog is shown).
struct TSendingProgress
{
    // Whether the progress dialog is shown already (by someone else).
    std::function<bool()> IsShown;
    // Task label, description label (shown), animation on; shown modally:
    // returns when it is closed.
    std::function<void(const QString &task, const QString &description)> ShowModal;
    // Closes it when visible.
    std::function<void()> Close;
};

// The texts of one kind of sending.
struct TSendingTexts
{
    QString Task;            // the progress dialog's task label
    QString SentCaption;     // the box after a successful send
    QString SentText;
    QString FailedCaption;   // the box after a failed one
    QString FailedText;      // followed by the reason
};

// The box shown at the end (tests answer it; unassigned: a message box).
extern std::function<void(QWidget *parent, bool sent, const QString &caption, const QString &text)>
    SendingResultBoxHook;

// Starts the thread and shows the progress dialog (unless it is shown
// already) until the request has ended. At the end, on the window thread:
// the progress dialog is closed and the box says thank you, or that the text
// could not be sent and why. Nothing of the caller is touched at the end, so
// the calling dialog may be gone by then; the box's parent is taken only
// while it still exists.
void SendWithProgress(TWebRequestThread *thread, const TSendingProgress &progress, const TSendingTexts &texts,
                      QWidget *boxParent);
