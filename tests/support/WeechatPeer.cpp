/*
 * Runs weechat-headless in a throw-away home as an IRC peer, with the startup commands passed as
 * -r arguments, and drives it afterwards by writing lines into the fifo plugin's pipe. Start
 * builds the arguments, starts the child through TestProcess with its merged output in stdout.log
 * inside the home, then polls until the pipe appears. Command opens that pipe anew for each line.
 * The pipe's name holds the child's pid, so Command only works after a successful Start. Stop,
 * also run by the destructor, stops the child; Log reads its output back.
 */
#include "WeechatPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

namespace {
const char *const Program = "weechat-headless";
}

WeechatPeer::~WeechatPeer()
{
    Stop();
}

bool WeechatPeer::Installed()
{
    return HaveProgram(QString::fromLatin1(Program));
}

QByteArray WeechatPeer::Log() const
{
    // The same stdout.log that Start hands to TestProcess, so it holds WeeChat's merged output;
    // empty when it cannot be read.
    return ReadFile(QDir(FHome.path()).filePath(QStringLiteral("stdout.log")));
}

QString WeechatPeer::FifoPath() const
{
    // The fifo plugin's default: weechat_fifo_<pid> in the (single) home.
    return QDir(FHome.path()).filePath(QStringLiteral("weechat_fifo_%1").arg(FProcess.Pid()));
}

bool WeechatPeer::Start(quint16 ircPort, const QString &nick, const QStringList &setup)
{
    if (!Installed())
        return FError = QStringLiteral("weechat-headless is not installed"), false;
    if (!FHome.isValid())
        return FError = QStringLiteral("no scratch folder"), false;
    // Every -r is split at semicolons and evaluated, so none of the commands
    // may hold a ';' or "${".
    QStringList args{QStringLiteral("--stdout"), QStringLiteral("--dir"), FHome.path(),
                     QStringLiteral("--plugins"), QStringLiteral("irc,xfer,fifo"), QStringLiteral("--no-script")};
    // The caller's setup commands come first, so settings made with "/set" are in place before the
    // server is added and connected.
    const QStringList commands = setup
        + QStringList{QStringLiteral("/server add local 127.0.0.1/%1 -notls -nicks=%2 -username=%2 -realname=%2")
                          .arg(ircPort)
                          .arg(nick),
                      QStringLiteral("/connect local")};
    for (const QString &command : commands)
        args << QStringLiteral("-r") << command;
    if (!FProcess.Start(QString::fromLatin1(Program), args, QDir(FHome.path()).filePath(QStringLiteral("stdout.log"))))
        return FError = QStringLiteral("weechat-headless did not start"), false;
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms. It gives up after 10 s, or as soon as the child has exited. The child is
    // stopped before returning false, so no stray process outlives a failed start.
    while (!QFileInfo(FifoPath()).exists()) {
        if (timer.elapsed() > 10000 || !FProcess.Running()) {
            // The log is appended so that the reason WeeChat gave shows up in Error().
            FError = QStringLiteral("weechat-headless has no fifo: ") + QString::fromLocal8Bit(Log());
            Stop();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

void WeechatPeer::Stop()
{
    FProcess.Stop();
}

bool WeechatPeer::Command(const QString &command)
{
    // Non-blocking: fails at once (ENXIO) when WeeChat no longer reads it.
    const int fd = ::open(QFile::encodeName(FifoPath()).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const QByteArray line = "irc.server.local */" + command.toUtf8().mid(command.startsWith('/') ? 1 : 0) + '\n';
    qsizetype done = 0;
    QElapsedTimer timer;
    timer.start();
    // Partial writes advance done. EAGAIN, EINTR or a zero-byte write wait 5 ms and retry, any
    // other error stops the loop, and the whole line gets at most 5 s.
    while (done < line.size() && timer.elapsed() < 5000) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else
            QThread::msleep(5);
    }
    ::close(fd);
    // True only when every byte of the line went into the pipe.
    return done == line.size();
}

} // namespace testsupport
