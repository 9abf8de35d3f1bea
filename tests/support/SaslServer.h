// A throw-away IRC network with SASL: InspIRCd on a free loopback port,
// linked to Atheme services on another, configured from
// tests/fixtures/inspircd.conf.in and atheme.conf.in. The accounts are
// written into the services' database before they start. Everything it
// starts is stopped when the object goes away.
#pragma once

#include "TestProcess.h"

#include <QList>
#include <QPair>
#include <QTemporaryDir>

namespace testsupport {

class SaslServer {
public:
    // accounts: name and password of each account the services know.
    explicit SaslServer(QList<QPair<QByteArray, QByteArray>> accounts);
    ~SaslServer();

    // True when both programs are installed.
    static bool Available();
    // Writes the configurations and the accounts, starts both and waits until
    // a client can log in with SASL; false (reason in Error()) otherwise.
    bool Start(int timeoutMs = 30000);
    void Stop();

    quint16 Port() const { return FPort; }
    QString Error() const { return FError; }
    QByteArray Log() const; // both programs' output and logs
    // Seconds from Start until the network took SASL logins.
    double ReadySeconds() const { return FReadySeconds; }

private:
    bool SaslReady(int timeoutMs);

    QList<QPair<QByteArray, QByteArray>> FAccounts;
    QTemporaryDir FDir;
    TestProcess FIrcd;
    TestProcess FServices;
    quint16 FPort = 0;
    quint16 FLinkPort = 0;
    QString FError;
    double FReadySeconds = 0;
};

} // namespace testsupport
