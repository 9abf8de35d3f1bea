/*
 * Decides where a line from a sender the user did not ask for goes: the sender's query tab if one
 * is open, a new one while the connection has fewer than MaxAutoQueryTabs, otherwise the server
 * tab. A dynamic property on the server tab records that the limit notice was shown. It is cleared
 * whenever a query tab is opened, so the notice appears once per run of turned-away senders.
 */
#include "QueryTabLimit.h"

#include "MainFormUnit.h"
#include "TabSheets.h"

namespace {
// Set on a server tab once it has said that no more query tabs are opened.
constexpr char KToldProperty[] = "orvaneQueryTabLimitTold";
} // namespace

QString QueryTabLimitText()
{
    return QStringLiteral("%1 private conversations are open: messages from new senders are shown here")
        .arg(MaxAutoQueryTabs);
}

int QueryTabCount(const TMainForm *form, const TIRCThread *connection)
{
    int count = 0;
    for (TTabSheet *page : form->Tabs()) {
        const auto *query = dynamic_cast<const TUserTabSheet *>(page);
        // Tabs being destroyed are left out, so a closing tab frees its place at once.
        if (query && !query->Destroying && query->Connection == connection)
            ++count;
    }
    return count;
}

TIRCTabSheet *AutoQueryTab(TMainForm *form, TIRCThread *connection, const QString &nick)
{
    if (!form || form->Closing())
        return nullptr;
    if (TUserTabSheet *query = form->FindQueryTab(connection, nick))
        return query;
    TServerTabSheet *server = form->FindServerTab(connection);
    // Without a server tab there is nowhere else to write, so a query tab is opened even past the
    // limit.
    if (QueryTabCount(form, connection) < MaxAutoQueryTabs || !server) {
        if (server)
            server->setProperty(KToldProperty, false);
        return form->CreateQueryTab(connection, nick);
    }
    if (!server->property(KToldProperty).toBool()) {
        server->setProperty(KToldProperty, true);
        const QString text = QueryTabLimitText();
        form->AddLine(lkWarning, server, text);
        form->AddStatusMessage(text);
    }
    return server;
}
