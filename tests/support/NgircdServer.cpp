/*
 * Runs an IRC server for one test in a scratch folder owned by the object. Start picks loopback
 * ports once, makes a self-signed certificate with openssl when TLS is wanted, fills the
 * placeholders of the fixture configuration and launches the server through TestProcess with its
 * output in ngircd.log. It then waits until every port it configured accepts connections. Stop and
 * Restart act on the same TestProcess, and the ports and certificate stay for the life of the
 * object.
 */
#include "NgircdServer.h"

#include <QDir>
#include <QProcess>

namespace testsupport {

NgircdServer::NgircdServer(NgircdOptions options)
    : FOptions(std::move(options))
{
}

NgircdServer::~NgircdServer()
{
    Stop();
}

QString NgircdServer::CertPath() const
{
    return QDir(FDir.path()).filePath(QStringLiteral("cert.pem"));
}

QByteArray NgircdServer::Log() const
{
    return ReadFile(QDir(FDir.path()).filePath(QStringLiteral("ngircd.log")));
}

bool NgircdServer::Start()
{
    if (!HaveProgram(QStringLiteral("ngircd"))) {
        FError = QStringLiteral("ngircd is not installed");
        return false;
    }
    if (!FDir.isValid()) {
        FError = QStringLiteral("no scratch folder");
        return false;
    }
    const QDir dir(FDir.path());
    dir.mkpath(QStringLiteral("conf.d"));
    // The ports are picked only while still zero, so Restart comes back on the same ports.
    if (FPort == 0)
        FPort = FreeLoopbackPort();
    QByteArray extra = FOptions.Extra;
    if (FOptions.Tls) {
        if (FTlsPort == 0)
            FTlsPort = FreeLoopbackPort();
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        // The certificate is made once per object; a later Start reuses the files already in the
        // scratch folder.
        if (!QFile::exists(CertPath())) {
            QProcess openssl;
            openssl.start(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                           QStringLiteral("-out"), CertPath(), QStringLiteral("-days"), QStringLiteral("30"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
            if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
                FError = QStringLiteral("openssl could not make a certificate");
                return false;
            }
        }
        // The TLS section is appended to the caller's Extra text, so it reaches the configuration
        // through the @EXTRA@ placeholder.
        extra += "\n[SSL]\n\tCertFile = " + CertPath().toLocal8Bit() + "\n\tKeyFile = " + key.toLocal8Bit()
            + "\n\tPorts = " + QByteArray::number(FTlsPort) + "\n";
    }
    // Each placeholder is replaced in the template as text; an empty Password replaces @PASSWORD@
    // with nothing.
    QByteArray conf = ReadFile(FixturePath(QStringLiteral("ngircd.conf.in")));
    conf.replace("@PORT@", QByteArray::number(FPort));
    conf.replace("@PASSWORD@", FOptions.Password);
    conf.replace("@CONFDIR@", dir.filePath(QStringLiteral("conf.d")).toLocal8Bit());
    conf.replace("@EXTRA@", extra);
    const QString confPath = dir.filePath(QStringLiteral("ngircd.conf"));
    if (!WriteFile(confPath, conf)) {
        FError = QStringLiteral("cannot write the configuration");
        return false;
    }
    if (!FProcess.Start(QStringLiteral("ngircd"), {QStringLiteral("-n"), QStringLiteral("-f"), confPath},
                        dir.filePath(QStringLiteral("ngircd.log")))) {
        FError = QStringLiteral("ngircd did not start");
        return false;
    }
    // With TLS both listeners must come up, each within 10 s.
    if (!WaitForPort(FPort, 10000) || (FOptions.Tls && !WaitForPort(FTlsPort, 10000))) {
        // The server's own log goes into the error text so a failed start shows why.
        FError = QStringLiteral("ngircd does not accept connections: ") + QString::fromLocal8Bit(Log());
        // A server that runs but does not listen is stopped, so a failed Start leaves nothing
        // running.
        FProcess.Stop();
        return false;
    }
    return true;
}

void NgircdServer::Stop()
{
    FProcess.Stop();
}

bool NgircdServer::Restart()
{
    Stop();
    return Start();
}

} // namespace testsupport
