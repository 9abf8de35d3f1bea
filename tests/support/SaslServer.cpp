/*
 * Starts a small SASL-capable IRC network for one test in a scratch folder owned by the object.
 * Start fills two fixture templates with shared placeholder values and writes a services database
 * holding the accounts. It then launches the ircd from a copy of its program, waits for its client
 * port, starts the services and probes until a real client gets an answer to AUTHENTICATE PLAIN.
 * Both processes go through TestProcess, and Stop always ends the services before the ircd.
 */
#include "SaslServer.h"
#include "LineClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QThread>

#include <unistd.h>

namespace testsupport {

namespace {

// Where the InspIRCd package keeps its modules.
const char *const KModuleDir = "/usr/lib/inspircd/modules";

QByteArray Fill(QByteArray text, const QList<QPair<QByteArray, QByteArray>> &fields)
{
    // Pairs are applied in order, each replacing every occurrence, so a later pair also sees text
    // an earlier one put in.
    for (const auto &f : fields)
        text.replace(f.first, f.second);
    return text;
}

// Atheme's flat-file database with the accounts; the passwords are hashed at
// their first login.
QByteArray ServicesDatabase(const QList<QPair<QByteArray, QByteArray>> &accounts)
{
    QByteArray db = "DBV 12\n";
    int n = 0;
    QByteArray users;
    for (const auto &a : accounts) {
        // Each account gets its own id from its position: the first "AAAAAAAAB", the second
        // "AAAAAAAAC".
        const QByteArray uid = "AAAAAAAA" + QByteArray(1, char('B' + n++));
        users += "MU " + uid + ' ' + a.first + ' ' + a.second + ' ' + a.first + "@example.invalid "
                 "1700000000 1700000000 +b default\n";
        users += "MN " + a.first + ' ' + a.first + " 1700000000 1700000000\n";
    }
    // The header comes first, then the fixed LUID line, then the lines of every account in the
    // order given.
    db += "LUID AAAAAAAAZ\n" + users;
    return db;
}

} // namespace

SaslServer::SaslServer(QList<QPair<QByteArray, QByteArray>> accounts)
    : FAccounts(std::move(accounts))
{
}

SaslServer::~SaslServer()
{
    Stop();
}

bool SaslServer::Available()
{
    // Both programs must be found on the search path; HaveProgram also looks in /usr/sbin and
    // /sbin.
    return HaveProgram(QStringLiteral("inspircd")) && HaveProgram(QStringLiteral("atheme-services"));
}

QByteArray SaslServer::Log() const
{
    const QDir dir(FDir.path());
    QByteArray log;
    // Each part gets a "---- name" heading; a file that cannot be read adds only its heading,
    // since ReadFile then returns nothing.
    for (const char *name : {"inspircd.out", "inspircd.log", "atheme.out", "atheme/atheme.log"})
        log += QByteArray("---- ") + name + "\n" + ReadFile(dir.filePath(QString::fromLatin1(name)));
    return log;
}

bool SaslServer::Start(int timeoutMs)
{
    // One clock covers the whole start, so the SASL probe gets only what is left of timeoutMs.
    QElapsedTimer clock;
    clock.start();
    if (!Available()) {
        FError = QStringLiteral("inspircd or atheme-services is not installed");
        return false;
    }
    if (!FDir.isValid()) {
        FError = QStringLiteral("no scratch folder");
        return false;
    }
    const QDir dir(FDir.path());
    dir.mkpath(QStringLiteral("atheme"));
    FPort = FreeLoopbackPort();
    // The link port is picked again until it differs from the client port, since both go into the
    // same configurations.
    do
        FLinkPort = FreeLoopbackPort();
    while (FLinkPort == FPort);
    // A new random link password, in base 36, is put into both configurations through the shared
    // placeholder list.
    const QByteArray linkPass = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    const QList<QPair<QByteArray, QByteArray>> fields{{"@DIR@", dir.path().toLocal8Bit()},
                                                      {"@MODULEDIR@", KModuleDir},
                                                      {"@PORT@", QByteArray::number(FPort)},
                                                      {"@LINKPORT@", QByteArray::number(FLinkPort)},
                                                      {"@LINKPASS@", linkPass}};
    const QString ircdConf = dir.filePath(QStringLiteral("inspircd.conf"));
    const QString servicesConf = dir.filePath(QStringLiteral("atheme.conf"));
    // Stops at the first file that cannot be written; all four files live in the scratch folder.
    if (!WriteFile(ircdConf, Fill(ReadFile(FixturePath(QStringLiteral("inspircd.conf.in"))), fields))
        || !WriteFile(servicesConf, Fill(ReadFile(FixturePath(QStringLiteral("atheme.conf.in"))), fields))
        || !WriteFile(dir.filePath(QStringLiteral("motd.txt")), "Orvane test network\n")
        || !WriteFile(dir.filePath(QStringLiteral("atheme/services.db")), ServicesDatabase(FAccounts))) {
        FError = QStringLiteral("cannot write the configuration");
        return false;
    }

    QStringList ircdArgs{QStringLiteral("--config"), ircdConf, QStringLiteral("--nofork")};
    if (geteuid() == 0)
        ircdArgs << QStringLiteral("--runasroot"); // it refuses root otherwise
    // A copy of the program runs: the package's AppArmor profile (where it is
    // enforced) keeps the installed one to its own configuration folder.
    QString ircd = QStandardPaths::findExecutable(QStringLiteral("inspircd"));
    // Falls back to /usr/sbin when the program is not on the search path.
    if (ircd.isEmpty())
        ircd = QStandardPaths::findExecutable(QStringLiteral("inspircd"), {QStringLiteral("/usr/sbin")});
    const QString ircdCopy = dir.filePath(QStringLiteral("inspircd"));
    if (!QFile::copy(ircd, ircdCopy)) {
        FError = QStringLiteral("cannot copy inspircd");
        return false;
    }
    // The services start only after the ircd accepts client connections on FPort.
    if (!FIrcd.Start(ircdCopy, ircdArgs, dir.filePath(QStringLiteral("inspircd.out")))
        || !WaitForPort(FPort, 10000)) {
        FError = QStringLiteral("inspircd did not come up:\n") + QString::fromLocal8Bit(Log());
        Stop();
        return false;
    }
    const QStringList servicesArgs{QStringLiteral("-n"),
                                   QStringLiteral("-c"), servicesConf,
                                   QStringLiteral("-D"), dir.filePath(QStringLiteral("atheme")),
                                   QStringLiteral("-l"), dir.filePath(QStringLiteral("atheme/atheme.log")),
                                   QStringLiteral("-p"), dir.filePath(QStringLiteral("atheme/atheme.pid"))};
    if (!FServices.Start(QStringLiteral("atheme-services"), servicesArgs, dir.filePath(QStringLiteral("atheme.out")))) {
        FError = QStringLiteral("atheme-services did not start");
        Stop();
        return false;
    }
    // The probe always gets at least 1000 ms: with 30000 ms given and 12000 ms spent it gets
    // 18000, with 29500 spent it still gets 1000.
    if (!SaslReady(int(qMax<qint64>(1000, timeoutMs - clock.elapsed())))) {
        FError = QStringLiteral("the network does not take SASL logins:\n") + QString::fromLocal8Bit(Log());
        Stop();
        return false;
    }
    // Reported in seconds, so 4500 ms gives 4.5.
    FReadySeconds = clock.elapsed() / 1000.0;
    return true;
}

bool SaslServer::SaslReady(int timeoutMs)
{
    // "sasl" is offered only while the services are linked; the services
    // answer "AUTHENTICATE +" once they have finished their burst.
    QElapsedTimer t;
    t.start();
    // Each try uses a new connection and they are 100 ms apart; it ends early when either process
    // has exited.
    while (t.elapsed() < timeoutMs) {
        if (!FIrcd.Running() || !FServices.Running())
            return false;
        LineClient c;
        if (c.Connect(FPort, 2000)) {
            c.Send("CAP LS 302");
            const QByteArray ls = c.WaitFor([](const QByteArray &l) { return l.contains(" LS :"); }, 2000);
            // The capability list must offer sasl and name the PLAIN mechanism before anything is
            // requested.
            if (ls.contains("sasl=") && ls.contains("PLAIN")) {
                c.Send("CAP REQ :sasl");
                if (!c.WaitFor(" ACK ", 2000).isEmpty()) {
                    c.Send("AUTHENTICATE PLAIN");
                    // Ready means the server answered AUTHENTICATE with a line ending in '+'.
                    const bool ready = !c.WaitFor([](const QByteArray &l) {
                                              return l.contains("AUTHENTICATE") && l.endsWith('+');
                                          }, 2000).isEmpty();
                    // "AUTHENTICATE *" abandons the login before QUIT, so the probe never finishes
                    // a login.
                    c.Send("AUTHENTICATE *");
                    c.Send("QUIT");
                    if (ready)
                        return true;
                }
            }
            c.Close();
        }
        QThread::msleep(100); // the next attempt
    }
    return false;
}

void SaslServer::Stop()
{
    // Services first, so the ircd never waits on a link being closed.
    FServices.Stop(5000);
    // Each process gets up to 5000 ms to end after terminate before it is killed.
    FIrcd.Stop(5000);
}

} // namespace testsupport
