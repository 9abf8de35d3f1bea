/*
 * Starts one SOCKS proxy of the chosen kind in a scratch folder owned by the object. Start takes a
 * new loopback port and builds the command for the kind: the Dante kind from a filled
 * configuration template, the Microsocks kind from arguments with an optional login, and the
 * Socks4a kind from a perl fixture script. Each kind writes its output to proxy.log through
 * TestProcess, and Start then waits for the port. Log reads that file, and Stop or the destructor
 * ends the process.
 */
#include "SocksProxies.h"

#include <QDir>

namespace testsupport {

SocksProxy::SocksProxy(Kind kind, QByteArray user, QByteArray password)
    : FKind(kind), FUser(std::move(user)), FPassword(std::move(password))
{
}

SocksProxy::~SocksProxy()
{
    Stop();
}

QByteArray SocksProxy::Log() const
{
    return ReadFile(QDir(FDir.path()).filePath(QStringLiteral("proxy.log")));
}

bool SocksProxy::Start()
{
    const QDir dir(FDir.path());
    const QString log = dir.filePath(QStringLiteral("proxy.log"));
    // A new port is taken at each Start, so a restarted proxy may listen on a different port.
    FPort = FreeLoopbackPort();
    bool started = false;
    switch (FKind) {
    case Kind::Dante: {
        if (!HaveProgram(QStringLiteral("danted"))) {
            FError = QStringLiteral("danted is not installed");
            return false;
        }
        QByteArray conf = ReadFile(FixturePath(QStringLiteral("danted.conf.in")));
        conf.replace("@PORT@", QByteArray::number(FPort));
        const QString confPath = dir.filePath(QStringLiteral("danted.conf"));
        // Only @PORT@ is filled in the template; the pid file goes into the scratch folder as
        // well.
        WriteFile(confPath, conf);
        started = FProcess.Start(QStringLiteral("danted"),
                                 {QStringLiteral("-f"), confPath, QStringLiteral("-p"),
                                  dir.filePath(QStringLiteral("danted.pid"))},
                                 log);
        break;
    }
    case Kind::Microsocks: {
        if (!HaveProgram(QStringLiteral("microsocks"))) {
            FError = QStringLiteral("microsocks is not installed");
            return false;
        }
        QStringList args{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(FPort)};
        // The login is passed only when a user name is set; the password is then passed even when
        // it is empty.
        if (!FUser.isEmpty())
            args << QStringLiteral("-u") << QString::fromLocal8Bit(FUser) << QStringLiteral("-P")
                 << QString::fromLocal8Bit(FPassword);
        started = FProcess.Start(QStringLiteral("microsocks"), args, log);
        break;
    }
    case Kind::Socks4a:
        // Perl is not checked for beforehand; if it cannot be found TestProcess::Start fails and
        // the error is the generic one below.
        started = FProcess.Start(QStringLiteral("perl"),
                                 {FixturePath(QStringLiteral("socks4a.pl")), QString::number(FPort)}, log);
        break;
    }
    if (!started) {
        FError = QStringLiteral("the proxy did not start");
        return false;
    }
    // The proxy's log goes into the error text, and a proxy that runs but does not listen is
    // stopped.
    if (!WaitForPort(FPort, 10000)) {
        FError = QStringLiteral("the proxy does not accept connections: ") + QString::fromLocal8Bit(Log());
        FProcess.Stop();
        return false;
    }
    return true;
}

void SocksProxy::Stop()
{
    FProcess.Stop();
}

} // namespace testsupport
