// Small helpers shared by the window layer's tests.
#pragma once

#include "AppMain.h"
#include "ChatLogUnit.h"
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IdentServerUnit.h"
#include "KlRichEdit.h"
#include "MainFormActions.h"
#include "MainFormEvents.h"
#include "MainFormUnit.h"
#include "ServerListUnit.h"
#include "TabSheets.h"
#include "TestProcess.h"
#include "VersionUnit.h"

#include <QCoreApplication>
#include <QSettings>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <memory>

namespace windowtest {

// Serves the window thread's event loop until cond holds or ms have passed;
// the result is cond's last answer.
template <typename Cond>
bool ServeUntil(Cond cond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > ms)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return true;
}

// The lines of a tab's view.
inline QStringList ViewLines(const TIRCTabSheet *tab)
{
    QStringList lines;
    if (!tab)
        return lines;
    for (int i = 0; i < tab->View->LineCount(); ++i)
        lines << tab->View->LineText(i);
    return lines;
}

// A throw-away profile in folder for a test that connects: settings and
// server list there, no remembered answers, no first-run notice, the given
// identity, no update check (and any check goes to a loopback port where
// nothing listens), the ident responder on a free loopback port, never 113.
inline TMainConfig *UseThrowAwayProfile(const QString &folder, const QString &nick = QStringLiteral("me"),
                                        const QString &realName = QStringLiteral("Test"))
{
    TMainConfig::SetInstanceFolder(folder);
    TServerList::SetInstanceFolder(folder);
    TGlobalDataModule::AppRegStorage()->clear();
    TGlobalDataModule::WriteBool(QStringLiteral("FirstRun"), false);
    TMainConfig *config = TMainConfig::Instance();
    config->SetNickname(nick);
    config->SetUsername(nick);
    config->SetRealName(realName);
    config->SetCheckUpdateOnStartup(false);
    SetMakerWebSite(QStringLiteral("http://127.0.0.1:%1").arg(testsupport::FreeLoopbackPort()));
    TIdentServer::Instance()->SetPort(testsupport::FreeLoopbackPort());
    TIdentServer::Instance()->SetBindAddress(QHostAddress::LocalHost);
    return config;
}

// The main window of a test with its parts: the chat logs, the actions and
// the presentation, and the lifecycle only when asked for (it runs the steps
// of the first show). Every message box is answered by answer.
inline TMainWindowParts BuildTestWindow(bool withLifecycle, TDialogService::TMessageAnswer answer)
{
    TMainWindowParts parts;
    if (withLifecycle) {
        parts = BuildMainWindow();
    } else {
        parts.Form = std::make_unique<TMainForm>();
        TMainForm *form = parts.Form.get();
        parts.ChatLogs = new TChatLogs(form);
        form->SetChatLogs(parts.ChatLogs);
        parts.Actions = new TMainFormActions(form);
        parts.Presenter = new TConnectionPresenter(form, parts.Actions);
    }
    parts.Form->Dialogs().MessageAnswer = std::move(answer);
    return parts;
}

// Shows the window at the size the tests expect; true once it is exposed.
inline bool ShowTestWindow(TMainForm *form)
{
    form->resize(900, 600);
    form->show();
    return QTest::qWaitForWindowExposed(form);
}

// Ends a test's window without questions.
inline void CloseTestWindow(std::unique_ptr<TMainForm> &form)
{
    if (form) {
        form->BeginClosing();
        form.reset();
    }
    QCoreApplication::processEvents();
}

// A connection for a test, owned by the window's connection list.
inline TIRCThread *AddTestConnection(TMainForm *form, TIRCThread *connection)
{
    return form->Connections().Add(std::unique_ptr<TIRCThread>(connection));
}

} // namespace windowtest
