// DCC file transfers over loopback: our sender to our receiver byte for byte,
// the acknowledgements on the wire, files already on disk, Cancel on each
// side, a vanished file and peers that close early.
#include <gtest/gtest.h>

#include "DCCSendUnit.h"
#include "DCCTestSupport.h"
#include "TestProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <future>
#include <memory>

using namespace dcctest;

namespace {

// Both temporary folders are removed with the fixture, so each test starts with an empty downloads
// folder.
struct DCCSend : ::testing::Test {
    TReceiver receiver;
    QTemporaryDir source;
    QTemporaryDir downloads;
    int port = testsupport::FreeLoopbackPort();

    // Our sender, started; it frees itself when it ends.
    QPointer<TDCCSendServer> StartSender(TDCCSendInfo &info, const QString &path, qint64 size)
    {
        // The sender is made with new and deletes itself when it ends. The QPointer turns null at
        // that moment, which is how the tests notice its end.
        auto *sender = new TDCCSendServer();
        sender->SetInfo(&info);
        sender->SetNotificationHwnd(&receiver);
        sender->SetTargetNick(QStringLiteral("bob"));
        sender->SetFilePath(path);
        sender->SetSize(size);
        sender->SetPortRange(port, port);
        sender->start();
        return sender;
    }
    std::unique_ptr<TDCCSendClient> StartReceiver(TDCCSendInfo &info, const QString &name, qint64 size, int toPort)
    {
        // Downloads go to the fixture's temporary folder, not the system one that an empty
        // DownloadDirectory would mean.
        info.DownloadDirectory = downloads.path();
        auto client = std::make_unique<TDCCSendClient>();
        client->SetInfo(&info);
        client->SetNotificationHwnd(&receiver);
        client->SetNick(QStringLiteral("alice"));
        client->SetHost(QStringLiteral("127.0.0.1"));
        client->SetPort(toPort);
        client->SetFileName(name);
        client->SetSize(size);
        // The test marks the receiving info active itself before starting; the sender's info
        // becomes active only once a peer connects.
        info.Active = true;
        client->start();
        return client;
    }
    // Only files, sorted by name, so the expected lists can be compared in a fixed order.
    QStringList Downloaded() const { return QDir(downloads.path()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(DCCSend, FilesArriveByteForByteUnderTheirNameAndExistingFilesAreKept)
{
    // 300 MiB shows that nothing is held in memory and that 64-bit counts hold.
    struct TCase {
        const char *Name;
        qint64 Size;
        const char *Saved;
    } cases[] = {{"empty.bin", 0, "empty.bin"},
                 {"small file.bin", 1200, "small file.bin"},
                 {"big.bin", 300LL << 20, "big.bin"},
                 // The name is already in the folder: the new file gets " (1)".
                 {"small file.bin", 1200, "small file (1).bin"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = source.filePath(QString::fromLatin1(c.Name));
        // Size + 7 as the seed gives each case its own content, so the hash comparison cannot pass
        // against an earlier file.
        ASSERT_TRUE(WriteFile(path, c.Size, static_cast<quint32>(c.Size + 7)));
        // Cleared for each case, so the message counts below belong to this transfer only.
        receiver.Messages.clear();
        TDCCSendInfo out, in;
        QPointer<TDCCSendServer> sender = StartSender(out, path, c.Size);
        EXPECT_EQ(out.LocalPath, path);
        EXPECT_EQ(out.FileName, QString::fromLatin1(c.Name));
        EXPECT_EQ(out.TargetNick, QStringLiteral("bob"));
        ASSERT_EQ(sender->Port(), port);
        // No peer has connected yet, so the offer is not active.
        EXPECT_FALSE(out.Active);

        auto client = StartReceiver(in, QString::fromLatin1(c.Name), c.Size, port);
        // The 60 s limit covers the 300 MiB case. !sender means the sender has deleted itself.
        ASSERT_TRUE(WaitFor([&] { return client->isFinished() && !sender; }, 60000));
        // Both sides report WM_DCC_CONNECTED, but only one WM_DCC_CLOSED arrives for the whole
        // transfer.
        EXPECT_EQ(receiver.Count(WM_DCC_CLOSED), 1);
        EXPECT_EQ(receiver.Count(WM_DCC_CONNECTED), 2);
        EXPECT_EQ(in.Outcome, TDCCOutcome::Complete);
        EXPECT_EQ(out.Outcome, TDCCOutcome::Complete);
        EXPECT_TRUE(in.Active && out.Active);
        EXPECT_EQ(in.Position, c.Size);
        EXPECT_EQ(out.Position, c.Size);
        EXPECT_EQ(client->BytesTransferred(), c.Size);
        EXPECT_EQ(in.Nick, QStringLiteral("alice"));
        // Only the sending side sets TargetNick; the receiver's stays empty.
        EXPECT_TRUE(in.TargetNick.isEmpty());
        const QString saved = downloads.filePath(QString::fromLatin1(c.Saved));
        EXPECT_EQ(in.GetLocalPath(), saved);
        // After a complete transfer no part-file path is left.
        EXPECT_TRUE(in.PartPath().isEmpty());
        EXPECT_EQ(QFileInfo(saved).size(), c.Size);
        EXPECT_EQ(Sha256(saved), Sha256(path));
        // The source is removed so the fourth case can write "small file.bin" again, with its own
        // seed.
        QFile::remove(path);
    }
    QFile old(downloads.filePath(QStringLiteral("small file.bin")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll().size(), 1200);   // the first copy, untouched by the second
    EXPECT_EQ(Downloaded(), (QStringList{"big.bin", "empty.bin", "small file (1).bin", "small file.bin"}));
}

// A plain socket sending `data` to our receiver and collecting its
// acknowledgements until it closes.
struct TRawSender {
    // Port stays 0 if the listener could not start. Acks then resolves to every byte the receiver
    // sent, or to "no connection".
    quint16 Port = 0;
    std::future<QByteArray> Acks;
    // Sends the data, then waits for the receiver to close, or closes itself
    // when closeWhenSent.
    bool Start(const QByteArray &data, bool closeWhenSent = false)
    {
        // The promise hands the bound port from the worker thread to Start. Start blocks on it, so
        // no receiver is started before there is a listener.
        std::promise<quint16> listening;
        auto port = listening.get_future();
        Acks = std::async(std::launch::async, [data, closeWhenSent, listening = std::move(listening)]() mutable {
            QTcpServer listener;
            listening.set_value(listener.listen(QHostAddress::LocalHost) ? listener.serverPort() : 0);
            if (!listener.waitForNewConnection(5000))
                return QByteArray("no connection");
            std::unique_ptr<QTcpSocket> s(listener.nextPendingConnection());
            // The accepted socket would be a child of the listener; detaching it lets the
            // unique_ptr alone own and delete it.
            s->setParent(nullptr);
            s->write(data);
            QByteArray acks;
            QElapsedTimer t;
            t.start();
            // The writes are flushed in 20 ms steps, with 10 s in all for the whole exchange.
            while (s->bytesToWrite() > 0 && t.elapsed() < 10000)
                s->waitForBytesWritten(20);
            if (closeWhenSent)
                s->disconnectFromHost();
            // Acknowledgements are collected until the receiver closes, within the same 10 s
            // budget.
            while (s->state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
                if (s->waitForReadyRead(20))
                    acks += s->readAll();
            }
            // This picks up bytes that arrived together with the close.
            acks += s->readAll();
            return acks;
        });
        Port = port.get();
        return Port != 0;
    }
};

TEST_F(DCCSend, TheReceiverAcknowledgesInNetworkOrderAndStopsAtTheAnnouncedSize)
{
    // 1500 bytes arrive for an offer of 1000: the file holds 1000, the last
    // acknowledgement is 0 0 3 232 and the receiver closes.
    TRawSender raw;
    ASSERT_TRUE(raw.Start(QByteArray(1500, 'x')));
    TDCCSendInfo in;
    auto client = StartReceiver(in, QStringLiteral("a.txt"), 1000, raw.Port);
    ASSERT_TRUE(WaitFor([&] { return client->isFinished(); }));
    const QByteArray acks = raw.Acks.get();
    // Acknowledgements come in 4-byte units. The last is 1000 = 0x000003e8, big-endian, and the
    // 500 extra bytes are never counted.
    ASSERT_GE(acks.size(), 4);
    EXPECT_EQ(acks.size() % 4, 0);
    EXPECT_EQ(acks.right(4), QByteArray("\x00\x00\x03\xe8", 4));
    EXPECT_EQ(in.Outcome, TDCCOutcome::Complete);
    EXPECT_EQ(QFileInfo(downloads.filePath(QStringLiteral("a.txt"))).size(), 1000);
}

TEST_F(DCCSend, ATransferThatEndsEarlyKeepsItsPartFile)
{
    // The sender closes after 600 of 1000 bytes.
    {
        TRawSender raw;
        ASSERT_TRUE(raw.Start(QByteArray(600, 'y'), true));
        TDCCSendInfo in;
        auto client = StartReceiver(in, QStringLiteral("cut.txt"), 1000, raw.Port);
        // get() blocks until the raw sender has written, closed and collected what came back.
        raw.Acks.get();   // the raw sender closes when it has sent
        ASSERT_TRUE(WaitFor([&] { return client->isFinished(); }));
        EXPECT_EQ(in.Outcome, TDCCOutcome::Failed);
        EXPECT_EQ(in.Position, 600);
        // The 600 bytes stay in "cut.txt.part", and the final name is never created.
        EXPECT_EQ(in.PartPath(), downloads.filePath(QStringLiteral("cut.txt.part")));
        EXPECT_EQ(QFileInfo(in.PartPath()).size(), 600);
        EXPECT_FALSE(QFileInfo::exists(downloads.filePath(QStringLiteral("cut.txt"))));
    }
    // A second offer of the same name does not touch the kept part file.
    {
        TRawSender raw;
        ASSERT_TRUE(raw.Start(QByteArray(10, 'z')));
        TDCCSendInfo in;
        auto client = StartReceiver(in, QStringLiteral("cut.txt"), 10, raw.Port);
        ASSERT_TRUE(WaitFor([&] { return client->isFinished(); }));
        raw.Acks.get();
        // "cut.txt" itself is absent, yet the new file is numbered "cut (1).txt" while the old
        // part file stays 600 bytes.
        EXPECT_EQ(in.GetLocalPath(), downloads.filePath(QStringLiteral("cut (1).txt")));
        EXPECT_EQ(QFileInfo(downloads.filePath(QStringLiteral("cut.txt.part"))).size(), 600);
    }
    // Our sender's peer reads a little and closes.
    const QString path = source.filePath(QStringLiteral("long.bin"));
    // 64 MiB is far more than the peer reads, so the sender cannot finish before the abort.
    ASSERT_TRUE(WriteFile(path, 64 << 20));
    TDCCSendInfo out;
    QPointer<TDCCSendServer> sender = StartSender(out, path, 64 << 20);
    ASSERT_EQ(sender->Port(), port);
    auto peer = std::async(std::launch::async, [this] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (!s.waitForConnected(3000))
            return false;
        s.waitForReadyRead(3000);
        s.read(1000);
        // abort drops the connection at once, without a graceful close.
        s.abort();
        return true;
    });
    ASSERT_TRUE(WaitFor([&] { return !sender; }));
    EXPECT_TRUE(peer.get());
    EXPECT_EQ(receiver.Count(WM_DCC_CLOSED), 1);
    EXPECT_EQ(out.Outcome, TDCCOutcome::Failed);
    EXPECT_LT(out.Position, out.Size);
}

TEST_F(DCCSend, CancelStopsEitherSideAndAnOfferNobodyTook)
{
    // 64 << 20 = 67108864 fits in int before it is widened to qint64.
    const qint64 size = 64 << 20;
    const QString path = source.filePath(QStringLiteral("c.bin"));
    ASSERT_TRUE(WriteFile(path, size));

    // Receiving side: a peer that sends part of the file and then waits.
    {
        TRawSender raw;
        ASSERT_TRUE(raw.Start(QByteArray(100000, 'q')));
        TDCCSendInfo in;
        auto client = StartReceiver(in, QStringLiteral("c.bin"), size, raw.Port);
        // Cancelling only after all 100000 bytes are written fixes the part file's size.
        ASSERT_TRUE(WaitFor([&] { return in.Position == 100000; }));
        // Disconnect on the receiving side counts as Cancelled, not Failed.
        client->Disconnect();
        ASSERT_TRUE(client->wait(5000));
        raw.Acks.get();
        EXPECT_EQ(in.Outcome, TDCCOutcome::Cancelled);
        EXPECT_EQ(QFileInfo(in.PartPath()).size(), 100000);
    }
    // Sending side: a peer that connects and never reads.
    {
        TDCCSendInfo out;
        QPointer<TDCCSendServer> sender = StartSender(out, path, size);
        ASSERT_EQ(sender->Port(), port);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        ASSERT_TRUE(s.waitForConnected(3000));
        // The peer never reads, so the sender still has bytes left when Disconnect ends it.
        ASSERT_TRUE(WaitFor([&] { return out.Position > 0; }));
        sender->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return !sender; }));
        EXPECT_EQ(out.Outcome, TDCCOutcome::Cancelled);
        EXPECT_LT(out.Position, size);
        EXPECT_EQ(receiver.Count(WM_DCC_CLOSED), 1);
    }
    // An own offer nobody accepted stops listening.
    {
        TDCCSendInfo out;
        QPointer<TDCCSendServer> sender = StartSender(out, path, size);
        ASSERT_EQ(sender->Port(), port);
        // Cancelled before anyone connected: the outcome is Cancelled and the offer never became
        // active.
        sender->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return !sender; }));
        EXPECT_EQ(out.Outcome, TDCCOutcome::Cancelled);
        EXPECT_FALSE(out.Active);
        QTcpServer again;
        // The port can be bound again only if the cancelled offer stopped listening.
        EXPECT_TRUE(again.listen(QHostAddress::Any, static_cast<quint16>(port)));
    }
}

