// Message boxes and the report of an exception nobody handled.
#include "MainFormUnit.h"

#include "IRCThreadUnit.h"
#include "MessageDlgUnit.h"
#include "VersionUnit.h"
#include "MainFormReports.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QToolBar>

#include <cstdlib>

int TMainForm::ShowRememberedMessage(const QString &text, const QStringList &arguments, int answerWhenRemembered,
                                     TMsgDlgButtons buttons, TMsgDlgType kind)
{
    // Forwards to the shared dialog helper with this window as parent. The helper decides when to
    // return answerWhenRemembered.
    return ShowRememberedMessageDialog(this, text, arguments, answerWhenRemembered, buttons, kind);
}

// Returns an empty string for any value outside the five named states.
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

// For a std::runtime_error "x" the lines read, in order: the version line, "std::runtime_error:
// x", the optional state and shutdown lines, a blank line, "Tabs: True" or "False", "CToolbar:
// ..." and a final blank line.
QStringList TMainForm::ExceptionReportLines(const std::exception *error, const char *typeName) const
{
    QStringList lines;
    lines << QStringLiteral("Exception for version ") + ApplicationVersionText();
    if (error) {
        // A null type name is reported as "std::exception".
        const QString type = QString::fromLatin1(typeName ? typeName : "std::exception");
        const QString message = QString::fromLocal8Bit(error->what());
        lines << type + QStringLiteral(": ") + message;
        // The state comes from the current tab's connection, so a report raised while no text tab
        // is active has no state line.
        if (TIRCThread *connection = CurrentConnection())
            lines << QStringLiteral("IRCThreadState: ") + StateName(connection->State());
        if (FClosing)
            lines << QStringLiteral("While application shutting down.");
        lines << QString();
    } else {
        lines << QStringLiteral("EUnknown: Unknown exception") << QString();
    }
    lines << QStringLiteral("Tabs: ") + (FChannelTabsVisible ? QStringLiteral("True") : QStringLiteral("False"));
    lines << QStringLiteral("CToolbar: ")
                 + (WindowsTabToolbar && !WindowsTabToolbar->isHidden() ? QStringLiteral("True")
                                                                         : QStringLiteral("False"));
    lines << QString();
    return lines;
}

// FReportOpen is a reentrancy flag. It is set before any dialog code runs, so a failure inside the
// report itself reaches the check at the top.
void TMainForm::ShowExceptionReport(const std::exception *error, const char *typeName)
{
    // A second failure while a report is open ends the process.
    if (FReportOpen)
        std::_Exit(0);
    FReportOpen = true;
    try {
        // With a reports object, the whole report is delegated to it. The flag is cleared before
        // the early return.
        if (FReports) {
            FReports->ShowExceptionReport(error, typeName);
            FReportOpen = false;
            return;
        }
        QString label;
        if (error)
            label = QStringLiteral("Unhandled exception of type ") + QString::fromLatin1(typeName ? typeName : "")
                    + QStringLiteral(" occured:\n") + QString::fromLocal8Bit(error->what());
        else
            label = QStringLiteral(
                "An unknown exception occured. You are recommended to restart Orvane IRC as soon as possible.");
        // The box is built, with the full report as detailed text, even when the hook answers
        // instead, but then it is never shown.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvane IRC"), label, QMessageBox::Ok, this);
        box.setDetailedText(ExceptionReportLines(error, typeName).join(QLatin1Char('\n')));
        // A MessageAnswer hook, when set, is called in place of the modal exec.
        if (Dialogs().MessageAnswer)
            Dialogs().MessageAnswer(label, mbOK, mtError);
        else
            box.exec();
    } catch (...) {
        // Any exception thrown while reporting ends the process rather than reporting again.
        std::terminate();
    }
    FReportOpen = false;
}
