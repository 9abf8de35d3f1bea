// Capability negotiation and the SASL PLAIN login at registration.
//
// TCapNegotiation is the state machine alone: it is given the received CAP,
// AUTHENTICATE and login numeric lines (already split into parameters) and
// the time, and says what to send and what to tell the user. The engine owns
// one per connection, feeds it from its reading thread and sends what it
// asks for; nothing here touches a socket or a thread.
//
// The road: "CAP LS 302" goes out before NICK and USER. The (possibly
// multi-line) LS reply is answered with "CAP REQ" for the supported
// capabilities the server offers, or "CAP END" when there are none. After the
// ACK, with "sasl" enabled and an account set, "AUTHENTICATE PLAIN", the
// payload once the server says "AUTHENTICATE +", and "CAP END" on the result.
// A server that does not know CAP (421, or 001 without any CAP reply) ends the
// negotiation; every wait is bounded (DeadlineMs, TimedOut).
#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

using TCapParams = QList<QByteArray>;

// The parameters of a received line after its command (tags and prefix
// already taken off): blank-separated words, the text after " :" as one.
// At most MaxParams are returned; the last takes the rest of the line.
TCapParams SplitLineParams(QByteArrayView text, qsizetype maxParams = 32);

// The "AUTHENTICATE" lines of a SASL payload: base64 in 400-byte pieces, with
// "+" after a last piece of exactly 400 bytes and for an empty payload.
QList<QByteArray> AuthenticateLines(const QByteArray &payload);

// The PLAIN payload (no authorisation identity): "\0account\0password".
QByteArray SaslPlainPayload(const QByteArray &account, const QByteArray &password);

// One line to send; Shown is what the debug view shows instead (empty: the
// line itself), so the credentials never reach the screen or a log.
struct TCapSend {
    QByteArray Line;
    QByteArray Shown;
};

// What the user is told about the login.
struct TCapNote {
    // 900: logged in, Text is the account. 902, 904 to 908: the server's
    // reply, Text its words. Our own: NoSasl, NoAnswer.
    int Code = 0;
    QByteArray Text;

    static constexpr int LoggedIn = 900;
    static constexpr int NoSasl = -1;   // an account is set, the server offers no SASL PLAIN
    static constexpr int NoAnswer = -2; // the server did not answer the login in time
};

struct TCapOutput {
    std::vector<TCapSend> Send;
    std::vector<TCapNote> Notes;
};

class TCapNegotiation {
public:
    // How long each step waits for the server.
    static constexpr qint64 LsWaitMs = 2000;
    static constexpr qint64 ReqWaitMs = 5000;
    static constexpr qint64 SaslWaitMs = 15000;
    // An LS reply is read up to this many bytes of capability text.
    static constexpr qsizetype MaxOfferedBytes = 64 * 1024;

    // Capabilities requested when offered ("sasl" only with an account).
    static const QList<QByteArray> &Supported();

    // A new connection: forgets everything, sends "CAP LS 302". An empty
    // account means no login.
    void Start(const QByteArray &account, const QByteArray &password, qint64 nowMs, TCapOutput &out);
    // A received "CAP" line (params: target, subcommand, ...).
    void Cap(const TCapParams &params, qint64 nowMs, TCapOutput &out);
    // A received "AUTHENTICATE" line.
    void Authenticate(const TCapParams &params, qint64 nowMs, TCapOutput &out);
    // 900 to 908, and 410, 421 and 451 naming CAP or AUTHENTICATE. False when
    // the line is not the negotiation's (it then goes its ordinary way).
    bool Numeric(int code, const TCapParams &params, qint64 nowMs, TCapOutput &out);
    // 001: registration is complete, whatever was still awaited.
    void Registered();
    // Call at DeadlineMs: gives up the step that waits and ends the negotiation.
    void TimedOut(qint64 nowMs, TCapOutput &out);

    // When the step that waits gives up; 0 when nothing is awaited.
    qint64 DeadlineMs() const { return FDeadlineMs; }
    // True from Start until "CAP END" was sent or the negotiation ended otherwise.
    bool Negotiating() const { return FStage != TStage::Idle && FStage != TStage::Done; }
    // The capabilities the server enabled (ACK), in order.
    QList<QByteArray> Enabled() const { return FEnabled; }
    bool IsEnabled(QByteArrayView name) const;

private:
    enum class TStage { Idle, Ls, Req, SaslMechanism, SaslResult, Done };

    void End(TCapOutput &out);
    void Request(const QList<QByteArray> &caps, qint64 nowMs, TCapOutput &out);
    void AfterAck(qint64 nowMs, TCapOutput &out);
    void Acknowledged(QByteArrayView list);
    bool SaslPlainOffered() const;

    TStage FStage = TStage::Idle;
    qint64 FDeadlineMs = 0;
    QByteArray FAccount, FPassword;
    // name -> value ("" when none) of the LS reply so far
    QList<QByteArray> FOfferedNames, FOfferedValues;
    qsizetype FOfferedBytes = 0;
    QList<QByteArray> FEnabled;
    bool FSaslRequested = false;
    bool FRegistered = false;
};
