// Direct connections on the real main window, headless: received offers
// (a table of hostile ones), the accept commands and the "Accept chat"
// drop-down, the transfers tab's rows in each state with their links and
// the 200 ms refresh; two of our windows on ngircd offering each other a
// file and a chat; the same both ways with irssi as the peer; and a file
// from WeeChat.
#include "DCCWindowUnit.h"
#include "WindowTestUtil.h"
#include "ConfigUnit.h"
#include "GlobalDataModuleUnit.h"
#include "IRCThreadUnit.h"
#include "InputLineTab.h"
#include "MainFormActions.h"
#include "MainFormUnit.h"
#include "NgircdServer.h"
#include "TestProcess.h"
#include "TransferListUnit.h"
#include "WeechatPeer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::NgircdServer;

namespace {

// Runs the event loop until cond holds or ms runs out, and returns whether cond held. The default
// allows 10 seconds.
template <typename Cond>
bool Serve(Cond cond, int ms = 10000)
{
    return windowtest::ServeUntil(cond, ms);
}

// A file that cannot be opened hashes to "missing", which no hex digest equals, so a download that
// never arrived fails the comparison.
QByteArray Sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// One main window with its actions and its DCC part, built as the
// application builds them.
struct TWindow {
    // Sounds and Opened record what the DCC part would have played or opened, so tests can check
    // those effects without a sound device or a desktop.
    std::unique_ptr<TMainForm> Form;
    TMainFormActions *Actions = nullptr;
    TDCCWindow *DCC = nullptr;
    QStringList Sounds;
    QStringList Opened;

    void Create()
    {
        TMainWindowParts parts =
            windowtest::BuildTestWindow(false, [](const QString &, TMsgDlgButtons, TMsgDlgType) { return int(mrOk); });
        Form = std::move(parts.Form);
        Actions = parts.Actions;
        // The DCC part is built and handed to the form before it is shown, matching how the
        // application builds its main window.
        DCC = new TDCCWindow(Form.get(), Actions);
        Form->SetDCCWindow(DCC);
        windowtest::ShowTestWindow(Form.get());
        DCC->PlaySound = [this](const QString &event) { Sounds << event; };
        DCC->OpenPathHook = [this](const QString &path) { Opened << path; };
        // A fixed local address, so own offers do not depend on the machine's network interfaces.
        DCC->LocalAddressHook = [] { return quint32(0x7F000001); };
    }
    void Destroy() { windowtest::CloseTestWindow(Form); }
};

class DCCWindowFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing the stored settings keeps values from earlier tests out of this one. The
        // download folder and the listening port range are then written fresh.
        TGlobalDataModule::AppRegStorage()->clear();
        ASSERT_TRUE(Downloads.isValid() && Files.isValid());
        TMainConfig *config = TMainConfig::Instance();
        config->SetDownloadDirectory(Downloads.path());
        config->WriteValue(QStringLiteral("MinDCCPort"), 41000);
        config->WriteValue(QStringLiteral("MaxDCCPort"), 41999);
        Me.Create();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Me.Form.get()));
    }
    void TearDown() override { Me.Destroy(); }

    TIRCThread *NewConnection()
    {
        // This connection is never connected. Tests that use it feed offers straight to
        // HandleDCCOffer.
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        windowtest::AddTestConnection(Me.Form.get(), connection);
        return connection;
    }
    // "me" on a real server at the port, its server tab in front, started.
    TIRCThread *ConnectToServer(quint16 port)
    {
        auto *connection = new TIRCThread();
        connection->ChangeNickname("me");
        connection->Username = "me";
        connection->RealName = "me";
        // Pacing is 0 so commands reach the server without delays that would slow down the timed
        // waits.
        connection->PacingMs = 0;
        Me.Actions->AttachHandlers(connection);
        windowtest::AddTestConnection(Me.Form.get(), connection);
        Me.Form->ActivateTab(Me.Form->CreateServerTab(connection, QStringLiteral("127.0.0.1")));
        connection->Connect("127.0.0.1", port);
        connection->Start();
        return connection;
    }
    void Offer(TIRCThread *connection, const QByteArray &params)
    {
        Me.Actions->HandleDCCOffer(connection, "bob", "bob@10.0.0.9", params);
    }
    QString LastLine(TIRCThread *connection)
    {
        const QStringList lines = windowtest::ViewLines(Me.Form->FindQueryTab(connection, QStringLiteral("bob")));
        // Empty when bob's query tab has no lines yet.
        return lines.isEmpty() ? QString() : lines.last();
    }
    TTransferList *List() const
    {
        // Null until the transfers tab has been created.
        return Me.Form->TransfersTab() ? Me.Form->TransfersTab()->FileTransferList : nullptr;
    }

    QTemporaryDir Downloads;
    QTemporaryDir Files;
    TWindow Me;
};

using DCCWindow = DCCWindowFixture;

