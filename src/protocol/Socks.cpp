/*
 * Builds the requests of a SOCKS 4, 4A or 5 CONNECT handshake and checks the proxy's replies one
 * fixed-size piece at a time. Begin writes the first request and sets the state and the byte count
 * of the first reply. Each Feed call checks exactly that many bytes, may produce the next request
 * and sets the count for the following step. Fail records the message and moves to Finished with
 * nothing needed, so any later Feed fails too.
 */
#include "Socks.h"

#include <QHostAddress>

namespace {

void AppendPort(QByteArray &out, quint16 port)
{
    // High byte first: port 6667 (0x1A0B) becomes the bytes 0x1A, 0x0B.
    out.append(char(port >> 8));
    out.append(char(port & 0xFF));
}

void AppendIpv4(QByteArray &out, quint32 ip)
{
    // The address arrives in host order and leaves most significant byte first, so 0x7F000001
    // becomes 7F 00 00 01.
    out.append(char(ip >> 24));
    out.append(char((ip >> 16) & 0xFF));
    out.append(char((ip >> 8) & 0xFF));
    out.append(char(ip & 0xFF));
}

} // namespace

TSocksHandshake::TSocksHandshake(TSocksVersion version, const QByteArray &host, quint16 port, quint32 ipv4,
                                 bool authentication, const QByteArray &username, const QByteArray &password)
    : FVersion(version), FHost(host), FPort(port), FIpv4(ipv4), FAuthentication(authentication),
      FUsername(username), FPassword(password)
{
}

bool TSocksHandshake::NeedsLocalResolve(TSocksVersion version, const QByteArray &host)
{
    // Only plain SOCKS 4 carries the destination as four address bytes with no room for a name; 4A
    // and 5 pass the name to the proxy.
    if (version != TSocksVersion::svSocks4)
        return false;
    // Address literals are sent as they are (an IPv6 one is refused by Begin).
    QHostAddress address;
    return !address.setAddress(QString::fromLatin1(host));
}

QString TSocksHandshake::Socks5ReplyText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("general failure");
    case 2: return QStringLiteral("not allowed by the proxy's rules");
    case 3: return QStringLiteral("network unreachable");
    case 4: return QStringLiteral("host unreachable");
    case 5: return QStringLiteral("connection refused by the destination");
    case 6: return QStringLiteral("time to live expired");
    case 7: return QStringLiteral("command not supported");
    case 8: return QStringLiteral("address type not supported");
    default: return QStringLiteral("error code %1").arg(code);
    }
}

QString TSocksHandshake::Socks4ReplyText(int code)
{
    switch (code) {
    case 91: return QStringLiteral("request rejected or failed");
    case 92: return QStringLiteral("the proxy could not reach the ident service of this computer");
    case 93: return QStringLiteral("the ident service reported a different user");
    default: return QStringLiteral("error code %1").arg(code);
    }
}

QString TSocksHandshake::Destination() const
{
    return QStringLiteral("%1 port %2").arg(QString::fromLatin1(FHost)).arg(FPort);
}

TSocksHandshake::TStep TSocksHandshake::Fail(const QString &message)
{
    FError = message;
    FState = TState::Finished;
    FNeeded = 0;
    return TStep::Failed;
}

