// A throw-away ngircd on a free loopback port, configured from
// tests/fixtures/ngircd.conf.in, stopped when the object goes away.
#pragma once

#include "TestProcess.h"

#include <QTemporaryDir>

namespace testsupport {

struct NgircdOptions {
    QByteArray Password;   // server password; empty: none required
    bool Tls = false;      // also listen with TLS on TlsPort() (self-signed cert for localhost/127.0.0.1)
    QByteArray Extra;      // appended to the configuration as it stands
};

class NgircdServer {
public:
    explicit NgircdServer(NgircdOptions options = {});
    ~NgircdServer();

    // Writes the configuration and starts the server; false (with the reason in
    // Error()) when ngircd is missing or does not come up.
    bool Start();
    void Stop();
    // Starts again on the same ports (after Stop).
    bool Restart();
    bool Running() const { return FProcess.Running(); }

    quint16 Port() const { return FPort; }
    quint16 TlsPort() const { return FTlsPort; }
    QString CertPath() const;   // PEM certificate of the TLS listener
    QString Dir() const { return FDir.path(); }
    QByteArray Log() const;
    QString Error() const { return FError; }

private:
    NgircdOptions FOptions;
    QTemporaryDir FDir;
    TestProcess FProcess;
    quint16 FPort = 0;
    quint16 FTlsPort = 0;
    QString FError;
};

} // namespace testsupport