TEST_F(DCCSend, ASenderWhoseFileVanishedEndsAndTheReceiverKeepsNothingButItsPart)
{
    const QString path = source.filePath(QStringLiteral("gone.bin"));
    ASSERT_TRUE(WriteFile(path, 5000));
    TDCCSendInfo out, in;
    QPointer<TDCCSendServer> sender = StartSender(out, path, 5000);
    ASSERT_EQ(sender->Port(), port);
    // The file is removed after the offer is listening but before the receiver connects.
    QFile::remove(path);
    auto client = StartReceiver(in, QStringLiteral("gone.bin"), 5000, port);
    ASSERT_TRUE(WaitFor([&] { return client->isFinished() && !sender; }));
    EXPECT_EQ(out.Outcome, TDCCOutcome::Failed);
    EXPECT_EQ(in.Outcome, TDCCOutcome::Failed);
    EXPECT_EQ(receiver.Count(WM_DCC_CLOSED), 1);
    // The receiver keeps only its part file; no "gone.bin" appears.
    EXPECT_EQ(Downloaded(), QStringList{"gone.bin.part"});

    // A receiver whose peer is not there at all.
    TDCCSendInfo lost;
    // Nothing listens on a fresh free port, so the connection fails with nothing received.
    auto nobody = StartReceiver(lost, QStringLiteral("x"), 10, testsupport::FreeLoopbackPort());
    ASSERT_TRUE(WaitFor([&] { return nobody->isFinished(); }));
    EXPECT_EQ(lost.Outcome, TDCCOutcome::Failed);
    EXPECT_EQ(lost.Position, 0);
}

TEST(DCCSendInfo, AnEmptyDownloadFolderMeansTheSystemDownloadsFolder)
{
    TDCCSendInfo info;
    // The "../" is cut off, and an empty DownloadDirectory means the system Downloads folder.
    info.FileName = QStringLiteral("../x.txt");
    EXPECT_EQ(info.GetLocalPath(),
              QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + QStringLiteral("/x.txt"));
    info.DownloadDirectory = QStringLiteral("/srv/in/");
    // A trailing "/" on the folder does not double the separator.
    EXPECT_EQ(info.GetLocalPath(), QStringLiteral("/srv/in/x.txt"));
    info.LocalPath = QStringLiteral("/chosen/y");
    // A LocalPath that is set wins over the folder and the name.
    EXPECT_EQ(info.GetLocalPath(), QStringLiteral("/chosen/y"));
    {
        // The info was never registered by hand, yet the registry lists it; Contains is read while
        // holding the registry's lock.
        QMutexLocker lock(&TDCCTransfers::Instance().Lock());
        EXPECT_TRUE(TDCCTransfers::Instance().Contains(&info));
    }
}

} // namespace
