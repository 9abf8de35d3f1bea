/*
 * Builds the main window and its parts, runs the event loop, then tears down the shared singletons
 * in a fixed order. TOrvaneApplication catches exceptions thrown while an event is delivered and
 * passes them to the main form's exception report through the shared GMainForm pointer.
 * RunOrvaneIRC sets that pointer before the window is shown and clears it before the window is
 * destroyed. While it is clear, exceptions are rethrown instead of being reported.
 */
#include "AppMain.h"

#include "ChatLogUnit.h"
#include "ConfigUnit.h"
#include "DCCWindowUnit.h"
#include "GlobalDataModuleUnit.h"
#include "MainFormActions.h"
#include "MainFormChannelList.h"
#include "MainFormEvents.h"
#include "MainFormLifecycle.h"
#include "MainFormSettings.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "VersionUnit.h"
#include "MainFormReports.h"
#include "UpdateCheckUnit.h"

#include <QFontDatabase>
#include <QPointer>

#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif


namespace {

// A QPointer becomes null by itself once the form is destroyed, so notify() can test it before
// using it.
QPointer<TMainForm> GMainForm;

// The readable name of an exception's class.
QByteArray TypeName(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer that the caller must free; any nonzero status falls
    // through to the raw mangled name.
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && name) {
        QByteArray result(name);
        std::free(name);
        return result;
    }
#endif
    return QByteArray(type.name());
}

} // namespace

TOrvaneApplication::TOrvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvane IRC"));
    setOrganizationName(QString());
}

// The special members are defaulted here rather than in the header because destroying the
// unique_ptr needs TMainForm to be complete, and the header only forward-declares it.
TMainWindowParts::TMainWindowParts() = default;
TMainWindowParts::TMainWindowParts(TMainWindowParts &&) noexcept = default;
TMainWindowParts &TMainWindowParts::operator=(TMainWindowParts &&) noexcept = default;
TMainWindowParts::~TMainWindowParts() = default;

// The order matters: Actions comes before DCC and Presenter, which receive it. Presenter, Actions
// and ChannelList come before Lifecycle, and Lifecycle comes before Settings. The raw part
// pointers are never deleted by the struct, whose destructor only resets Form.
TMainWindowParts BuildMainWindow()
{
    TMainWindowParts parts;
    parts.Form = std::make_unique<TMainForm>();
    TMainForm *form = parts.Form.get();
    parts.ChatLogs = new TChatLogs(form);
    form->SetChatLogs(parts.ChatLogs);
    parts.Actions = new TMainFormActions(form);
    parts.DCC = new TDCCWindow(form, parts.Actions);
    form->SetDCCWindow(parts.DCC);
    parts.Presenter = new TConnectionPresenter(form, parts.Actions);
    parts.ChannelList = new TMainFormChannelList(form);
    parts.Lifecycle = new TMainFormLifecycle(form, parts.Presenter, parts.Actions, parts.ChannelList);
    parts.Settings = new TMainFormSettings(form, parts.Lifecycle);
    parts.Reports = new TMainFormReports(form);
    TMainFormReports *reports = parts.Reports;
    // The lambda ignores its form argument and calls the captured reports object.
    parts.Lifecycle->StartUpdateCheck = [reports](TMainForm *) { reports->StartUpdateCheck(); };
    return parts;
}

// When no main form is set, the exception is rethrown unchanged. Otherwise a std::exception is
// reported with its demangled class name, and any other exception with no details. In both cases
// the event counts as not handled (false).
bool TOrvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        if (!GMainForm)
            throw;
        const QByteArray type = TypeName(typeid(error));
        GMainForm->ShowExceptionReport(&error, type.constData());
    } catch (...) {
        if (!GMainForm)
            throw;
        GMainForm->ShowExceptionReport(nullptr, nullptr);
    }
    return false;
}

int RunOrvaneIRC(QApplication &app)
{
    QCoreApplication::setApplicationVersion(ApplicationVersionText());
    // Exceptions escaping connection event handlers reach the report too.
    InstallHandlerExceptionReports();
    // The chat font must be installed here.
    TMainConfig::SetFontCheck([](const QString &family) { return QFontDatabase::hasFamily(family); });

    // The main window with its parts, then the shared data module.
    TMainWindowParts parts = BuildMainWindow();
    // This is set before show() so that exceptions raised by the first paint and every later event
    // reach the report.
    GMainForm = parts.Form.get();
    // The shared module is created now, before any window code calls Instance().
    TGlobalDataModule::Instance();
    parts.Form->show();
    const int code = app.exec();
    // Requests to the web site still running end now.
    TWebRequestThread::AbortAll(2000);

    // This is cleared before the form is destroyed, so an exception thrown during teardown is
    // rethrown rather than sent to a dying window.
    GMainForm = nullptr;
    parts.Form.reset();
    TGlobalDataModule::DestroyInstance();
    TServerList::DestroyInstance();
    TMainConfig::DestroyInstance();
    return code;
}
