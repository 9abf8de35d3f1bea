// The demo: its scripted peer against a real ngircd with a scripted visitor,
// and the whole demo script with the real client, headless: the client
// connects, joins the demo channel and shows the peer's lines (its chat log
// holds them), and once the client or the script ends, no process and no
// folder of the demo remains.
#include "LineClient.h"
#include "NgircdServer.h"
#include "TestProcess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

using namespace testsupport;

namespace {

// ORVANE_SOURCE_DIR is a compile-time definition; the demo scripts are looked up under it.
const QString SourceDir = QStringLiteral(ORVANE_SOURCE_DIR);

// Polls cond every 50 ms and returns true as soon as it holds. Once ms has passed, it checks one
// last time, so a condition that turned true during the final sleep still counts. With ms = 100
// that is about three checks.
template <typename Cond> bool WaitUntil(Cond cond, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > ms)
            return cond();
        QThread::msleep(50);
    }
    return true;
}

// The processes whose command line or environment mention text.
QList<qint64> ProcessesMentioning(const QString &text)
{
    // The text is compared as local 8-bit bytes, because /proc files are raw bytes.
    const QByteArray needle = text.toLocal8Bit();
    QList<qint64> pids;
    const qint64 self = QCoreApplication::applicationPid();
    // Entries that are not numbers, such as "self", fail toLongLong and are skipped. So is the
    // test process itself, leaving only other processes.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        for (const char *file : {"cmdline", "environ"}) {
            QFile f(QStringLiteral("/proc/%1/%2").arg(entry, QLatin1String(file)));
            // A file that cannot be opened, for example because its process has already gone,
            // simply does not match. The break makes sure each pid is added only once.
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) {
                pids << pid;
                break;
            }
        }
    }
    return pids;
}

QString ExecutableOf(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

QByteArray ReadLogs(const QString &folder)
{
    QByteArray all;
    // The iterator is not recursive, so only *.log files lying directly in the folder are read.
    // They are joined in iteration order.
    QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext())
        all += ReadFile(it.next());
    return all;
}

} // namespace

// ---------------------------------------------------------------------------
// The peer alone

TEST(DemoPeer, GivesTheTourToWhoeverJoinsAndAnswersPrivateMessages)
{
    if (!HaveProgram(QStringLiteral("python3")))
        GTEST_SKIP() << "python3 is not installed";
    NgircdServer server;
    ASSERT_TRUE(server.Start()) << server.Error().toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The test waits up to 15 s for this file to exist before the visitor connects. On timeout,
    // the peer's log goes into the failure message.
    const QString ready = QDir(scratch.path()).filePath(QStringLiteral("ready"));

    TestProcess peer;
    // The peer's output is captured in peer.log in the scratch folder, next to the ready file.
    ASSERT_TRUE(peer.Start(QStringLiteral("python3"),
                           {QDir(SourceDir).filePath(QStringLiteral("scripts/demo_peer.py")), QStringLiteral("--port"),
                            QString::number(server.Port()), QStringLiteral("--pace"), QStringLiteral("0.05"),
                            QStringLiteral("--ready-file"), ready, QStringLiteral("--lifetime"), QStringLiteral("60")},
                           QDir(scratch.path()).filePath(QStringLiteral("peer.log"))));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(ready); }, 15000))
        << ReadFile(QDir(scratch.path()).filePath(QStringLiteral("peer.log"))).toStdString();

    LineClient visitor;
    ASSERT_TRUE(visitor.Connect(server.Port()));
    ASSERT_TRUE(visitor.Register("Visitor"));
    visitor.Send("JOIN #orvane-demo");

    // The tour, in order: a topic, colours, bold and underline, a link,
    // smileys, an action, and the nick change.
    const QList<QByteArrayList> expected = {
        {":Orvie!~orvie@127.0.0.1 TOPIC #orvane-demo :\x02Orvane IRC demo\x02"},
        {"PRIVMSG #orvane-demo :Hello Visitor, welcome!"},
        {"\x03"
         "04red\x03",
         "\x03"
         "08,01on black\x03",
         "\x02"
         "bold\x02",
         "\x1f"
         "underlined\x1f"},
        {"PRIVMSG #orvane-demo :Links are clickable: https://"},
        {"PRIVMSG #orvane-demo :Smileys become pictures :) ;) :D <3"},
        {"PRIVMSG #orvane-demo :\x01"
         "ACTION waves at Visitor\x01"},
        {":Orvie!~orvie@127.0.0.1 NICK ", "OrvieBot"},
        {":OrvieBot!~orvie@127.0.0.1 PRIVMSG #orvane-demo :That is the tour."},
    };
    // The first part of each entry picks the line: the test waits up to 10 s for a line containing
    // it. Every other part must then be in that same line. For example, the red text, the on-black
    // text, bold and underline must all arrive in one message.
    for (const QByteArrayList &parts : expected) {
        const QByteArray line = visitor.WaitFor([&](const QByteArray &l) { return l.contains(parts.first()); }, 10000);
        ASSERT_FALSE(line.isEmpty()) << parts.first().toStdString();
        for (const QByteArray &part : parts)
            EXPECT_TRUE(line.contains(part)) << line.toStdString() << " lacks " << part.toStdString();
    }

    // Private messages are answered with what was said; CTCP VERSION by
    // its reply, a notice not at all.
    visitor.Send("NOTICE OrvieBot :a notice");
    visitor.Send("PRIVMSG OrvieBot :hello there");
    const QByteArray answer = visitor.WaitFor("PRIVMSG Visitor :", 10000);
    EXPECT_TRUE(answer.contains("You said \"hello there\"")) << answer.toStdString();
    visitor.Send("PRIVMSG OrvieBot :\x01VERSION\x01");
    EXPECT_FALSE(visitor.WaitFor("NOTICE Visitor :\x01VERSION Orvane IRC demo peer\x01", 10000).isEmpty());
    for (const QByteArray &line : visitor.Seen())
        EXPECT_FALSE(line.contains("a notice")) << line.toStdString();

    // Stopping the peer must leave no running process behind.
    peer.Stop();
    EXPECT_FALSE(peer.Running());
}