TEST_F(DCCWindow, ReceivedOffersAreReadSafelyOrReportedAsThePeerSentThem)
{
    TIRCThread *connection = NewConnection();
    const QString malformed = QStringLiteral("Malformed DCC Chat request from bob (bob@10.0.0.9)");
    // SavedAs empty means no send record may be created; the line check alone decides the row.
    struct TCase {
        const char *Params;
        QString Line;      // contained in the query tab's last line
        QString SavedAs;   // file offers: the name in the download folder
    } cases[] = {
        {"SEND a.txt 3232235786 1025 100", QStringLiteral("DCC Send request from bob (bob@10.0.0.9) for 'a.txt', press Ctrl+E to accept"), QStringLiteral("a.txt")},
        {"SEND ../../x 2130706433 1025 1", QStringLiteral("for '../../x'"), QStringLiteral("x")},
        {"SEND ..\\x 2130706433 1025 1", QStringLiteral("for '..\\x'"), QStringLiteral("x")},
        {"SEND C:\\x 2130706433 1025 1", QStringLiteral("for 'C:\\x'"), QStringLiteral("x")},
        {"SEND /etc/x 2130706433 1025 1", QStringLiteral("for '/etc/x'"), QStringLiteral("x")},
        {"SEND CON 2130706433 1025 1", QStringLiteral("for 'CON'"), QStringLiteral("_CON")},
        {"SEND a<b>.txt 2130706433 1025 1", QStringLiteral("for 'a<b>.txt'"), QStringLiteral("a_b_.txt")},
        {"SEND .. 2130706433 1025 1", QStringLiteral("for '..'"), QStringLiteral("download")},
        {"SEND big.iso 2130706433 1025 2147483648", QStringLiteral("for 'big.iso'"), QStringLiteral("big.iso")},
        {"CHAT chat 2130706433 1025", QStringLiteral("DCC Chat request from bob (bob@10.0.0.9), press Ctrl+D to accept"), QString()},
        {"SEND  2130706433 1025", malformed, QString()},
        {"SEND a.txt 4294967296 1025 1", malformed, QString()},
        {"SEND a.txt 2130706433 0 1", malformed, QString()},
        {"SEND a.txt 2130706433 65536 1", malformed, QString()},
        {"SEND a.txt 2130706433 1025 -1", malformed, QString()},
        {"SEND a.txt 2130706433 1025 18446744073709551616", malformed, QString()},
        {"SEND a.txt 2130706433 1025 12abc", malformed, QString()},
        {"SEND a.txt 2130706433 1025", malformed, QString()},
        {"CHAT chat 2130706433", malformed, QString()},
        {"RESUME a.txt 1025 0", QStringLiteral("Unknown DCC type (RESUME) from bob (bob@10.0.0.9)"), QString()},
    };
    // From the table: a peer's path is cut to its last component ("../../x", "C:\x" and "/etc/x"
    // all become "x"), "CON" becomes "_CON", '<' and '>' become '_', and ".." becomes "download".
    // The query line quotes the name exactly as the peer sent it.
    const QDir folder(Downloads.path());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Params);
        // Kept for comparison, because a rejected offer must leave the last send request
        // unchanged.
        TDCCSendInfo *before = Me.DCC->LastSendRequest();
        Offer(connection, c.Params);
        EXPECT_TRUE(LastLine(connection).contains(c.Line)) << LastLine(connection).toStdString();
        if (c.SavedAs.isEmpty()) {
            EXPECT_EQ(Me.DCC->LastSendRequest(), before);
            continue;
        }
        TDCCSendInfo *info = Me.DCC->LastSendRequest();
        ASSERT_NE(info, before);
        // An offer stays inactive until it is accepted.
        EXPECT_FALSE(info->Active);
        EXPECT_EQ(info->GetLocalPath(), folder.filePath(c.SavedAs));
    }
    // The last SEND row is big.iso, whose 2147483648 does not fit in 31 bits and has to be kept
    // whole. Rejected rows come after it but do not replace it.
    EXPECT_EQ(Me.DCC->LastSendRequest()->Size, 2147483648LL);
    // Both the last send and the last chat offer gave 2130706433 as their address, which is read
    // here as 127.0.0.1.
    EXPECT_EQ(Me.DCC->LastSendRequest()->Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Me.DCC->LastChatRequest()->Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Me.DCC->LastChatRequest()->Port, 1025);
    // There are nine SEND rows with a SavedAs name: a.txt, the four paths, CON, a<b>.txt, .. and
    // big.iso. Rejected rows play no sound.
    EXPECT_EQ(Me.Sounds.count(QStringLiteral("OnDCCSendRequest")), 9);
    EXPECT_EQ(Me.Sounds.count(QStringLiteral("OnDCCChatRequest")), 1);
    // An incoming file offer shows the transfers tab without switching to it.
    ASSERT_TRUE(Me.Form->TransfersTab());
    EXPECT_NE(Me.Form->CurrentTab(), Me.Form->TransfersTab());
    EXPECT_TRUE(Me.Form->TransfersTab()->Activity);
    EXPECT_TRUE(Me.Form->DCCTransferTimer->isActive());
    EXPECT_TRUE(Me.Form->ShowTransfersAction->isChecked());
    // An offer alone writes nothing to the download folder.
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList());
}