bool TSocksHandshake::Begin(QByteArray &out)
{
    out.clear();
    switch (FVersion) {
    case TSocksVersion::svSocks4:
    case TSocksVersion::svSocks4A: {
        // The user id is sent only when authentication is on; a NUL inside it would end the
        // NUL-terminated field early.
        const QByteArray userId = FAuthentication ? FUsername : QByteArray();
        if (userId.contains('\0')) {
            Fail(QStringLiteral("The SOCKS user name must not contain a NUL byte"));
            return false;
        }
        QHostAddress literal;
        const bool isIpv4 = literal.setAddress(QString::fromLatin1(FHost))
            && literal.protocol() == QAbstractSocket::IPv4Protocol;
        const bool isIpv6 = !isIpv4 && literal.protocol() == QAbstractSocket::IPv6Protocol;
        // A SOCKS 4 request has room for only four address bytes, so an IPv6 literal is refused
        // for 4 and 4A alike.
        if (isIpv6) {
            Fail(QStringLiteral("A SOCKS 4 proxy cannot connect to the IPv6 address %1").arg(QString::fromLatin1(FHost)));
            return false;
        }
        // Request layout: version 4, command 1 (CONNECT), the port in two bytes, four address
        // bytes, then the user id and a NUL. 4A adds the host name and a second NUL.
        out.append(char(4));
        out.append(char(1));
        AppendPort(out, FPort);
        if (isIpv4) {
            AppendIpv4(out, literal.toIPv4Address());
            out.append(userId);
            out.append('\0');
        } else if (FVersion == TSocksVersion::svSocks4A) {
            if (FHost.isEmpty() || FHost.contains('\0')) {
                Fail(QStringLiteral("The host name is not valid: %1").arg(QString::fromLatin1(FHost)));
                return false;
            }
            AppendIpv4(out, 1); // 0.0.0.1: the name follows
            out.append(userId);
            out.append('\0');
            out.append(FHost);
            out.append('\0');
        } else {
            // FIpv4 0 means no address is known, so plain SOCKS 4 has nothing to put in the
            // request.
            if (FIpv4 == 0) {
                Fail(QStringLiteral("Host not found: %1").arg(QString::fromLatin1(FHost)));
                return false;
            }
            AppendIpv4(out, FIpv4);
            out.append(userId);
            out.append('\0');
        }
        FState = TState::Socks4Reply;
        // A SOCKS 4 reply is always 8 bytes: a version byte, the status, and six bytes of port and
        // address that are not read.
        FNeeded = 8;
        return true;
    }
    case TSocksVersion::svSocks5:
        // In SOCKS 5 each of these fields follows a single length byte, hence the 255 limit. These
        // checks let ConnectRequest and the authentication step cast the sizes to char without
        // loss.
        if (FAuthentication && (FUsername.size() > 255 || FPassword.size() > 255)) {
            Fail(QStringLiteral("The SOCKS user name and password may have at most 255 bytes each"));
            return false;
        }
        if (FHost.isEmpty() || FHost.size() > 255) {
            Fail(QStringLiteral("The host name is not valid: %1").arg(QString::fromLatin1(FHost)));
            return false;
        }
        // Greeting: version 5, the number of methods, then the methods. Method 0 is no
        // authentication and 2 is user name and password; both are offered when authentication is
        // on. The reply holds the version and the chosen method.
        out.append(char(5));
        if (FAuthentication) {
            out.append(char(2));
            out.append(char(0));
            out.append(char(2));
        } else {
            out.append(char(1));
            out.append(char(0));
        }
        FState = TState::Greeting;
        FNeeded = 2;
        return true;
    case TSocksVersion::svNoSocks:
        break;
    }
    Fail(QStringLiteral("No SOCKS version is set"));
    return false;
}

QByteArray TSocksHandshake::ConnectRequest() const
{
    QByteArray out;
    out.append(char(5));
    out.append(char(1)); // CONNECT
    out.append(char(0));
    QHostAddress literal;
    // An IPv4 literal is sent as type 1 with four bytes and an IPv6 literal as type 4 with 16
    // bytes. Anything else goes as a name: type 3, a length byte, then the name. Example: an
    // 11-byte name gives 3 + 1 + 1 + 11 + 2 = 18 bytes.
    if (literal.setAddress(QString::fromLatin1(FHost)) && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        out.append(char(1));
        AppendIpv4(out, literal.toIPv4Address());
    } else if (literal.protocol() == QAbstractSocket::IPv6Protocol && !literal.isNull()) {
        out.append(char(4));
        const Q_IPV6ADDR a = literal.toIPv6Address();
        out.append(reinterpret_cast<const char *>(a.c), 16);
    } else {
        out.append(char(3));
        out.append(char(FHost.size()));
        out.append(FHost);
    }
    AppendPort(out, FPort);
    return out;
}

