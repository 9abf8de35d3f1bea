// WeeChat's headless binary as a scripted IRC peer on loopback: a throw-away
// home, only its irc, xfer and fifo plugins, one server ("local") it joins at
// startup, commands written into its fifo. Stopped when the object goes away.
#pragma once

#include "TestProcess.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class WeechatPeer {
public:
    WeechatPeer() = default;
    ~WeechatPeer();
    WeechatPeer(const WeechatPeer &) = delete;
    WeechatPeer &operator=(const WeechatPeer &) = delete;

    static bool Installed();

    // Starts WeeChat, runs `setup` (WeeChat commands such as "/set ...") and
    // then connects to 127.0.0.1:ircPort as `nick`. False (with the reason in
    // Error()) when it is missing or its fifo does not appear.
    bool Start(quint16 ircPort, const QString &nick, const QStringList &setup);
    void Stop();
    // Runs a command on the server's buffer, as if typed there.
    bool Command(const QString &command);

    QString Home() const { return FHome.path(); }
    QByteArray Log() const;
    QString Error() const { return FError; }

private:
    QString FifoPath() const;

    QTemporaryDir FHome{QDir::tempPath() + QStringLiteral("/weechat-home-XXXXXX")};
    TestProcess FProcess;
    QString FError;
};

} // namespace testsupport
