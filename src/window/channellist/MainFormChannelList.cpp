#include "MainFormChannelList.h"

#include "ChatFormat.h"
#include "ConnectionListUnit.h"
#include "DialogServiceUnit.h"
#include "EventChain.h"
#include "FindChannelsFormUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormUnit.h"
#include "ProgressFormUnit.h"

#include <QAction>

#include <mutex>

struct TMainFormChannelList::TSink
{
    std::mutex Lock;
    std::shared_ptr<TChannelListBuffer> Buffer; // null while no browser is open
    TIRCThread *Connection = nullptr;           // the browsed connection

    void Set(std::shared_ptr<TChannelListBuffer> buffer, TIRCThread *connection)
    {
        std::lock_guard guard(Lock);
        Buffer = std::move(buffer);
        Connection = connection;
    }
    std::shared_ptr<TChannelListBuffer> BufferFor(TIRCThread *connection)
    {
        std::lock_guard guard(Lock);
        return connection && connection == Connection ? Buffer : nullptr;
    }
    TIRCThread *Browsed()
    {
        std::lock_guard guard(Lock);
        return Buffer ? Connection : nullptr;
    }
};

TMainFormChannelList::TMainFormChannelList(TMainForm *form)
    : QObject(form)
    , FForm(form)
    , FSink(std::make_shared<TSink>())
{
    setObjectName(QStringLiteral("ChannelList"));
    // Created with the window and reused for every task that shows progress.
    FProgress = new TProgressForm(form);
    if (form->FindChannelsAction)
        connect(form->FindChannelsAction, &QAction::triggered, this,
                &TMainFormChannelList::FindChannelsActionExecute);
}

TMainFormChannelList::~TMainFormChannelList()
{
    FSink->Set(nullptr, nullptr);
}

void TMainFormChannelList::FindChannelsActionExecute()
{
    TIRCThread *connection = FForm->CurrentConnection();
    if (!connection) {
        FForm->Dialogs().Message(FForm, QString(), QString::fromLatin1(NoConnectionText), mbOK, mtInformation);
        return;
    }
    if (FBrowser) {
        FBrowser->raise();
        FBrowser->activateWindow();
        return;
    }
    auto *browser = new TFindChannelsForm(FProgress, QString(), FForm);
    browser->setAttribute(Qt::WA_DeleteOnClose);
    FBrowser = browser;
    // The browser is closed before its connection can go (any connection's
    // end closes it), and the sink is cleared with it; the requests hold a
    // handle on the connection and check the sink all the same, so a late
    // call reaches nothing.
    std::shared_ptr<TSink> sink = FSink;
    const TConnectionRef ref = FForm->Connections().Ref(connection);
    TFindChannelsConnection requests;
    requests.IsConnected = [sink, ref] {
        return ref && sink->Browsed() == ref.get() && ref->IsConnected();
    };
    requests.ListChannels = [sink, ref](const QString &mask, const QString &filter) {
        if (ref && sink->Browsed() == ref.get())
            ref->ListChannels(mask.toUtf8(), filter.toUtf8());
    };
    requests.Join = [sink, ref](const QString &channel) {
        if (ref && sink->Browsed() == ref.get())
            ref->Join(channel.toUtf8());
    };
    const QString network = connection->Server.Network();
    const QString name = network.isEmpty() ? connection->Server.Host() : network;
    requests.NetworkName = [name] { return name; };
    FSink->Set(browser->Buffer(), connection);
    connect(browser, &QObject::destroyed, this, &TMainFormChannelList::BrowserClosed);
    connect(browser, &QDialog::finished, this, &TMainFormChannelList::BrowserClosed);
    browser->SetConnection(requests);
    // Modal over the window; the list's events keep arriving meanwhile.
    browser->open();
}

void TMainFormChannelList::BrowserClosed()
{
    FSink->Set(nullptr, nullptr);
}

void TMainFormChannelList::OnChannelListEnd(TIRCThread *connection)
{
    if (FBrowser && FSink->Browsed() == connection)
        FBrowser->ChannelListEnd();
}

void TMainFormChannelList::OnTryAgain(TIRCThread *connection, const QByteArray &message)
{
    if (FBrowser && FSink->Browsed() == connection)
        FBrowser->TryAgain(DecodeIrcText(message));
}

void TMainFormChannelList::OnConnectionEnded(TIRCThread *)
{
    if (!FBrowser)
        return;
    QPointer<TFindChannelsForm> browser = FBrowser;
    FSink->Set(nullptr, nullptr);
    browser->ConnectionEnded();
}

void TMainFormChannelList::AttachHandlers(TIRCThread *connection)
{
    if (!connection)
        return;
    // Reading thread: decoded there, appended to the open browser's buffer
    // when it browses this connection; no hand-over per channel.
    std::shared_ptr<TSink> sink = FSink;
    Chain(connection->OnChannelListItem,
          [sink](TIRCThread *c, const QByteArray &channel, const QByteArray &topic, int count) {
              if (std::shared_ptr<TChannelListBuffer> buffer = sink->BufferFor(c))
                  buffer->Append({DecodeIrcText(channel), count, StripControlChars(DecodeIrcText(topic))});
          });
    QPointer<TMainFormChannelList> guard(this);
    Chain(connection->OnChannelListEnd, [guard](TIRCThread *c, const QList<QByteArray> &) {
        if (guard)
            guard->OnChannelListEnd(c);
    });
    Chain(connection->OnTryAgain, [guard](TIRCThread *c, const QByteArray &message) {
        if (guard)
            guard->OnTryAgain(c, message);
    });
}
