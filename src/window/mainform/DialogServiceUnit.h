// Every modal question the window layer asks goes through one TDialogService:
// message boxes, input boxes and modal dialogs. Tests and scripted use answer
// them by assigning the service's answer functions; an unassigned one shows
// the real dialog.
//
// A connection's event handler never opens a dialog itself: the connection's
// reading thread waits until the handler has returned, so a question left
// open would stop the connection (no PONG, nothing shown) until the user came
// back. Such handlers ask through Later(), which runs the question once the
// handler has returned; whatever the answer does then checks that the
// connection still lives (TConnectionRef).
#pragma once

#include <QString>

#include <functional>

class QDialog;
class QObject;
class QWidget;

// Modal results, buttons and kinds of the message boxes.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };
enum TMsgDlgBtn : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
using TMsgDlgButtons = int;

class TDialogService
{
public:
    using TMessageAnswer = std::function<int(const QString &text, TMsgDlgButtons buttons, TMsgDlgType kind)>;
    using TInputAnswer = std::function<bool(const QString &caption, const QString &prompt, QString &text)>;
    using TDialogAnswer = std::function<int(QDialog *dialog)>;

    // Answer in place of the real dialogs when assigned.
    TMessageAnswer MessageAnswer;
    TInputAnswer InputAnswer;
    TDialogAnswer DialogAnswer;

    // A plain message box; returns the modal result (mrYes, mrNo, mrOk, mrCancel).
    int Message(QWidget *parent, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                TMsgDlgType kind) const;
    // Yes or No, Yes preselected; true for Yes.
    bool Confirm(QWidget *parent, const QString &text) const;
    // An input box: true for OK, with the entered text in text (which holds
    // the pre-filled text on entry).
    bool Input(QWidget *parent, const QString &caption, const QString &prompt, QString &text) const;
    // Runs a modal dialog; returns its result.
    int Exec(QDialog *dialog) const;

    // Runs ask on the window thread after the current event has been handled,
    // unless context has gone by then.
    static void Later(QObject *context, std::function<void()> ask);

    // Shown text of a message: its CR LF breaks as plain line breaks.
    static QString DisplayText(const QString &text);
    // The real message box, always shown: the kind's icon, the buttons, and
    // a check box when checkText is given (its state in checked); returns the
    // modal result.
    static int ShowBox(QWidget *parent, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                       TMsgDlgType kind, const QString &objectName, const QString &checkText = QString(),
                       bool *checked = nullptr);
};
