// Message boxes whose answer the user can ask to be remembered ("Don't show
// this ... again"). Remembered answers live in the registry storage under
// "MessageDlg": one value per message, named by the Adler-32 checksum of the
// message's key text as an unsigned decimal number, holding the answer (a
// modal result), a ";" and the key text.
//
// Line breaks inside these messages are CR LF on every platform, so that a
// message's key text, and with it the value name, is the same everywhere.
#pragma once

#include "MainFormUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The registry group of the remembered answers.
inline constexpr const char *MessageDlgGroup = "MessageDlg";

// The key text of a message: up to its first CR LF without the character just
// before the CR LF; the whole message when it has no CR LF.
QString RememberedMessageKeyText(const QString &text);
// Adler-32 (RFC 1950) of the key text's UTF-8 bytes.
uint32_t RememberedMessageChecksum(const QString &keyText);
// The value name: the checksum as an unsigned decimal number.
QString RememberedMessageValueName(const QString &keyText);
// The remembered answer of a message, or 0 when none is stored (or the stored
// value does not begin with a number).
int RememberedAnswer(const QString &text);
// Stores an answer for a message.
void RememberAnswer(const QString &text, int answer);

// Puts the arguments in place of "%s" and "%d", in order.
QString FormatMessageText(const QString &text, const QStringList &arguments);

// The caption of a dialog kind: "Warning", "Error", "Information", "Confirm".
QString MessageDialogCaption(TMsgDlgType kind);
// The check box caption: "Don't show this %s again" with the caption in lower
// case ("confirm" for a confirmation).
QString DontShowAgainCaption(TMsgDlgType kind);

// The whole dialog: a remembered answer is returned without showing anything
// (answerWhenRemembered when not 0, else the stored answer); otherwise the
// message box is shown over form (or answered by form->MessageDialogHook) and,
// when its box was ticked, the answer is stored. A window hidden in the tray or
// minimised is restored first.
int ShowRememberedMessageDialog(TMainForm *form, const QString &text, const QStringList &arguments,
                                int answerWhenRemembered, TMsgDlgButtons buttons, TMsgDlgType kind);

// A plain message box over form (or answered by form->MessageDialogHook).
int ShowPlainMessage(TMainForm *form, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                     TMsgDlgType kind);
