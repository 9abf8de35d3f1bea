/*
 * Each question either goes to an assigned answer function or shows a real Qt dialog. ShowBox
 * turns the button bitmask into QMessageBox buttons and turns the clicked button back into a modal
 * result. Later() defers a question to the event loop with a zero-length timer.
 */
#include "DialogServiceUnit.h"

#include <QCheckBox>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

QMessageBox::Icon IconOf(TMsgDlgType kind)
{
    switch (kind) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    }
    // This is reached only for values outside the enum, which get the information icon.
    return QMessageBox::Information;
}

} // namespace

QString TDialogService::DisplayText(const QString &text)
{
    QString shown = text;
    // Only CR LF pairs are changed: "a\r\nb" becomes "a\nb", and a lone CR is kept.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

int TDialogService::Message(QWidget *parent, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                            TMsgDlgType kind) const
{
    // The answer function gets neither the caption nor the parent.
    if (MessageAnswer)
        return MessageAnswer(text, buttons, kind);
    return ShowBox(parent, caption, text, buttons, kind, QStringLiteral("PlainMessageDialog"));
}

int TDialogService::ShowBox(QWidget *parent, const QString &caption, const QString &text, TMsgDlgButtons buttons,
                            TMsgDlgType kind, const QString &objectName, const QString &checkText, bool *checked)
{
    QMessageBox::StandardButtons shown;
    if (buttons & mbYes)
        shown |= QMessageBox::Yes;
    if (buttons & mbNo)
        shown |= QMessageBox::No;
    if (buttons & mbOK)
        shown |= QMessageBox::Ok;
    if (buttons & mbCancel)
        shown |= QMessageBox::Cancel;
    // An empty mask (0) still shows one OK button, so the box can always be closed.
    if (!shown)
        shown = QMessageBox::Ok;
    QMessageBox box(IconOf(kind), caption, DisplayText(text), shown, parent);
    box.setObjectName(objectName);
    // Plain text keeps markup-like characters in server text from being rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    QCheckBox *check = nullptr;
    if (!checkText.isEmpty()) {
        // The check box is parented to the box, so it is destroyed with it. Its state is therefore
        // read right after exec(), while the box still exists.
        check = new QCheckBox(checkText, &box);
        check->setObjectName(QStringLiteral("DontShowAgainCheckBox"));
        check->setToolTip(checkText);
        box.setCheckBox(check);
    }
    const int button = box.exec();
    if (checked)
        *checked = check && check->isChecked();
    // Any other result, including Cancel, maps to mrCancel.
    switch (button) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOk;
    default: return mrCancel;
    }
}

bool TDialogService::Confirm(QWidget *parent, const QString &text) const
{
    // Only mrYes counts: an answer function returning mrOk makes this false.
    return Message(parent, QStringLiteral("Confirm"), text, mbYes | mbNo, mtConfirmation) == mrYes;
}

bool TDialogService::Input(QWidget *parent, const QString &caption, const QString &prompt, QString &text) const
{
    if (InputAnswer)
        return InputAnswer(caption, prompt, text);
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputQueryDialog"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    // On cancel, text keeps its pre-filled value.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = dialog.textValue();
    return true;
}

int TDialogService::Exec(QDialog *dialog) const
{
    if (DialogAnswer)
        return DialogAnswer(dialog);
    return dialog->exec();
}

void TDialogService::Later(QObject *context, std::function<void()> ask)
{
    QPointer<QObject> guard(context);
    // The zero timeout runs ask after the current event returns. Both the timer's context object
    // and the guard skip the call if context has been destroyed by then.
    QTimer::singleShot(0, context, [guard, ask = std::move(ask)] {
        if (guard)
            ask();
    });
}
