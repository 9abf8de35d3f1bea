// The whole client as a flood from a loopback server reaches it: the main
// window with its chat logs, actions and presentation, and one connection,
// "me" on the network BenchNet, registered with the server at the port given.
#pragma once

#include "ChatLogUnit.h"
#include "IRCThreadUnit.h"
#include "MainFormActions.h"
#include "MainFormEvents.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"

#include <QApplication>
#include <QElapsedTimer>

#include <memory>

struct TBenchClientWindow
{
    std::unique_ptr<TMainForm> Form;
    TIRCThread *Connection = nullptr; // owned by the form's connection list

    // Waits at most 10 s for registration; Ready() tells whether it came.
    explicit TBenchClientWindow(quint16 port)
    {
        Form = std::make_unique<TMainForm>();
        auto *logs = new TChatLogs(Form.get());
        Form->SetChatLogs(logs);
        auto *actions = new TMainFormActions(Form.get());
        auto *presenter = new TConnectionPresenter(Form.get(), actions);
        Form->resize(1000, 700);
        Form->show();
        QApplication::processEvents();

        Connection = new TIRCThread();
        Connection->ChangeNickname("me");
        Connection->Username = "me";
        Connection->RealName = "Bench";
        TIRCServer entry;
        entry.SetHost(QStringLiteral("127.0.0.1"));
        entry.SetNetwork(QStringLiteral("BenchNet"));
        Connection->Server = entry;
        presenter->Attach(Connection);
        actions->AttachHandlers(Connection);
        Form->Connections().Add(std::unique_ptr<TIRCThread>(Connection));
        Form->CreateServerTab(Connection, QStringLiteral("127.0.0.1"));
        Connection->Connect("127.0.0.1", port);
        Connection->Start();
        QElapsedTimer timer;
        timer.start();
        while (!Ready() && timer.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ~TBenchClientWindow()
    {
        Form->BeginClosing();
        Form.reset();
        QApplication::processEvents();
    }

    bool Ready() const { return Connection->State() == TIRCThreadState::Registered; }
};
