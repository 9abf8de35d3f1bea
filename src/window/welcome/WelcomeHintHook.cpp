/*
 * Creates the welcome hint over the main window's page control, keeps it covering that control and
 * visible only while no tab is shown, and routes its two buttons. A placer object recomputes the
 * hint's geometry and visibility on each resize, layout request and current-tab change of the page
 * control. Connect triggers the form's connect action. The demo button's address is split into
 * host and port and a connection is started through the form's lifecycle with a matching or newly
 * built server entry; without a lifecycle it falls back to the connect action.
 */
#include "WelcomeHintHook.h"

#include "ConfigUnit.h"
#include "MainFormLifecycle.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "WelcomeHintUnit.h"

#include <QAction>
#include <QEvent>
#include <QPointer>

namespace {

// Keeps the hint over the whole page control and shown exactly while no tab
// is visible.
class TWelcomeHintPlacer : public QObject {
public:
    // Parented to the hint, so the placer is freed with it; the first Update makes the hint match
    // the tabs already present.
    TWelcomeHintPlacer(TMainForm *form, TWelcomeHint *hint) : QObject(hint), FForm(form), FHint(hint)
    {
        form->MainPageControl->installEventFilter(this);
        connect(form->MainPageControl, &QTabWidget::currentChanged, this, [this] { Update(); });
        Update();
    }

    void Update()
    {
        QTabWidget *pages = FForm->MainPageControl;
        bool anyShown = false;
        // Stops at the first visible tab; with no tabs, or none visible, anyShown stays false and
        // the hint is shown.
        for (int i = 0; i < pages->count() && !anyShown; ++i)
            anyShown = pages->isTabVisible(i);
        FHint->setGeometry(pages->rect());
        FHint->setVisible(!anyShown);
        // Keeps the hint above the pages it covers.
        if (!anyShown)
            FHint->raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == FForm->MainPageControl &&
            (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            Update();
        // Returning false lets the page control still handle the event itself.
        return false;
    }

private:
    TMainForm *FForm;
    TWelcomeHint *FHint;
};

// The demo server's entry in the server list, or a new entry for it.
TIRCServer DemoServerEntry(const QString &host, const QString &port)
{
    TServerList *list = TServerList::Instance();
    for (int i = 0; i < list->Count(); ++i) {
        const TIRCServer *server = list->Items(i);
        // The port from SplitAddress is a bare number, so an entry whose trimmed Ports text holds
        // more than that one number does not match.
        if (server->Host() == host && server->Ports().trimmed() == port)
            return *server;
    }
    // The new entry is only returned here; this function does not add it to the list.
    TIRCServer server;
    server.SetName(QStringLiteral("Orvane IRC demo"));
    server.SetHost(host);
    server.SetPorts(port);
    server.SetNetwork(QStringLiteral("Demo"));
    return server;
}

} // namespace

TWelcomeHint *AttachWelcomeHint(TMainForm *form)
{
    auto *hint = new TWelcomeHint(form->MainPageControl);
    hint->SetDemoServer(TWelcomeHint::DemoServerFromEnvironment());
    new TWelcomeHintPlacer(form, hint);

    QObject::connect(hint, &TWelcomeHint::ConnectRequested, form, [form] {
        if (form->ConnectAction)
            form->ConnectAction->trigger();
    });
    QObject::connect(hint, &TWelcomeHint::DemoServerRequested, form, [form](const QString &address) {
        QString host, port;
        // An address that does not parse does nothing, not even the connect dialog.
        if (!TWelcomeHint::SplitAddress(address, host, port))
            return;
        if (TMainFormLifecycle *lifecycle = form->Lifecycle()) {
            TMainConfig *config = TMainConfig::Instance();
            lifecycle->StartConnection(config->Nickname(), config->Username(), false, DemoServerEntry(host, port),
                                       config->RealName());
            return;
        }
        if (form->ConnectAction)
            form->ConnectAction->trigger();
    });
    return hint;
}