// ---------------------------------------------------------------------------
// The whole demo with the real client

namespace {

// The two ways the demo can end; the parameterised suite runs the whole demo once for each.
enum class TEnd { ClientCloses, ScriptStopped };

class DemoScript : public testing::TestWithParam<TEnd> {};

} // namespace

TEST_P(DemoScript, ClientJoinsAndShowsThePeersLinesThenEverythingGoes)
{
    if (!HaveProgram(QStringLiteral("ngircd")) || !HaveProgram(QStringLiteral("python3")))
        GTEST_SKIP() << "the demo needs ngircd and python3";
    // The demo's folder is made in this scratch folder, which is to be empty
    // again at the end.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With TMPDIR pointing at the scratch folder, the demo folder is created inside it. That lets
    // the end of the test see that the folder is empty again. The offscreen platform lets the
    // client run with no display.
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_DEMO_PACE"), QStringLiteral("0.2"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    QProcess script;
    script.setProcessEnvironment(env);
    // Merged channels mean stderr also lands in the output shown on failure.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 {QDir(SourceDir).filePath(QStringLiteral("scripts/demo.sh")), QStringLiteral(ORVANE_CLIENT)});
    ASSERT_TRUE(script.waitForStarted(10000));
    // Whatever happens below, the script is stopped (its trap cleans up).
    struct Stopper {
        QProcess &p;
        ~Stopper()
        {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                if (!p.waitForFinished(15000))
                    p.kill();
                p.waitForFinished(5000);
            }
        }
    } stopper{script};

    QByteArray output;
    QString folder;
    // Reads the script's output until a complete "Demo folder: " line arrives, for up to 30 s, or
    // until the script ends early. 13 is the length of that prefix. For output "Demo folder:
    // /tmp/x/demo\n": at = 0, end = 24, and mid(13, 11) gives "/tmp/x/demo". Without a newline,
    // end is -1, which is not above at, so a partly read line is never taken.
    ASSERT_TRUE(WaitUntil(
        [&] {
            script.waitForReadyRead(100);
            output += script.readAll();
            const int at = output.indexOf("Demo folder: ");
            const int end = at < 0 ? -1 : output.indexOf('\n', at);
            if (end > at)
                folder = QString::fromLocal8Bit(output.mid(at + 13, end - at - 13)).trimmed();
            return !folder.isEmpty() || script.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_FALSE(folder.isEmpty()) << output.toStdString();
    // A folder under the scratch path shows that the script honoured TMPDIR.
    EXPECT_TRUE(folder.startsWith(scratch.path())) << folder.toStdString();

    // The client's channel log: it joined, and the peer's lines were shown.
    const QString logs = QDir(folder).filePath(QStringLiteral("data/Orvane IRC/Logs"));
    const QByteArray lines[] = {
        "<Orvie> Hello Visitor, welcome!",    "<Orvie> Links are clickable: https://",
        "<Orvie> Smileys become pictures :)", "* Orvie waves at Visitor",
        "Orvie is now known as OrvieBot",     "<OrvieBot> That is the tour.",
    };
    // Polls the client's logs for up to 60 s, until every one of the six lines is present.
    const bool shown = WaitUntil(
        [&] {
            const QByteArray all = ReadLogs(logs);
            for (const QByteArray &line : lines)
                if (!all.contains(line))
                    return false;
            return true;
        },
        60000);
    // The remaining script output is read first, so a failure message shows all of it.
    output += script.readAll();
    ASSERT_TRUE(shown) << "log:\n" << ReadLogs(logs).toStdString() << "\nscript:\n" << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("OrvaneDemo.#orvane-demo.log"))));

    // The client, the peer and the server are running, and are found.
    const QList<qint64> running = ProcessesMentioning(folder);
    qint64 client = 0;
    for (const qint64 pid : running)
        if (ExecutableOf(pid) == QFileInfo(QStringLiteral(ORVANE_CLIENT)).canonicalFilePath())
            client = pid;
    ASSERT_NE(client, 0) << "client not found among " << running.size() << " processes";
    EXPECT_GE(running.size(), 3);

    // SIGTERM goes either to the client alone or to the bash script. In both cases the script must
    // finish within 30 s.
    if (GetParam() == TEnd::ClientCloses)
        ::kill(pid_t(client), SIGTERM);
    else
        ::kill(pid_t(script.processId()), SIGTERM);
    ASSERT_TRUE(script.waitForFinished(30000));

    // The processes get 5 s to disappear. After that, the demo folder must be gone and the scratch
    // folder empty, hidden entries included.
    EXPECT_TRUE(WaitUntil([&] { return ProcessesMentioning(folder).isEmpty(); }, 5000))
        << ProcessesMentioning(folder).size() << " processes left";
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(scratch.path())
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
               .join(QLatin1Char(' '))
               .toStdString();
}

// The name generator gives each instance a readable name instead of a number.
INSTANTIATE_TEST_SUITE_P(Demo, DemoScript, testing::Values(TEnd::ClientCloses, TEnd::ScriptStopped),
                         [](const testing::TestParamInfo<TEnd> &info) {
                             return info.param == TEnd::ClientCloses ? "ClientCloses" : "ScriptStopped";
                         });
