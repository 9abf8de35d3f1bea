// The client side of the SOCKS 4, 4A and 5 CONNECT handshakes (SOCKS 5 with no
// authentication or with user name and password). Pure byte handling: the
// socket layer sends what Begin() and Feed() produce and feeds exactly
// Needed() received bytes at a time, so no byte after the handshake is taken.
#pragma once

#include "IdIRC.h"

#include <QByteArray>
#include <QString>

class TSocksHandshake {
public:
    enum class TStep { Continue, Done, Failed };

    // host: the destination as given to connect. ipv4: its IPv4 address in host
    // byte order when it is known (needed by SOCKS 4; SOCKS 4A and 5 send
    // names to the proxy), 0 otherwise.
    TSocksHandshake(TSocksVersion version, const QByteArray &host, quint16 port, quint32 ipv4, bool authentication,
                    const QByteArray &username, const QByteArray &password);

    // The first request. False with Error() when the settings cannot be sent
    // (a name or password too long for the protocol, SOCKS 4 without an address).
    bool Begin(QByteArray &out);
    // Bytes the next step needs.
    qsizetype Needed() const { return FNeeded; }
    // Handles exactly Needed() bytes. On Continue, out may hold bytes to send.
    TStep Feed(const QByteArray &in, QByteArray &out);
    // A plain sentence when Begin or Feed failed.
    QString Error() const { return FError; }

    // Whether a SOCKS 4 request needs the destination resolved locally.
    static bool NeedsLocalResolve(TSocksVersion version, const QByteArray &host);
    // The text of a SOCKS 5 reply code.
    static QString Socks5ReplyText(int code);
    static QString Socks4ReplyText(int code);

private:
    enum class TState { Socks4Reply, Greeting, AuthReply, ReplyHead, ReplyNameLength, ReplyTail, Finished };
    TStep Fail(const QString &message);
    QByteArray ConnectRequest() const;
    QString Destination() const;

    TSocksVersion FVersion;
    QByteArray FHost;
    quint16 FPort;
    quint32 FIpv4;
    bool FAuthentication;
    QByteArray FUsername, FPassword;
    TState FState = TState::Finished;
    qsizetype FNeeded = 0;
    QString FError;
};
