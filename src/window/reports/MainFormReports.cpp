/*
 * Serves the main window's reports. The constructor registers this object with the window, wires
 * the About and Suggest actions and builds one colour picker for the run. The update check runs on
 * a TUpdateCheckThread whose callback decides whether to show the new-version notice. Exception
 * reports join the window's own report lines with the stack ThrowSiteStack recorded at the throw,
 * or the current stack when none matches, and replace proxy passwords before anything is shown.
 * Exceptions that escape connection handlers reach ReportHandlerException through the hand-over's
 * OnHandlerError, are shown on a later event-loop pass, and every dialog runs through the window's
 * dialog service.
 */
#include "MainFormReports.h"

#include "AboutFormUnit.h"
#include "ConfigUnit.h"
#include "ExceptionFormUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCEventHandover.h"
#include "InputRichEditUnit.h"
#include "MainFormUnit.h"
#include "MessageDlgUnit.h"
#include "ProgressFormUnit.h"
#include "SuggestFormUnit.h"
#include "TextColorFormUnit.h"
#include "ThrowSiteStack.h"
#include "UpdateCheckUnit.h"
#include "VersionUnit.h"

#include "KeltCompUnit.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>

#include <cstring>
#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace {

const QString UnknownExceptionLabel =
    QStringLiteral("An unknown exception occured. You are recommended to restart Orvane IRC as soon as possible.");

// With a GCC-compatible compiler the name is demangled by abi::__cxa_demangle, which returns a
// malloc'd buffer that is freed here; on a nonzero status, or with another compiler, the raw
// type_info::name text is returned instead.
QString TypeName(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && name) {
        QString result = QString::fromLatin1(name);
        std::free(name);
        return result;
    }
#endif
    return QString::fromLatin1(type.name());
}

// The thrown object an exception_ptr holds (the one its throw recorded).
const void *ThrownObject(const std::exception_ptr &error)
{
#if defined(__GLIBCXX__)
    // libstdc++ keeps exactly the thrown object's address in it.
    static_assert(sizeof(std::exception_ptr) == sizeof(void *));
    // The bytes are copied out rather than cast, and the resulting address is the one compared
    // with the objects __cxa_throw recorded in ThrowSiteStack's ring.
    const void *object = nullptr;
    std::memcpy(&object, &error, sizeof(object));
    return object;
#else
    // Here the exception is rethrown and caught. Only a std::exception yields an address, taken
    // with dynamic_cast to void * so it points at the most-derived object. Any other type gives
    // null, and then no throw-site stack is found.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return dynamic_cast<const void *>(&e);
    } catch (...) {
    }
    return nullptr;
#endif
}

} // namespace

// The two %s are filled in order with the values passed alongside it; CRLF pairs separate the
// paragraphs.
const QString TMainFormReports::NewVersionMessage =
    QStringLiteral("There is a new version available!\r\n\r\nYou have version %s but the latest version is %s"
                   "\r\n\r\nClick OK to go to the download page to get the latest version.");

// Parenting to the window means this object is deleted with it. SetReports makes the window's
// Reports() return this object, which InstallHandlerExceptionReports relies on. Each action is
// connected only if the window built it.
TMainFormReports::TMainFormReports(TMainForm *form)
    : QObject(form)
    , FForm(form)
{
    setObjectName(QStringLiteral("MainFormReports"));
    form->SetReports(this);
    if (form->AboutItem)
        connect(form->AboutItem, &QAction::triggered, this, &TMainFormReports::AboutActionExecute);
    if (form->SuggestAFeatureAction)
        connect(form->SuggestAFeatureAction, &QAction::triggered, this, &TMainFormReports::SuggestAFeatureActionExecute);

    // One colour picker for the whole run.
    FColorForm = new TColorForm(form);
    // The picker reads each palette cell by column and row from TGlobalDataModule::MircColorSet.
    FColorForm->SetColorInfo([](int column, int row) { return TGlobalDataModule::MircColorSet(column, row); });
}

int TMainFormReports::ExecDialog(QDialog *dialog)
{
    return FForm->Dialogs().Exec(dialog);
}

// ---------------------------------------------------------------------------
// Update check

void TMainFormReports::StartUpdateCheck()
{
    // The callback forwards only the success flag and the response body, and the body is then used
    // as the latest version text.
    auto *check = new TUpdateCheckThread;
    check->Start(this, [this](const TWebRequestResult &result) {
        UpdateCheckEnded(result.Succeeded, result.Body);
    });
}

