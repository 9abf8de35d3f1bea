// The main window's side of the maker's web site and of the reports: the
// update check at start and its new-version notice, the Help menu's "About..."
// and "Suggest a feature", the exception report of an exception nobody
// handled, and the colour picker of the input lines (Ctrl+K).
//
// One TMainFormReports belongs to the main window (a child object of it),
// built with the window (BuildMainWindow). Everything here runs on the window
// thread.
#pragma once

#include "SendingUnit.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QDialog;
class TColorForm;
class TExceptionForm;
class TInputRichEdit;
class TMainForm;
class TProgressForm;

class TMainFormReports : public QObject
{
    Q_OBJECT

public:
    // Becomes the window's reports (TMainForm::Reports) and takes over its
    // About and Suggest actions.
    explicit TMainFormReports(TMainForm *form);

    TMainForm *Form() const { return FForm; }

    // ---- update check
    // Starts the check whose end shows the new-version notice (what the
    // first show does when CheckUpdateOnStartup is set).
    void StartUpdateCheck();
    // The end of that check: nothing after a failure or when the latest
    // version text equals ours; otherwise the notice, and OK opens the
    // download page.
    void UpdateCheckEnded(bool succeeded, const QString &latestVersion);
    // The notice's text, with "%s" for our version and then the latest.
    static const QString NewVersionMessage;

    // ---- Help menu
    void AboutActionExecute();
    void SuggestAFeatureActionExecute();

    // ---- exception report
    // Fills and shows the report of an exception nobody handled (null: no
    // exception object). The stack is the one recorded where it was thrown.
    void ShowExceptionReport(const std::exception *error, const char *typeName);
    // The report lines, passwords replaced by "***".
    QStringList ExceptionReportLines(const std::exception *error, const char *typeName) const;
    // The passwords the report must not contain.
    static QStringList Secrets();
    // An exception that escaped a connection event handler: the report is
    // built now and shown once the handler's caller has been released.
    void ReportHandlerException(const std::exception_ptr &error);

    // ---- colour picker
    TColorForm *ColorForm() const { return FColorForm; }
    // Ctrl+K in an input line: the picker serves that input, centred above
    // its caret (given in screen coordinates).
    void ShowColorPicker(TInputRichEdit *input, const QRect &caretOnScreen);

    // ---- the shared progress dialog while a report or suggestion is sent
    TProgressForm *ProgressForm();
    TSendingProgress SendingProgress();

private:
    // Through the window's dialog service (tests answer there).
    int ExecDialog(QDialog *dialog);

    TMainForm *FForm;
    TColorForm *FColorForm = nullptr;
    QPointer<TProgressForm> FProgressForm;
};

// The handler the window installs for exceptions that escape connection event
// handlers (the connection's hand-over calls it on the window thread).
void InstallHandlerExceptionReports();
