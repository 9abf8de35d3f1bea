// The application's start: builds the main window and its parts, joins them,
// runs the event loop and tears down in order.
#pragma once

#include <QApplication>

#include <memory>

class TChatLogs;
class TConnectionPresenter;
class TDCCWindow;
class TMainForm;
class TMainFormActions;
class TMainFormChannelList;
class TMainFormLifecycle;
class TMainFormSettings;
class TMainFormReports;

// Routes exceptions that escape an event handler to the main window's
// exception report instead of ending the process.
class TOrvaneApplication : public QApplication
{
    Q_OBJECT

public:
    TOrvaneApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// The main window and the parts that give it its behaviour, each handed the
// others it needs. The parts are child objects of the window and go with it.
struct TMainWindowParts
{
    std::unique_ptr<TMainForm> Form;
    TChatLogs *ChatLogs = nullptr;
    TMainFormActions *Actions = nullptr;
    TMainFormChannelList *ChannelList = nullptr;
    TDCCWindow *DCC = nullptr;   // offers, DCC chats and the transfers tab
    TConnectionPresenter *Presenter = nullptr;
    TMainFormLifecycle *Lifecycle = nullptr;
    TMainFormSettings *Settings = nullptr;
    TMainFormReports *Reports = nullptr; // web site, reports, colour picker

    TMainWindowParts();
    TMainWindowParts(TMainWindowParts &&) noexcept;
    TMainWindowParts &operator=(TMainWindowParts &&) noexcept;
    ~TMainWindowParts();
};

// Builds the main window with every part, not shown yet: the chat logs, the
// user and channel actions, the presentation of connection events, the
// channel list browser, the lifecycle of connections (which starts them with
// the presentation's, the actions' and the channel list's handlers, and tells
// the channel list when one ends), the settings dialog's Settings action, and
// the reports (update check, About, Suggest, the exception report, the colour
// picker).
TMainWindowParts BuildMainWindow();

// Creates the forms in start-up order, shows the main window and runs the
// event loop; returns the exit code.
int RunOrvaneIRC(QApplication &app);
