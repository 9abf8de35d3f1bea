/*
 * Remembered answers are stored and looked up here, and message boxes are shown over the main
 * window. A message is cut to its key text, whose UTF-8 bytes zlib's adler32 turns into a value
 * name under MessageDlgGroup in the application's registry storage. The stored value is the
 * answer, a ";" and the key text. ShowRememberedMessageDialog ties these together: it restores the
 * window, returns a stored answer if one exists, fills in the arguments, then asks the form's
 * answer hook or shows a box with a don't-show-again check box, storing the result when the box is
 * ticked.
 */
#include "MessageDlgUnit.h"

#include "GlobalDataModuleUnit.h"
#include "MainFormLifecycle.h"

#include <QSettings>

#include <zlib.h>

QString RememberedMessageKeyText(const QString &text)
{
    // Example: "Abc.\r\nMore" has its break at index 4, so left(3) gives "Abc". A text that starts
    // with CR LF gives an empty key text.
    const qsizetype lineBreak = text.indexOf(QLatin1String("\r\n"));
    if (lineBreak < 0)
        return text;
    // The character just before the line break goes too.
    return text.left(std::max<qsizetype>(0, lineBreak - 1));
}

uint32_t RememberedMessageChecksum(const QString &keyText)
{
    const QByteArray bytes = keyText.toUtf8();
    // Calling adler32 with Z_NULL returns the checksum's starting value, which the second call
    // then extends.
    uLong sum = adler32(0L, Z_NULL, 0);
    sum = adler32(sum, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    return uint32_t(sum);
}

QString RememberedMessageValueName(const QString &keyText)
{
    return QString::number(RememberedMessageChecksum(keyText));
}

namespace {

QString ValueKey(const QString &keyText)
{
    return QLatin1String(MessageDlgGroup) + QLatin1Char('/') + RememberedMessageValueName(keyText);
}

} // namespace

int RememberedAnswer(const QString &text)
{
    const QString keyText = RememberedMessageKeyText(text);
    std::unique_ptr<QSettings> reg = TGlobalDataModule::AppRegStorage();
    const QVariant value = reg->value(ValueKey(keyText));
    // A value that was never stored counts as no answer (0).
    if (!value.isValid())
        return 0;
    const QString data = value.toString();
    bool ok = false;
    // Only the part before the first ";" is read. "6;Key" gives 6; text that is not a number gives
    // 0.
    const int answer = data.section(QLatin1Char(';'), 0, 0).trimmed().toInt(&ok);
    return ok ? answer : 0;
}

void RememberAnswer(const QString &text, int answer)
{
    const QString keyText = RememberedMessageKeyText(text);
    std::unique_ptr<QSettings> reg = TGlobalDataModule::AppRegStorage();
    // Storing again overwrites the value. Messages with the same key text share a single value.
    reg->setValue(ValueKey(keyText), QString::number(answer) + QLatin1Char(';') + keyText);
}

QString FormatMessageText(const QString &text, const QStringList &arguments)
{
    // With no arguments the text comes back unchanged, so "%%" stays doubled.
    if (arguments.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    int next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar f = text.at(i + 1);
            // Example: "%s has %d%%" with ["a","2"] gives "a has 2%". Once the arguments run out,
            // any further "%s" stays as written, and a trailing "%" is copied as it is.
            if ((f == QLatin1Char('s') || f == QLatin1Char('d')) && next < arguments.size()) {
                result += arguments.at(next++);
                ++i;
                continue;
            }
            if (f == QLatin1Char('%')) {
                result += c;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

QString MessageDialogCaption(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    }
    // Kinds outside these four fall back to "Information".
    return QStringLiteral("Information");
}

QString DontShowAgainCaption(TMsgDlgType kind)
{
    // For example, mtWarning gives "Don't show this warning again".
    return QStringLiteral("Don't show this %1 again").arg(MessageDialogCaption(kind).toLower());
}

namespace {

void RestoreFirst(TMainForm *form)
{
    if (!form)
        return;
    if (TMainFormLifecycle *lifecycle = form->Lifecycle()) {
        // Going through the lifecycle clears the tray flag and hides the icon along with showing
        // the window.
        if (lifecycle->HiddenToTray() || form->isMinimized())
            lifecycle->RestoreFromTray();
    } else if (form->isMinimized()) {
        form->showNormal();
    }
}

} // namespace

int ShowRememberedMessageDialog(TMainForm *form, const QString &text, const QStringList &arguments,
                                int answerWhenRemembered, TMsgDlgButtons buttons, TMsgDlgType kind)
{
    // The window is restored even when a remembered answer returns without any box.
    RestoreFirst(form);
    // The lookup uses the text before formatting, so the arguments never change which value is
    // used.
    const int remembered = RememberedAnswer(text);
    if (remembered != 0)
        return answerWhenRemembered != 0 ? answerWhenRemembered : remembered;

    const QString message = FormatMessageText(text, arguments);
    // An answer from the hook is returned without being stored.
    if (form && form->Dialogs().MessageAnswer)
        return form->Dialogs().MessageAnswer(message, buttons, kind);

    bool remember = false;
    const int result = TDialogService::ShowBox(form, MessageDialogCaption(kind), message, buttons, kind,
                                               QStringLiteral("RememberedMessageDialog"), DontShowAgainCaption(kind),
                                               &remember);
    // The stored key comes from the unformatted text, matching the lookup above.
    if (remember)
        RememberAnswer(text, result);
    return result;
}

int ShowPlainMessage(TMainForm *form, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                     TMsgDlgType kind)
{
    RestoreFirst(form);
    if (form)
        return form->Dialogs().Message(form, caption, text, buttons, kind);
    return TDialogService().Message(nullptr, caption, text, buttons, kind);
}