void TMainFormReports::UpdateCheckEnded(bool succeeded, const QString &latestVersion)
{
    // The Closing check stops a late reply from opening a dialog over a window that is shutting
    // down.
    if (!succeeded || FForm->Closing())
        return;
    const QString version = ApplicationVersionText();
    // Only exact string equality suppresses the notice, so any other returned text shows it,
    // whatever its order relative to ours.
    if (latestVersion == version)
        return;
    const int answer = FForm->ShowRememberedMessage(NewVersionMessage, {version, latestVersion}, mrCancel,
                                                    mbOK | mbCancel, mtInformation);
    // Only an mrOk answer opens the page built from WebSiteUrl and DownloadPagePath.
    if (answer == mrOk)
        OpenWebPage(WebSiteUrl(DownloadPagePath));
}

// ---------------------------------------------------------------------------
// Help menu

void TMainFormReports::AboutActionExecute()
{
    // The form lives only for the modal run; the unique_ptr deletes it when ExecDialog returns.
    auto form = std::make_unique<TAboutForm>(FForm);
    form->SetPicture(TGlobalDataModule::Instance()->LargeImage(iiAbout).pixmap(64, 64));
    ExecDialog(form.get());
}

void TMainFormReports::SuggestAFeatureActionExecute()
{
    auto form = std::make_unique<TSuggestForm>(FForm);
    // The suggestion form gets the shared progress callbacks so that sending can show the progress
    // dialog.
    form->Progress = SendingProgress();
    ExecDialog(form.get());
}

// ---------------------------------------------------------------------------
// Progress dialog

TProgressForm *TMainFormReports::ProgressForm()
{
    // The dialog is found or created lazily. The QPointer member turns null if the dialog is
    // deleted, so the next call looks for it or creates it again.
    if (!FProgressForm) {
        // The window's shared progress dialog when there is one already.
        FProgressForm = FForm->findChild<TProgressForm *>();
        if (!FProgressForm)
            FProgressForm = new TProgressForm(FForm);
    }
    return FProgressForm;
}

TSendingProgress TMainFormReports::SendingProgress()
{
    // The closures capture a QPointer rather than the raw form, so a deleted dialog turns each of
    // them into a no-op.
    QPointer<TProgressForm> progress(ProgressForm());
    TSendingProgress result;
    result.IsShown = [progress] { return progress && progress->isVisible(); };
    result.ShowModal = [progress](const QString &task, const QString &description) {
        if (!progress)
            return;
        progress->TaskLabel->setText(task);
        progress->DescriptionLabel->setText(description);
        progress->DescriptionLabel->show();
        // Marquee mode with no cancel handler, because the send has no measurable progress.
        progress->ProgressBar->SetMarquee(true);
        progress->SetOnCancel({});
        // exec blocks in a nested event loop; Close ends it through reject.
        progress->exec();
    };
    result.Close = [progress] {
        if (progress && progress->isVisible())
            progress->reject();
    };
    return result;
}

// ---------------------------------------------------------------------------
// Exception report

QStringList TMainFormReports::Secrets()
{
    // Only the proxy password is listed; with no config instance the list is empty and nothing is
    // hidden.
    QStringList secrets;
    if (TMainConfig *config = TMainConfig::Instance())
        secrets << config->ProxyPassword();
    return secrets;
}

QStringList TMainFormReports::ExceptionReportLines(const std::exception *error, const char *typeName) const
{
    QStringList lines = FForm->ExceptionReportLines(error, typeName);
    // The stack of the throw; when none was recorded for this exception, the
    // stack of the place it was caught.
    const std::exception_ptr current = std::current_exception();
    // Inside a catch handler current_exception gives the handled exception, and ThrownObject
    // extracts its address. Outside a handler it is null, and the most-derived address of error is
    // used instead. Either address must match an object recorded by __cxa_throw on this thread.
    QStringList stack;
    if (current)
        stack = ThrowSiteStack(ThrownObject(current));
    else if (error)
        stack = ThrowSiteStack(dynamic_cast<const void *>(error));
    // An empty stack means no record matched, for example after eight newer throws on this thread
    // or on a platform that records none; the heading marks the caught-here stack that replaces
    // it.
    if (stack.isEmpty()) {
        lines << QStringLiteral("Call stack where the exception was caught:");
        stack = CurrentStack();
    }
    lines << stack;
    const QStringList secrets = Secrets();
    // Secrets are hidden line by line after the report is assembled, so the stack text is covered
    // as well.
    for (QString &line : lines)
        line = HideSecrets(line, secrets);
    return lines;
}

