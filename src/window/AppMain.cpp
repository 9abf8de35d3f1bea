/*
 * Keeps the main window in a guarded pointer that both the exception trap in notify and the
 * start-up routine use. RunOrvaneIRC creates the window, sets the pointer, runs the event loop,
 * then clears the pointer before destroying the window and the singletons. notify reports an
 * exception only while the pointer is set and rethrows it otherwise.
 */
#include "AppMain.h"

#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "VersionUnit.h"
#ifdef ORVANE_HAVE_REPORTS
#include "MainFormReports.h"
#include "UpdateCheckUnit.h"
#endif

#include <QFontDatabase>
#include <QPointer>

#include <memory>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#include <cstdlib>
#endif


namespace {

// QPointer becomes null by itself when the form is destroyed, so notify never reports to a deleted
// window.
QPointer<TMainForm> GMainForm;

// The readable name of an exception's class.
QByteArray TypeName(const std::type_info &type)
{
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns a buffer allocated with malloc, which must be freed with free. On
    // failure the mangled name from type.name() is returned.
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
}

bool TOrvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        // With no window to report to, the exception propagates just as it would from
        // QApplication::notify.
        if (!GMainForm)
            throw;
        const QByteArray type = TypeName(typeid(error));
        GMainForm->ShowExceptionReport(&error, type.constData());
    } catch (...) {
        if (!GMainForm)
            throw;
        GMainForm->ShowExceptionReport(nullptr, nullptr);
    }
    // After a report, the event counts as not handled.
    return false;
}

int RunOrvaneIRC(QApplication &app)
{
    QCoreApplication::setApplicationVersion(ApplicationVersionText());
#ifdef ORVANE_HAVE_REPORTS
    // Exceptions escaping connection event handlers reach the report too.
    InstallHandlerExceptionReports();
#endif
    // The chat font must be installed here.
    TMainConfig::SetFontCheck([](const QString &family) { return QFontDatabase::hasFamily(family); });

    // The main window, then the shared data module.
    auto form = std::make_unique<TMainForm>();
    // Set before exec, so exceptions raised inside the event loop reach the window's report.
    GMainForm = form.get();
    TGlobalDataModule::Instance();
    form->show();
    const int code = app.exec();
#ifdef ORVANE_HAVE_REPORTS
    // Requests to the web site still running end now.
    TWebRequestThread::AbortAll(2000);
#endif

    // Cleared before the form is destroyed, so an exception thrown during teardown is rethrown
    // instead of going to a window that is being destroyed.
    GMainForm = nullptr;
    form.reset();
    TGlobalDataModule::DestroyInstance();
    // These singletons are destroyed after the window and the data module.
    TServerList::DestroyInstance();
    TMainConfig::DestroyInstance();
    return code;
}
