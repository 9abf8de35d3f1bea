// Message boxes and the report of an exception nobody handled.
#include "MainFormUnit.h"

#include "IRCThreadUnit.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QToolBar>

#include <cstdlib>

namespace {

// Puts the arguments in place of "%s", in order.
QString FormatText(const QString &text, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return text;
    QString result;
    int next = 0;
    // Scans the text once, and each "%s" takes the next argument. Once the arguments run out,
    // further "%s" pairs are copied as they are: "Join %s on %s" with ["#a"] gives "Join #a on
    // %s". With no arguments at all, the text is returned untouched.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('s')
            && next < arguments.size()) {
            result += arguments.at(next++);
            ++i;
        } else {
            result += text.at(i);
        }
    }
    return result;
}

} // namespace

// Formats the text, then either hands it to MessageDialogHook and returns the hook's result
// unchanged, or shows a modal box and maps the clicked button to an mr value.
int TMainForm::ShowRememberedMessage(const QString &text, const QStringList &arguments, int answerWhenRemembered,
                                     TMsgDlgButtons buttons, TMsgDlgType kind)
{
    // A plain message box for now; remembering the answer comes with the
    // application's lifecycle handling.
    Q_UNUSED(answerWhenRemembered);
    const QString message = FormatText(text, arguments);
    if (MessageDialogHook)
        return MessageDialogHook(message, buttons, kind);
    QMessageBox::Icon icon = QMessageBox::Information;
    QString caption = QStringLiteral("Information");
    // The kind sets both the icon and the caption; a kind not listed here keeps Information.
    switch (kind) {
    case mtWarning: icon = QMessageBox::Warning; caption = QStringLiteral("Warning"); break;
    case mtError: icon = QMessageBox::Critical; caption = QStringLiteral("Error"); break;
    case mtInformation: icon = QMessageBox::Information; caption = QStringLiteral("Information"); break;
    case mtConfirmation: icon = QMessageBox::Question; caption = QStringLiteral("Confirm"); break;
    }
    // Each mb flag that is set adds its Qt button; with none set, the box still gets Ok so that it
    // can be dismissed.
    QMessageBox::StandardButtons qtButtons;
    if (buttons & mbYes)
        qtButtons |= QMessageBox::Yes;
    if (buttons & mbNo)
        qtButtons |= QMessageBox::No;
    if (buttons & mbOK)
        qtButtons |= QMessageBox::Ok;
    if (buttons & mbCancel)
        qtButtons |= QMessageBox::Cancel;
    if (!qtButtons)
        qtButtons = QMessageBox::Ok;
    QMessageBox box(icon, caption, message, qtButtons, this);
    // Any result other than the four mapped buttons comes back as mrCancel.
    switch (box.exec()) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    default: return mrCancel;
    }
}

// A state not listed yields an empty string, so the report line reads "IRCThreadState: " with
// nothing after it.
QString TMainForm::StateName(TIRCThreadState state)
{
    switch (state) {
    case TIRCThreadState::Connecting: return QStringLiteral("Connecting");
    case TIRCThreadState::Connected: return QStringLiteral("Connected");
    case TIRCThreadState::Registered: return QStringLiteral("Registered");
    case TIRCThreadState::Disconnecting: return QStringLiteral("Disconnecting");
    case TIRCThreadState::Disconnected: return QStringLiteral("Disconnected");
    }
    return QString();
}

// Builds the detail text. With an error it holds the version, then "type: message" (the type is
// "std::exception" when typeName is null), the current connection's state if there is one, a
// shutdown note while Closing, and a blank line. Without an error it holds "EUnknown: Unknown
// exception" and a blank line. Both end with the tab and toolbar visibility and a blank line.
QStringList TMainForm::ExceptionReportLines(const std::exception *error, const char *typeName) const
{
    QStringList lines;
    lines << QStringLiteral("Exception for version ") + QCoreApplication::applicationVersion();
    if (error) {
        const QString type = QString::fromLatin1(typeName ? typeName : "std::exception");
        const QString message = QString::fromLocal8Bit(error->what());
        lines << type + QStringLiteral(": ") + message;
        if (TIRCThread *connection = CurrentConnection())
            lines << QStringLiteral("IRCThreadState: ") + StateName(connection->State());
        if (Closing)
            lines << QStringLiteral("While application shutting down.");
        lines << QString();
    } else {
        lines << QStringLiteral("EUnknown: Unknown exception") << QString();
    }
    lines << QStringLiteral("Tabs: ") + (FChannelTabsVisible ? QStringLiteral("True") : QStringLiteral("False"));
    // The toolbar counts as shown only when it exists and is not hidden.
    lines << QStringLiteral("CToolbar: ")
                 + (WindowsTabToolbar && !WindowsTabToolbar->isHidden() ? QStringLiteral("True")
                                                                         : QStringLiteral("False"));
    lines << QString();
    return lines;
}

// FReportOpen stays set for the whole report and is cleared at the end, so a report raised while
// one is showing takes the _Exit branch instead of nesting boxes.
void TMainForm::ShowExceptionReport(const std::exception *error, const char *typeName)
{
    // A second failure while a report is open ends the process.
    if (FReportOpen)
        std::_Exit(0);
    FReportOpen = true;
    try {
        QString label;
        if (error)
            label = QStringLiteral("Unhandled exception of type ") + QString::fromLatin1(typeName ? typeName : "")
                    + QStringLiteral(" occured:\n") + QString::fromLocal8Bit(error->what());
        else
            label = QStringLiteral(
                "An unknown exception occured. You are recommended to restart Orvane IRC as soon as possible.");
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvane IRC"), label, QMessageBox::Ok, this);
        box.setDetailedText(ExceptionReportLines(error, typeName).join(QLatin1Char('\n')));
        // With a hook, only the label reaches it, with Ok and the error kind; the detailed lines
        // are set on the box, which is not shown.
        if (MessageDialogHook)
            MessageDialogHook(label, mbOK, mtError);
        else
            box.exec();
    } catch (...) {
        // Any exception thrown while reporting ends the process, so FReportOpen is never left set
        // on a path that returns.
        std::terminate();
    }
    FReportOpen = false;
}
