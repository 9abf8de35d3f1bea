// Query tabs that others open: every private message, notice, CTCP or
// invitation from a new nick would open a tab, so a few hundred bots could
// open a few hundred tabs (and their log files). A connection opens at most
// MaxAutoQueryTabs query tabs by itself; lines of new senders beyond that go
// to its server tab, which says so once.
#pragma once

#include <QString>

class TIRCTabSheet;
class TIRCThread;
class TMainForm;

constexpr int MaxAutoQueryTabs = 100;

// The text the server tab (and the status bar) shows when the limit is met.
QString QueryTabLimitText();

// The tab for a line from nick that the user did not ask for: the nick's
// query tab, opened when there is none and the connection has fewer than
// MaxAutoQueryTabs query tabs; otherwise the connection's server tab (told
// once until a query tab can be opened again). Null while the window closes.
// Window thread.
TIRCTabSheet *AutoQueryTab(TMainForm *form, TIRCThread *connection, const QString &nick);

// The query tabs of a connection that are not being closed.
int QueryTabCount(const TMainForm *form, const TIRCThread *connection);