TEST_F(DCCWindow, AcceptCommandsSayWhenThereIsNothingToAccept)
{
    TIRCThread *connection = NewConnection();
    Me.Form->ActivateTab(Me.Form->CreateQueryTab(connection, QStringLiteral("bob")));
    auto *query = Me.Form->FindQueryTab(connection, QStringLiteral("bob"));
    // With no offers yet, Ctrl+D and Ctrl+E each write exactly one line in the active query tab.
    QTest::keyClick(Me.Form.get(), Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(Me.Form.get(), Qt::Key_E, Qt::ControlModifier);
    QStringList lines = windowtest::ViewLines(query);
    EXPECT_TRUE(lines.filter(QStringLiteral("There is no last chat request to accept")).size() == 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("There is no last send request to accept")).size() == 1);

    // The drop-down lists the chat offers not yet accepted.
    emit Me.Form->DCCChatMenu->aboutToShow();
    ASSERT_EQ(Me.Form->DCCChatMenu->actions().size(), 1);
    EXPECT_EQ(Me.Form->DCCChatMenu->actions()[0]->text(), QStringLiteral("There are no chat requests to accept"));
    Offer(connection, "CHAT chat 2130706433 1");
    emit Me.Form->DCCChatMenu->aboutToShow();
    ASSERT_EQ(Me.Form->DCCChatMenu->actions().size(), 1);
    EXPECT_EQ(Me.Form->DCCChatMenu->actions()[0]->text(), QStringLiteral("Direct chat with bob"));

    // Accepting opens the chat tab; the second time says so. (Nobody listens
    // on port 1: the chat simply never connects.)
    Me.Form->ActivateTab(query);
    QTest::keyClick(Me.Form.get(), Qt::Key_D, Qt::ControlModifier);
    // The query tab is back in front, so Ctrl+D accepts bob's last chat offer and opens a tab
    // named after him.
    ASSERT_TRUE(Me.DCC->LastChatRequest()->Accepted);
    auto *chat = dynamic_cast<TDCCChatTabSheet *>(Me.Form->CurrentTab());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->Caption(), QStringLiteral("bob [DCC]"));
    EXPECT_TRUE(chat->ChatConnection);
    Me.Form->ActivateTab(query);
    QTest::keyClick(Me.Form.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(windowtest::ViewLines(query).last().endsWith(QStringLiteral("The last chat request was already accepted")));
    // Once its offer is accepted, a chat no longer appears in the drop-down.
    emit Me.Form->DCCChatMenu->aboutToShow();
    EXPECT_EQ(Me.Form->DCCChatMenu->actions()[0]->text(), QStringLiteral("There are no chat requests to accept"));

    // Closing the chat tab closes its chat.
    Me.Form->CloseTab(chat);
    EXPECT_FALSE(Me.DCC->FindDCCChatTab(nullptr));

    // Port 1 again. Ctrl+E, unlike an arriving offer, switches to the transfers tab.
    Offer(connection, "SEND f.bin 2130706433 1 10");
    Me.Form->ActivateTab(query);
    QTest::keyClick(Me.Form.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(Me.DCC->LastSendRequest()->Active);
    EXPECT_EQ(Me.Form->CurrentTab(), Me.Form->TransfersTab());
    Me.Form->ActivateTab(query);
    QTest::keyClick(Me.Form.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(windowtest::ViewLines(query).last().endsWith(QStringLiteral("The last send request was already accepted")));
}

TEST_F(DCCWindow, TheTransfersTabShowsEachStateWithItsLinks)
{
    // Records in each of the six states (a record lists itself).
    std::vector<std::unique_ptr<TDCCSendInfo>> records;
    // own sets TargetNick, meaning we send to bob. Otherwise Nick is set, meaning bob sends to us.
    // Names follow the current count: f0.bin to f5.bin.
    auto add = [&](bool own, bool active, qint64 position) {
        auto info = std::make_unique<TDCCSendInfo>();
        info->FileName = QStringLiteral("f%1.bin").arg(records.size());
        (own ? info->TargetNick : info->Nick) = QStringLiteral("bob");
        info->Size = 1000;
        info->Position = position;
        info->Active = active;
        info->DownloadDirectory = Downloads.path();
        records.push_back(std::move(info));
    };
    add(true, false, 0);
    add(true, true, 1000);
    add(true, true, 400);
    add(false, false, 0);
    add(false, true, 1000);
    add(false, true, 400);
    Me.DCC->ShowTransfersTab(true);
    TTransferList *list = List();
    ASSERT_TRUE(list);
    // Made large enough for all six rows, each RowHeight tall, to be laid out and drawn.
    list->parentWidget()->resize(800, 600);
    // Row 5 appearing shows that the list has picked up all six records.
    ASSERT_TRUE(Serve([&] { return list->DrawnFirstLine(5) == QStringLiteral("Receiving file 'f5.bin'"); }));

    struct TExpected {
        const char *First;
        const char *Second;
        bool Open, OpenDirectory, Action;
        const char *Caption;
    } expected[] = {
        {"Waiting for acceptance of 'f0.bin'", "File transfer from you to bob", false, false, true, "Cancel"},
        {"Sent file 'f1.bin'", "File transfer from you to bob", true, true, false, ""},
        {"Sending file 'f2.bin'", "File transfer from you to bob", false, false, true, "Cancel"},
        {"Waiting for you to accept 'f3.bin'", "File transfer from bob to you", false, false, true, "Accept"},
        {"Received file 'f4.bin'", "File transfer from bob to you", true, true, false, ""},
        {"Receiving file 'f5.bin'", "File transfer from bob to you", false, true, true, "Cancel"},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const TExpected &e = expected[i];
        EXPECT_EQ(list->DrawnFirstLine(i), QString::fromLatin1(e.First));
        EXPECT_EQ(list->DrawnSecondLine(i), QString::fromLatin1(e.Second));
        const TTransferList::TRowControls *c = list->RowControls(i);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Open->isVisible(), e.Open);
        EXPECT_EQ(c->OpenDirectory->isVisible(), e.OpenDirectory);
        EXPECT_EQ(c->Action->isVisible(), e.Action);
        if (e.Action) {
            EXPECT_EQ(c->Action->text(), QString::fromLatin1(e.Caption));
        }
        // The progress bar shows in every state, with the record's Position as its value and its
        // Size, 1000, as its maximum.
        EXPECT_TRUE(c->Progress->isVisible());
        EXPECT_EQ(c->Progress->value(), records[size_t(i)]->Position.load());
        EXPECT_EQ(c->Progress->maximum(), 1000);
        const QRect row = list->visualRect(list->model()->index(i, 0));
        EXPECT_EQ(row.height(), TTransferList::RowHeight);
        // Positions are relative to the row's visual rect. The progress bar sits at (20, 50) and
        // is 120 by 12; the action button is 80 pixels in from the right edge at +20, and the
        // open-directory link at +36.
        EXPECT_EQ(c->Progress->geometry(), QRect(row.left() + 20, row.top() + 50, 120, 12));
        if (e.Action) {
            EXPECT_EQ(c->Action->pos(), QPoint(row.right() + 1 - 80, row.top() + 20));
        }
        if (e.OpenDirectory) {
            EXPECT_EQ(c->OpenDirectory->pos(), QPoint(row.right() + 1 - 80, row.top() + 36));
        }
    }

    // The 200 ms refresh follows the records.
    records[5]->Position = 1000;
    // A Cancelled outcome adds " (cancelled)" to the second line and hides the action button.
    records[2]->Outcome = TDCCOutcome::Cancelled;
    ASSERT_TRUE(Serve([&] { return list->DrawnFirstLine(5) == QStringLiteral("Received file 'f5.bin'"); }, 2000));
    EXPECT_EQ(list->DrawnSecondLine(2), QStringLiteral("File transfer from you to bob (cancelled)"));
    EXPECT_FALSE(list->RowControls(2)->Action->isVisible());
    EXPECT_EQ(list->RowControls(5)->Progress->value(), 1000);

    // A record that goes leaves the list.
    records.pop_back();
    ASSERT_TRUE(Serve([&] { return list->RowCount() == 5; }, 2000));
}

TEST_F(DCCWindow, LinksAcceptCancelAndOpen)
{
    TIRCThread *connection = NewConnection();
    // An offer from a peer who does not listen: Accept starts it, it stops.
    Offer(connection, "SEND in.bin 2130706433 1 10");
    // An own offer nobody takes: Cancel stops listening.
    const QString path = Files.filePath(QStringLiteral("out file.bin"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("0123456789");
    out.close();
    Me.Form->SelectedNicks = {QStringLiteral("carol")};
    // The hook stands in for the file dialog. The blank in the name checks that it survives into
    // the row's caption.
    Me.DCC->OpenFileHook = [&] { return path; };
    Me.DCC->DCCSendPopupItemClick();
    Me.DCC->ShowTransfersTab(true);
    TTransferList *list = List();
    // Row 0 is bob's earlier offer, so our own offer to carol is row 1.
    ASSERT_TRUE(Serve([&] { return list->DrawnFirstLine(1).startsWith(QStringLiteral("Waiting for acceptance")); }));
    EXPECT_EQ(list->DrawnFirstLine(1), QStringLiteral("Waiting for acceptance of 'out file.bin'"));
    TDCCSendInfo *own = nullptr;
    {
        // The transfers list is read under its lock, since transfer threads can change it
        // meanwhile.
        QMutexLocker lock(&TDCCTransfers::Instance().Lock());
        own = TDCCTransfers::Instance().Items()[1];
    }
    // A QPointer, so the wait below can see the listening thread being deleted once it has been
    // cancelled.
    QPointer<TDCCTransferThread> sender = Me.DCC->TransferThread(own);
    ASSERT_TRUE(sender);

    QTest::mouseClick(list->RowControls(0)->Action.get(), Qt::LeftButton);
    EXPECT_TRUE(Me.DCC->LastSendRequest()->Active);
    QTest::mouseClick(list->RowControls(1)->Action.get(), Qt::LeftButton);
    ASSERT_TRUE(Serve([&] { return !sender; }));
    EXPECT_EQ(own->Outcome, TDCCOutcome::Cancelled);
    ASSERT_TRUE(Serve([&] {
        return list->DrawnSecondLine(1) == QStringLiteral("File transfer from you to carol (cancelled)")
            && list->DrawnSecondLine(0).contains(QStringLiteral("(stopped early"));
    }));
    // Own files can be opened.
    own->Active = true;
    own->Position = 10;
    own->Outcome = TDCCOutcome::Complete;
    ASSERT_TRUE(Serve([&] { return list->RowControls(1)->Open->isVisible(); }));
    QTest::mouseClick(list->RowControls(1)->Open.get(), Qt::LeftButton);
    QTest::mouseClick(list->RowControls(1)->OpenDirectory.get(), Qt::LeftButton);
    // Open gets the file path and OpenDirectory gets its folder with a trailing slash, both
    // through OpenPathHook.
    EXPECT_EQ(Me.Opened, (QStringList{path, Files.path() + QLatin1Char('/')}));
}

// ---------------------------------------------------------------------------
// Two of our windows on ngircd

class DCCWindowWire : public DCCWindowFixture
{
protected:
    void SetUp() override
    {
        DCCWindowFixture::SetUp();
        // If the base setup already failed fatally, the server and second window are not started.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
        You.Create();
        MeConnection = Start(Me, "me");
        YouConnection = Start(You, "you");
        ASSERT_TRUE(Serve([&] { return MeConnection->IsConnected() && YouConnection->IsConnected(); }));
    }
    void TearDown() override
    {
        // The second window goes first, then the base fixture's window, and the server last, so
        // both clients can still talk to it while closing.
        You.Destroy();
        DCCWindowFixture::TearDown();
        Ircd.Stop();
    }
    TIRCThread *Start(TWindow &window, const QByteArray &nick)
    {
        auto *connection = new TIRCThread();
        connection->ChangeNickname(nick);
        connection->Username = nick;
        connection->RealName = nick;
        connection->PacingMs = 0;
        // Records each connection once the server has welcomed it, which is what the test waits
        // for before sending offers.
        connection->OnRegistered = [this, connection](TIRCThread *, const QList<QByteArray> &) { Registered << connection; };
        window.Actions->AttachHandlers(connection);
        windowtest::AddTestConnection(window.Form.get(), connection);
        window.Form->ActivateTab(window.Form->CreateServerTab(connection, QStringLiteral("127.0.0.1")));
        connection->Connect("127.0.0.1", Ircd.Port());
        connection->Start();
        return connection;
    }
    // The user menu of `from` on the other's nick.
    void PointAt(TWindow &from, TIRCThread *connection, const QString &nick)
    {
        // Sets the connection and nick that the user menu's DCC items act on.
        from.Form->PopupConnection = from.Form->Connections().Ref(connection);
        from.Form->SelectedNicks = {nick};
    }

    NgircdServer Ircd;
    TWindow You;
    TIRCThread *MeConnection = nullptr;
    TIRCThread *YouConnection = nullptr;
    QList<TIRCThread *> Registered;
};

TEST_F(DCCWindowWire, AFileAndAChatBetweenTwoWindows)
{
    ASSERT_TRUE(Serve([&] { return Registered.size() == 2; }));
    // A file: me offers, you accept with Ctrl+E.
    const QString path = Files.filePath(QStringLiteral("photo 1.jpg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 3000 writes of a number's text repeated 97 times, so the content changes along the file.
        for (int i = 0; i < 3000; ++i)
            f.write(QByteArray::number(i).repeated(97));
    }
    PointAt(Me, MeConnection, QStringLiteral("you"));
    Me.DCC->OpenFileHook = [&] { return path; };
    Me.DCC->DCCSendPopupItemClick();
    ASSERT_TRUE(Serve([&] { return You.DCC->LastSendRequest() != nullptr; }));
    TDCCSendInfo *in = You.DCC->LastSendRequest();
    // The blank in "photo 1.jpg" arrives as an underscore, and that is also the name saved in
    // You's download folder.
    EXPECT_EQ(in->FileName, QStringLiteral("photo_1.jpg"));
    EXPECT_EQ(in->Size, QFileInfo(path).size());
    QTest::keyClick(You.Form.get(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(Serve([&] { return in->Outcome == TDCCOutcome::Complete; }));
    EXPECT_EQ(Sha256(Downloads.filePath(QStringLiteral("photo_1.jpg"))), Sha256(path));
    // The finished transfer may be drawn in either of the first two rows, so both are accepted.
    ASSERT_TRUE(Serve([&] {
        return You.Form->TransfersTab()->FileTransferList->DrawnFirstLine(0).startsWith(QStringLiteral("Received"))
            || You.Form->TransfersTab()->FileTransferList->DrawnFirstLine(1).startsWith(QStringLiteral("Received"));
    }));

    // A chat: me offers, you accept from the drop-down.
    Me.Form->ActivateTab(Me.Form->FindServerTab(MeConnection));
    PointAt(Me, MeConnection, QStringLiteral("you"));
    // Offering a chat opens our tab at once, with two lines already in it before the peer answers.
    Me.DCC->DCCChatPopupItemClick();
    auto *mine = dynamic_cast<TDCCChatTabSheet *>(Me.Form->CurrentTab());
    ASSERT_TRUE(mine);
    EXPECT_EQ(windowtest::ViewLines(mine).size(), 2);
    ASSERT_TRUE(Serve([&] { return You.DCC->LastChatRequest() != nullptr; }));
    emit You.Form->DCCChatMenu->aboutToShow();
    ASSERT_EQ(You.Form->DCCChatMenu->actions().size(), 1);
    // The single menu entry is the offer from "me", and triggering it accepts the offer and opens
    // You's chat tab.
    You.Form->DCCChatMenu->actions()[0]->trigger();
    auto *theirs = dynamic_cast<TDCCChatTabSheet *>(You.Form->CurrentTab());
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(Serve([&] { return mine->Connected && theirs->Connected; }));
    EXPECT_TRUE(windowtest::ViewLines(mine).last().contains(QStringLiteral("DCC Chat Connection established with 127.0.0.1")));

    // Lines typed in each tab (through the input line's hook), blank lines
    // shown only on the offering side.
    ASSERT_TRUE(InputLineChatConnected(mine));
    // Each side sends one real line and one blank line.
    InputLineChatSend(theirs, "hello from you");
    InputLineChatSend(theirs, "");
    InputLineChatSend(mine, "");
    InputLineChatSend(mine, "hello from me");
    ASSERT_TRUE(Serve([&] {
        return windowtest::ViewLines(theirs).filter(QStringLiteral("hello from me")).size() == 1
            && windowtest::ViewLines(mine).filter(QStringLiteral("hello from you")).size() == 1;
    }));
    const QStringList atMine = windowtest::ViewLines(mine);
    // at is the index of "hello from you" in my tab. The wait below needs a line after it, the
    // blank line they sent.
    const qsizetype at = atMine.indexOf(atMine.filter(QStringLiteral("hello from you")).first());
    ASSERT_TRUE(Serve([&] { return windowtest::ViewLines(mine).size() > at + 1; }));
    const QStringList atTheirs = windowtest::ViewLines(theirs);
    EXPECT_EQ(atTheirs.filter(QStringLiteral("hello from me")).size(), 1);
    // Their side shows "hello from me" once and as its last line, so my blank line never appeared
    // there.
    EXPECT_TRUE(atTheirs.last().contains(QStringLiteral("hello from me")));

    // Closing my tab ends the chat; their side ends quietly.
    Me.Form->CloseTab(mine);
    // Closing my tab must drop the connection on their side as well.
    ASSERT_TRUE(Serve([&] { return !InputLineChatConnected(theirs); }));
}

// ---------------------------------------------------------------------------
// irssi as the peer (run in tmux on a private socket; skipped without them)

class DCCWindowIrssi : public DCCWindowFixture
{
protected:
    void SetUp() override
    {
        // Skips before the base setup, so no window is built when irssi or tmux is missing.
        if (!testsupport::HaveProgram(QStringLiteral("irssi")) || !testsupport::HaveProgram(QStringLiteral("tmux")))
            GTEST_SKIP() << "irssi or tmux is not installed";
        DCCWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
        ASSERT_TRUE(Scratch.isValid());
        for (const char *sub : {"home", "dl", "logs"})
            QDir(Scratch.path()).mkpath(QString::fromLatin1(sub));

        Connection = ConnectToServer(Ircd.Port());

        // A detached 160 by 45 session on the private socket runs irssi with the scratch home,
        // connecting to ngircd as "irssiuser".
        ASSERT_TRUE(Tmux({"new-session", "-d", "-s", "irssi", "-x", "160", "-y", "45",
                          QStringLiteral("irssi --home=%1 -n irssiuser -c 127.0.0.1 -p %2")
                              .arg(Scratch.filePath(QStringLiteral("home")))
                              .arg(Ircd.Port())}));
        // Waits up to 20 seconds for ngircd's log to show both users.
        ASSERT_TRUE(Serve([&] { return Ircd.Log().contains("User \"irssiuser!") && Ircd.Log().contains("User \"me!"); },
                          20000));
        // Files land in dl and are fetched by themselves, chats from any mask are accepted by
        // themselves, and each conversation is logged under logs as $0.log. That makes the DCC
        // chat with "me" "=me.log".
        Irssi(QStringLiteral("/set dcc_download_path %1").arg(Scratch.filePath(QStringLiteral("dl"))));
        Irssi(QStringLiteral("/set dcc_autoget on"));
        Irssi(QStringLiteral("/set dcc_autochat_masks *"));
        Irssi(QStringLiteral("/set autolog_path %1/$0.log").arg(Scratch.filePath(QStringLiteral("logs"))));
        Irssi(QStringLiteral("/set autolog on"));
    }
    void TearDown() override
    {
        // tmux's socket lives in Scratch, so the server is killed only when Scratch exists.
        if (Scratch.isValid())
            Tmux({"kill-server"});
        DCCWindowFixture::TearDown();
        Ircd.Stop();
    }
    bool Tmux(const QStringList &args)
    {
        QProcess tmux;
        // Every call uses the private socket in Scratch, so the user's own tmux server is never
        // touched.
        tmux.start(QStringLiteral("tmux"), QStringList{"-S", Scratch.filePath(QStringLiteral("tmux.sock"))} + args);
        return tmux.waitForFinished(10000) && tmux.exitCode() == 0;
    }
    // Types a command into irssi and lets it take it.
    void Irssi(const QString &command)
    {
        Tmux({"send-keys", "-t", "irssi", command, "Enter"});
        // A condition that is never true makes Serve spin the event loop for the full 300 ms,
        // giving irssi time to act on the command.
        Serve([] { return false; }, 300);
    }
    // What irssi shows, for failure messages.
    std::string Screen()
    {
        QProcess tmux;
        tmux.start(QStringLiteral("tmux"), {"-S", Scratch.filePath(QStringLiteral("tmux.sock")), "capture-pane", "-p",
                                            "-t", "irssi"});
        tmux.waitForFinished(5000);
        // Returns irssi's visible screen as plain text for failure messages. Nothing here checks
        // whether capture-pane succeeded.
        return tmux.readAllStandardOutput().toStdString();
    }
    QByteArray IrssiLog(const QString &name) const
    {
        return testsupport::ReadFile(Scratch.filePath(QStringLiteral("logs/") + name));
    }

    NgircdServer Ircd;
    // No blanks in its path: it is typed into irssi's command line.
    QTemporaryDir Scratch{QDir::tempPath() + QStringLiteral("/dcc-irssi-XXXXXX")};
    TIRCThread *Connection = nullptr;
};

TEST_F(DCCWindowIrssi, FilesAndChatsBothWays)
{
    // Each block is a 64-byte SHA-512 hash repeated 64 times, 4096 bytes. So 600 blocks make
    // 2,457,600 bytes and 700 blocks make 2,867,200.
    auto makeFile = [&](const QString &name, int blocks) {
        const QString path = Scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < blocks; ++i)
            f.write(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha512).repeated(64));
        return path;
    };
    // Our file to irssi, which takes it by itself.
    const QString ours = makeFile(QStringLiteral("to irssi.bin"), 600);
    Me.Form->PopupConnection = Me.Form->Connections().Ref(Connection);
    Me.Form->SelectedNicks = {QStringLiteral("irssiuser")};
    Me.DCC->OpenFileHook = [&] { return ours; };
    Me.DCC->DCCSendPopupItemClick();
    const QString atIrssi = Scratch.filePath(QStringLiteral("dl/to_irssi.bin"));
    // irssi saves the file under "to_irssi.bin", and the wait ends only when the content matches
    // byte for byte.
    ASSERT_TRUE(Serve([&] { return Sha256(atIrssi) == Sha256(ours); }, 20000));

    // irssi's file to us, accepted with Ctrl+E.
    const QString theirs = makeFile(QStringLiteral("from-irssi.bin"), 700);
    Irssi(QStringLiteral("/dcc send me %1").arg(theirs));
    // On failure, irssi's screen is printed to show what it made of the command.
    ASSERT_TRUE(Serve([&] { return Me.DCC->LastSendRequest() != nullptr; }, 20000)) << Screen();
    EXPECT_EQ(Me.DCC->LastSendRequest()->FileName, QStringLiteral("from-irssi.bin"));
    QTest::keyClick(Me.Form.get(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(Serve([&] { return Me.DCC->LastSendRequest()->Outcome == TDCCOutcome::Complete; }, 20000));
    EXPECT_EQ(Sha256(Downloads.filePath(QStringLiteral("from-irssi.bin"))), Sha256(theirs));

    // Our chat offer; irssi accepts it by itself.
    Me.Form->ActivateTab(Me.Form->FindServerTab(Connection));
    Me.DCC->DCCChatPopupItemClick();
    auto *mine = dynamic_cast<TDCCChatTabSheet *>(Me.Form->CurrentTab());
    ASSERT_TRUE(mine);
    ASSERT_TRUE(Serve([&] { return mine->Connected; }, 20000));
    InputLineChatSend(mine, "hello irssi over dcc");
    // Read from irssi's own log of the chat with "me", which shows the line arrived on its side.
    ASSERT_TRUE(Serve([&] { return IrssiLog(QStringLiteral("=me.log")).contains("hello irssi over dcc"); }, 20000));
    Irssi(QStringLiteral("/msg =me hello back from irssi"));
    ASSERT_TRUE(Serve([&] { return windowtest::ViewLines(mine).filter(QStringLiteral("hello back from irssi")).size() == 1; }));
    Me.Form->CloseTab(mine);
    // Both sides are closed before irssi offers the next chat.
    Irssi(QStringLiteral("/dcc close chat me"));

    // irssi's chat offer, accepted with Ctrl+D.
    TDCCChatInfo *before = Me.DCC->LastChatRequest();
    Irssi(QStringLiteral("/dcc chat me"));
    ASSERT_TRUE(Serve([&] { return Me.DCC->LastChatRequest() != before; }, 20000));
    Me.Form->ActivateTab(Me.Form->FindServerTab(Connection));
    // Ctrl+D is pressed with the server tab in front and accepts the last chat offer.
    QTest::keyClick(Me.Form.get(), Qt::Key_D, Qt::ControlModifier);
    auto *accepted = dynamic_cast<TDCCChatTabSheet *>(Me.Form->CurrentTab());
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(Serve([&] { return accepted->Connected; }, 20000));
    Irssi(QStringLiteral("/msg =me second chat from irssi"));
    ASSERT_TRUE(Serve([&] { return windowtest::ViewLines(accepted).filter(QStringLiteral("second chat from irssi")).size() == 1; }));
    InputLineChatSend(accepted, "answer to irssi");
    ASSERT_TRUE(Serve([&] { return IrssiLog(QStringLiteral("=me.log")).contains("answer to irssi"); }, 20000));
}

// ---------------------------------------------------------------------------
// WeeChat as the peer (its headless binary in a throw-away home, driven
// through its fifo; skipped without it)

class DCCWindowWeechat : public DCCWindowFixture
{
protected:
    void SetUp() override
    {
        if (!testsupport::WeechatPeer::Installed())
            GTEST_SKIP() << "weechat-headless is not installed";
        DCCWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Ircd.Start()) << Ircd.Error().toStdString();
        ASSERT_TRUE(Scratch.isValid());
        // Only dl is needed, as WeeChat uses its own home.
        QDir(Scratch.path()).mkpath(QStringLiteral("dl"));

        Connection = ConnectToServer(Ircd.Port());

        // WeeChat's own address is set to loopback, files are accepted by themselves and saved in
        // dl, and nick prefixes in saved file names are turned off.
        ASSERT_TRUE(Weechat.Start(Ircd.Port(), QStringLiteral("weeuser"),
                                  {QStringLiteral("/set xfer.network.own_ip 127.0.0.1"),
                                   QStringLiteral("/set xfer.file.auto_accept_files on"),
                                   QStringLiteral("/set xfer.file.use_nick_in_filename off"),
                                   QStringLiteral("/set xfer.file.download_path %1").arg(Scratch.filePath(QStringLiteral("dl")))}))
            << Weechat.Error().toStdString();
        ASSERT_TRUE(Serve([&] { return Ircd.Log().contains("User \"weeuser!") && Ircd.Log().contains("User \"me!"); },
                          20000));
        // WeeChat runs commands for its server only once it counts itself
        // connected (the server's welcome read), which under load can be well
        // after the server has logged the user in. A channel it joins says
        // when: asked again until we see it there.
        Connection->Join("#weeready");
        bool ready = false;
        // Up to 40 tries of 500 ms each, about 20 seconds, until "weeuser" shows up in the channel
        // as seen by our connection.
        for (int attempt = 0; attempt < 40 && !ready; ++attempt) {
            ASSERT_TRUE(Weechat.Command(QStringLiteral("/join #weeready"))) << Weechat.Log().toStdString();
            ready = Serve([&] { return Connection->IsKnownNickname("weeuser"); }, 500);
        }
        ASSERT_TRUE(ready) << Weechat.Log().toStdString();
    }
    void TearDown() override
    {
        // WeeChat is stopped before our window and the server so it does not keep reconnecting
        // while they close.
        Weechat.Stop();
        DCCWindowFixture::TearDown();
        Ircd.Stop();
    }
    // 1 MiB that differs from block to block.
    QString MakeFile(const QString &name)
    {
        const QString path = Scratch.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // 256 blocks of 4096 bytes make exactly 1 MiB, 1 << 20 bytes, which the size check in the
        // test depends on.
        for (int i = 0; i < 256; ++i)
            f.write(QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha512).repeated(64));
        return path;
    }

    NgircdServer Ircd;
    testsupport::WeechatPeer Weechat;
    // No blanks in its path: it is part of a command given to WeeChat.
    QTemporaryDir Scratch{QDir::tempPath() + QStringLiteral("/dcc-weechat-XXXXXX")};
    TIRCThread *Connection = nullptr;
};

TEST_F(DCCWindowWeechat, AFileFromWeechat)
{
    const QString theirs = MakeFile(QStringLiteral("from-weechat.bin"));
    ASSERT_TRUE(Weechat.Command(QStringLiteral("/dcc send me %1").arg(theirs)));
    ASSERT_TRUE(Serve([&] { return Me.DCC->LastSendRequest() != nullptr; }, 20000)) << Weechat.Log().toStdString();
    EXPECT_EQ(Me.DCC->LastSendRequest()->FileName, QStringLiteral("from-weechat.bin"));
    // The size WeeChat announces has to match the file's 1 MiB exactly.
    EXPECT_EQ(Me.DCC->LastSendRequest()->Size, 1 << 20);
    QTest::keyClick(Me.Form.get(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(Serve([&] { return Me.DCC->LastSendRequest()->Outcome == TDCCOutcome::Complete; }, 20000));
    EXPECT_EQ(Sha256(Downloads.filePath(QStringLiteral("from-weechat.bin"))), Sha256(theirs));
}

// Disabled: WeeChat (3.8) reads the last three words of a "DCC SEND" offer as
// address, port and size, so the trailing "T" of our offer makes it take
// "to-weechat.bin <address>" for the name and "T" for the size, and it never
// connects. Enable once WeeChat reads our offer as sent.
TEST_F(DCCWindowWeechat, DISABLED_AFileToWeechat)
{
    const QString ours = MakeFile(QStringLiteral("to-weechat.bin"));
    Me.Form->PopupConnection = Me.Form->Connections().Ref(Connection);
    Me.Form->SelectedNicks = {QStringLiteral("weeuser")};
    Me.DCC->OpenFileHook = [&] { return ours; };
    Me.DCC->DCCSendPopupItemClick();
    // With nick prefixes off, WeeChat should save the file under its own name in dl.
    const QString atWeechat = Scratch.filePath(QStringLiteral("dl/to-weechat.bin"));
    // On failure, the names found in dl are listed.
    ASSERT_TRUE(Serve([&] { return Sha256(atWeechat) == Sha256(ours); }, 20000))
        << QDir(Scratch.filePath(QStringLiteral("dl"))).entryList(QDir::Files).join(", ").toStdString();
}

} // namespace
