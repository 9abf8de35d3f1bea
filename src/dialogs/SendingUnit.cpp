/*
 * Runs a web request under the shared progress dialog and reports its outcome in a box, or through
 * SendingResultBoxHook when that is assigned.
 */
#include "SendingUnit.h"

#include <QCoreApplication>
#include <QMessageBox>

std::function<void(QWidget *parent, bool sent, const QString &caption, const QString &text)> SendingResultBoxHook;

namespace {

const QString StandByText = QStringLiteral("Please stand by");

void ShowResultBox(QWidget *parent, bool sent, const QString &caption, const QString &text)
{
    if (SendingResultBoxHook) {
        SendingResultBoxHook(parent, sent, caption, text);
        return;
    }
    QMessageBox box(sent ? QMessageBox::Information : QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void SendWithProgress(TWebRequestThread *thread, const TSendingProgress &progress, const TSendingTexts &texts,
                      QWidget *boxParent)
{
    // The QPointer turns null if the parent widget is deleted, so the box then has no parent.
    QPointer<QWidget> parent(boxParent);
    const TSendingProgress ends = progress;
    // The application object outlives every dialog, so the end always arrives.
    thread->Start(QCoreApplication::instance(), [ends, texts, parent](const TWebRequestResult &result) {
        if (ends.Close)
            ends.Close();
        if (result.Succeeded)
            ShowResultBox(parent, true, texts.SentCaption, texts.SentText);
        else
            ShowResultBox(parent, false, texts.FailedCaption, texts.FailedText + result.ErrorMessage);
    });
    // ShowModal is called after Start because it returns only when the dialog closes; an already
    // shown dialog is not shown again but is still closed at the end.
    if (progress.ShowModal && !(progress.IsShown && progress.IsShown()))
        progress.ShowModal(texts.Task, StandByText);
}