void TMainFormReports::ShowExceptionReport(const std::exception *error, const char *typeName)
{
    // Without an exception object the fixed label is used; otherwise the label is built from the
    // type name (empty when null) and what().
    QString label = UnknownExceptionLabel;
    if (error) {
        label = QStringLiteral("Unhandled exception of type ") + QString::fromLatin1(typeName ? typeName : "")
                + QStringLiteral(" occured:\n") + QString::fromLocal8Bit(error->what());
    }
    // The form is a stack object; ExecDialog runs it modally and it is destroyed on return.
    TExceptionForm form(FForm);
    // The description is masked on its own, apart from the report lines, because what() can carry
    // a password.
    form.SetDescription(HideSecrets(label, Secrets()));
    form.SetReportLines(ExceptionReportLines(error, typeName));
    form.SetImage(TGlobalDataModule::Instance()->LargeImage(iiException).pixmap(32, 32));
    form.Progress = SendingProgress();
    ExecDialog(&form);
}

void TMainFormReports::ReportHandlerException(const std::exception_ptr &error)
{
    // A null pointer means nothing was caught, so no report is queued.
    if (!error)
        return;
    // The report is shown after the connection's thread has gone on; the
    // exception lives on in the pointer, and its records on this thread.
    QPointer<TMainForm> form(FForm);
    // A zero-delay singleShot runs the lambda on a later event-loop pass, and it is dropped if
    // this object is deleted first. The QPointer covers the window. The captured exception_ptr
    // keeps the exception alive until then.
    QTimer::singleShot(0, this, [form, error] {
        if (!form)
            return;
        try {
            // Rethrowing here makes current_exception valid inside ExceptionReportLines, so the
            // throw-site record is found by address; a rethrow does not pass through __cxa_throw,
            // so the records are left unchanged.
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            // typeid on the reference gives the dynamic type. The QByteArray keeps the char data
            // alive for the whole call.
            const QByteArray type = TypeName(typeid(e)).toLatin1();
            form->ShowExceptionReport(&e, type.constData());
        } catch (...) {
            // A non-std exception has no object or type to show, so the unknown-exception label is
            // used.
            form->ShowExceptionReport(nullptr, nullptr);
        }
    });
}

void InstallHandlerExceptionReports()
{
    // The handler returns true once a top-level TMainForm with reports has taken the exception,
    // and false when none has.
    TEventHandover::Instance().OnHandlerError = [](const std::exception_ptr &error) {
        // The main window of the application, if it has its reports.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TMainForm *>(widget)) {
                if (TMainFormReports *reports = form->Reports()) {
                    reports->ReportHandlerException(error);
                    return true;
                }
            }
        }
        return false;
    };
}

// ---------------------------------------------------------------------------
// Colour picker

void TMainFormReports::ShowColorPicker(TInputRichEdit *input, const QRect &caretOnScreen)
{
    // Both an input and the picker built in the constructor are needed.
    if (!input || !FColorForm)
        return;
    // The picker can outlive the input; a deleted input makes both callbacks do nothing.
    QPointer<TInputRichEdit> target(input);
    TColorTarget colorTarget;
    colorTarget.SetTextColor = [target](int index) {
        if (!target)
            return;
        target->SetTypingForeColor(index);
        target->setFocus();
    };
    colorTarget.InsertColored = [target](const QString &character, int foreIndex, int backIndex) {
        if (!target)
            return;
        // At the end of the text, with the colours; the caret goes past it.
        QTextCursor cursor = target->textCursor();
        // Moving the cursor to the end first means the insert never replaces a selection or lands
        // in mid-text.
        cursor.movePosition(QTextCursor::End);
        target->setTextCursor(cursor);
        // A negative fore index keeps the current typing colour, while the back index is always
        // set.
        if (foreIndex >= 0)
            target->SetTypingForeColor(foreIndex);
        target->SetTypingBackColor(backIndex);
        target->insertPlainText(character);
        target->setFocus();
    };
    FColorForm->SetTarget(colorTarget);
    // The screen under the caret's centre keeps the picker on the same monitor. When no screen is
    // found there, the primary screen is used, and failing that a fixed 1024x768 area.
    QScreen *screen = QGuiApplication::screenAt(caretOnScreen.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    FColorForm->ShowAt(TInputRichEdit::ColorPickerPosition(caretOnScreen, FColorForm->size(), area));
}
