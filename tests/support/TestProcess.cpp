/*
 * Provides the process and file helpers the fixtures are built on: finding free loopback ports,
 * waiting for a port to accept, finding programs, reading and writing files, and TestProcess.
 * TestProcess owns at most one QProcess at a time; Start replaces any earlier one, and Stop and
 * the destructor end it with terminate and then kill.
 */
#include "TestProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace testsupport {

quint16 FreeLoopbackPort()
{
    QTcpServer s;
    // Port 0 lets the system choose; the listener is closed again at once so a child process can
    // bind the port, and 0 means no port could be had.
    if (!s.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

bool WaitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // Each try allows 200 ms for the connection, with a 20 ms pause between tries.
    while (t.elapsed() < timeoutMs) {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (s.waitForConnected(200)) {
            s.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

bool HaveProgram(const QString &program)
{
    // Looks on the search path first, then in /usr/sbin and /sbin.
    return !QStandardPaths::findExecutable(program).isEmpty()
        || !QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty();
}

QString FixturePath(const QString &name)
{
    // The folder comes from the build-time macro ORVANE_TEST_FIXTURES.
    return QDir(QStringLiteral(ORVANE_TEST_FIXTURES)).filePath(name);
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return f.write(data) == data.size();
}

TestProcess::~TestProcess()
{
    Stop();
}

bool TestProcess::Start(const QString &program, const QStringList &args, const QString &logPath)
{
    Stop();
    QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty())
        exe = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (exe.isEmpty())
        return false;
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    // Standard output and error both go to logPath, which is appended to, so output from earlier
    // runs stays.
    FProcess->setStandardOutputFile(logPath, QIODevice::Append);
    FProcess->start(exe, args);
    // True only once the program has started within 5 s.
    return FProcess->waitForStarted(5000);
}

void TestProcess::Stop(int graceMs)
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        // The process gets graceMs after terminate and again after kill, so Stop can wait up to
        // twice graceMs.
        if (!FProcess->waitForFinished(graceMs)) {
            FProcess->kill();
            FProcess->waitForFinished(graceMs);
        }
    }
    // The QProcess is released even when it was not running, so Running then reports false.
    FProcess.reset();
}

bool TestProcess::Running() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

qint64 TestProcess::Pid() const
{
    // Gives 0 when no process has been started.
    return FProcess ? FProcess->processId() : 0;
}

} // namespace testsupport
