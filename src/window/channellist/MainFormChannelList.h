// The channel list browser on the main window: the "Find channels" action,
// the shared progress dialog, the three connection events that feed an open
// browser, and closing the browser when any connection ends.
//
// One TMainFormChannelList belongs to a main window (a child object of it);
// the application's start builds it and hands it to the lifecycle, which
// gives every connection its handlers (AttachHandlers) and tells it when a
// connection has ended. Everything here runs on the window thread; the
// channel-list item handler runs where the connection's lines are handled
// (normally the window thread too, but it is safe on any thread) and only
// appends to the open browser's buffer.
#pragma once

#include "FindChannelsFormUnit.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class TIRCThread;
class TMainForm;
class TProgressForm;

class TMainFormChannelList : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *NoConnectionText =
        "You need to be connected or choose a tab from the server you want to search for channels (i.e. not debug "
        "or dcc transfers tab).";

    // The channel list part of a main window: wires the Find channels action
    // and creates the shared progress dialog.
    explicit TMainFormChannelList(TMainForm *form);
    ~TMainFormChannelList() override;

    // Opens the browser on the current connection (modal, freed when it
    // closes), or says why it cannot.
    void FindChannelsActionExecute();
    // The browser while it is open, else null.
    TFindChannelsForm *Browser() const { return FBrowser; }
    // The progress dialog: one for the whole run, shared with other tasks.
    TProgressForm *ProgressForm() const { return FProgress; }

    // Gives a connection the channel list handlers (the list's items, its
    // end and the server's refusal), next to those assigned before.
    void AttachHandlers(TIRCThread *connection);

    // ---- connection events
    void OnChannelListEnd(TIRCThread *connection);
    void OnTryAgain(TIRCThread *connection, const QByteArray &message);
    // Any connection ended (the lifecycle tells): an open browser keeps what
    // its search received and closes.
    void OnConnectionEnded(TIRCThread *connection);

private:
    // What the item handlers reach: the open browser's buffer and the
    // connection it was opened for. Shared with the handlers, so it outlives
    // this object while a connection still holds them.
    struct TSink;

    void BrowserClosed();

    TMainForm *FForm;
    TProgressForm *FProgress = nullptr;
    QPointer<TFindChannelsForm> FBrowser;
    std::shared_ptr<TSink> FSink;
};