TSocksHandshake::TStep TSocksHandshake::Feed(const QByteArray &in, QByteArray &out)
{
    out.clear();
    // The size check keeps the piece and the expected step in agreement; a piece of another size
    // ends the handshake instead of being read at the wrong offsets.
    if (in.size() != FNeeded || FState == TState::Finished)
        return Fail(QStringLiteral("The SOCKS handshake went out of step"));
    const auto byte = [&](int i) { return int(quint8(in.at(i))); };
    switch (FState) {
    case TState::Socks4Reply:
        // Some proxies answer with version 4 instead of 0; both are accepted.
        if (byte(0) != 0 && byte(0) != 4)
            return Fail(QStringLiteral("The proxy did not answer as a SOCKS 4 proxy"));
        // 90 is the only status that grants the connection; 91 to 93 get their text from
        // Socks4ReplyText.
        if (byte(1) != 90)
            return Fail(QStringLiteral("The SOCKS proxy refused the connection to %1: %2")
                            .arg(Destination(), Socks4ReplyText(byte(1))));
        FState = TState::Finished;
        FNeeded = 0;
        return TStep::Done;
    case TState::Greeting:
        if (byte(0) != 5)
            return Fail(QStringLiteral("The proxy did not answer as a SOCKS 5 proxy"));
        if (byte(1) == 0) {
            out = ConnectRequest();
            FState = TState::ReplyHead;
            FNeeded = 4;
            return TStep::Continue;
        }
        // Method 2 is answered with the sub-request: version 1, then the user name and the
        // password, each after its length byte. A proxy choosing method 2 when it was not offered
        // gets its own message below.
        if (byte(1) == 2 && FAuthentication) {
            out.append(char(1));
            out.append(char(FUsername.size()));
            out.append(FUsername);
            out.append(char(FPassword.size()));
            out.append(FPassword);
            FState = TState::AuthReply;
            FNeeded = 2;
            return TStep::Continue;
        }
        if (byte(1) == 2)
            return Fail(QStringLiteral("The SOCKS proxy requires a user name and password"));
        return Fail(QStringLiteral("The SOCKS proxy accepts none of the offered authentication methods"));
    case TState::AuthReply:
        // The second byte is the status, where 0 means accepted; the CONNECT request then follows
        // as after a greeting without authentication.
        if (byte(1) != 0)
            return Fail(QStringLiteral("The SOCKS proxy rejected the user name or password"));
        out = ConnectRequest();
        FState = TState::ReplyHead;
        FNeeded = 4;
        return TStep::Continue;
    case TState::ReplyHead:
        if (byte(0) != 5)
            return Fail(QStringLiteral("The proxy did not answer as a SOCKS 5 proxy"));
        if (byte(1) != 0)
            return Fail(QStringLiteral("The SOCKS proxy refused the connection to %1: %2")
                            .arg(Destination(), Socks5ReplyText(byte(1))));
        // byte(3) gives the type of the bound address that follows. Its length plus two port bytes
        // decides how much to read before Done. For a name, one length byte is read first, and a
        // length of 9 then asks for 11 bytes.
        switch (byte(3)) {
        case 1: FState = TState::ReplyTail; FNeeded = 4 + 2; return TStep::Continue;
        case 4: FState = TState::ReplyTail; FNeeded = 16 + 2; return TStep::Continue;
        case 3: FState = TState::ReplyNameLength; FNeeded = 1; return TStep::Continue;
        default: return Fail(QStringLiteral("The SOCKS proxy sent a reply that is not valid"));
        }
    case TState::ReplyNameLength:
        FState = TState::ReplyTail;
        FNeeded = byte(0) + 2;
        return TStep::Continue;
    case TState::ReplyTail:
        // The bound address and port are read only to consume them; the tunnel is open after them.
        FState = TState::Finished;
        FNeeded = 0;
        return TStep::Done;
    case TState::Finished:
        break;
    }
    return Fail(QStringLiteral("The SOCKS handshake went out of step"));
}
