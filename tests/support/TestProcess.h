// Helpers for tests that run real programs (servers, proxies, peers) on loopback.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace testsupport {

// A port on 127.0.0.1 that was free a moment ago.
quint16 FreeLoopbackPort();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(quint16 port, int timeoutMs = 5000);
// True when the program can be found on PATH.
bool HaveProgram(const QString &program);
// Path of a file below tests/fixtures.
QString FixturePath(const QString &name);
// Reads a whole file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &data);

// A child process that is always stopped when the object goes away.
class TestProcess {
public:
    TestProcess() = default;
    ~TestProcess();
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    // Output (stdout and stderr merged) goes to logPath.
    bool Start(const QString &program, const QStringList &args, const QString &logPath);
    void Stop(int graceMs = 2000);
    bool Running() const;
    qint64 Pid() const;

private:
    std::unique_ptr<QProcess> FProcess;
};

} // namespace testsupport
