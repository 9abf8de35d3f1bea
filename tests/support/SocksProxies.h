// Real SOCKS proxies on loopback for tests: dante (SOCKS 4 and 5, no
// authentication), microsocks (SOCKS 5 with user name and password) and a
// small perl server for SOCKS 4A. Each stops when the object goes away.
#pragma once

#include "TestProcess.h"

#include <QTemporaryDir>

namespace testsupport {

class SocksProxy {
public:
    enum class Kind { Dante, Microsocks, Socks4a };
    // user/password only for Microsocks.
    explicit SocksProxy(Kind kind, QByteArray user = {}, QByteArray password = {});
    ~SocksProxy();
    bool Start();
    void Stop();
    quint16 Port() const { return FPort; }
    QByteArray Log() const;
    QString Error() const { return FError; }

private:
    Kind FKind;
    QByteArray FUser, FPassword;
    QTemporaryDir FDir;
    TestProcess FProcess;
    quint16 FPort = 0;
    QString FError;
};

} // namespace testsupport
