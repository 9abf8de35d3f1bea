/*
 * A state machine for IRC capability negotiation and SASL PLAIN login. It sends nothing itself:
 * each call takes one parsed server reply and the current time, and appends the lines to send and
 * the notes for the user to a TCapOutput. Start resets it and asks for CAP LS 302. Cap moves it
 * through the LS, REQ and ACK or NAK replies. Authenticate and the SASL numerics handled in
 * Numeric carry the login. End sends CAP END and marks it done. Every waiting stage sets
 * FDeadlineMs, which TimedOut honours until End or Registered clears it.
 */
#include "CapNegotiationUnit.h"

#include <cstring>

namespace {

// At most this many base64 characters go on one AUTHENTICATE line.
constexpr qsizetype KSaslPiece = 400;

bool EqualsCI(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Calls f(name, value) for each word of a capability list ("a b=1 -c").
template <typename F>
void ForEachCap(QByteArrayView list, F f)
{
    // Runs of blanks are skipped and each word splits at its first '=', so "a b=1 -c" gives (a,
    // empty), (b, 1) and (-c, empty); "a=" also gives an empty value.
    const char *p = list.data();
    const char *end = p + list.size();
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        if (p >= end)
            break;
        const char *blank = static_cast<const char *>(std::memchr(p, ' ', size_t(end - p)));
        const char *stop = blank ? blank : end;
        {
            const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(stop - p)));
            f(QByteArrayView(p, (eq ? eq : stop) - p), eq ? QByteArrayView(eq + 1, stop - eq - 1) : QByteArrayView());
        }
        p = stop;
    }
}

// The capability list of a CAP reply and whether more lines follow
// ("CAP * LS * :list").
QByteArrayView CapList(const TCapParams &params, bool &more)
{
    // params.at(0) is the target and at(1) the subcommand; a '*' in third place with a fourth
    // parameter marks a line that more lines follow. Otherwise the third parameter is the list, or
    // an empty list when it is missing.
    more = params.size() >= 4 && params.at(2) == "*";
    if (more)
        return params.at(3);
    return params.size() >= 3 ? QByteArrayView(params.at(2)) : QByteArrayView();
}

} // namespace

// A parameter that starts with ':' or reaches the maxParams-th place takes the rest of the text,
// blanks included. With maxParams 3, "a b c d" gives a, b and "c d"; with maxParams 1 or less the
// whole text is one parameter.
TCapParams SplitLineParams(QByteArrayView text, qsizetype maxParams)
{
    TCapParams params;
    const char *p = text.data();
    const char *end = p + text.size();
    while (p < end) {
        while (p < end && *p == ' ')
            ++p;
        if (p >= end)
            break;
        if (*p == ':' || params.size() + 1 >= maxParams) {
            if (*p == ':')
                ++p;
            params.append(QByteArray(p, end - p));
            break;
        }
        const char *blank = static_cast<const char *>(std::memchr(p, ' ', size_t(end - p)));
        const char *stop = blank ? blank : end;
        params.append(QByteArray(p, stop - p));
        p = stop;
    }
    return params;
}

// When the encoding is empty or an exact multiple of 400 characters, a closing "AUTHENTICATE +"
// marks its end. So 800 characters give two pieces plus "+", while 401 characters give two pieces
// and nothing more.
QList<QByteArray> AuthenticateLines(const QByteArray &payload)
{
    const QByteArray encoded = payload.toBase64();
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < encoded.size(); i += KSaslPiece)
        lines.append("AUTHENTICATE " + encoded.mid(i, KSaslPiece));
    if (encoded.isEmpty() || encoded.size() % KSaslPiece == 0)
        lines.append("AUTHENTICATE +");
    return lines;
}

// The authorization identity is left empty, giving NUL account NUL password.
QByteArray SaslPlainPayload(const QByteArray &account, const QByteArray &password)
{
    QByteArray payload;
    payload.reserve(account.size() + password.size() + 2);
    payload.append('\0');
    payload.append(account);
    payload.append('\0');
    payload.append(password);
    return payload;
}

const QList<QByteArray> &TCapNegotiation::Supported()
{
    // Only these are ever requested, and sasl only under the conditions in Cap.
    static const QList<QByteArray> caps{"multi-prefix", "server-time", "chghost", "sasl"};
    return caps;
}

bool TCapNegotiation::IsEnabled(QByteArrayView name) const
{
    for (const QByteArray &cap : FEnabled)
        if (EqualsCI(cap, name))
            return true;
    return false;
}

void TCapNegotiation::Start(const QByteArray &account, const QByteArray &password, qint64 nowMs, TCapOutput &out)
{
    *this = TCapNegotiation();
    FAccount = account;
    FPassword = password;
    FStage = TStage::Ls;
    FDeadlineMs = nowMs + LsWaitMs;
    out.Send.push_back({"CAP LS 302", {}});
}

void TCapNegotiation::End(TCapOutput &out)
{
    out.Send.push_back({"CAP END", {}});
    FStage = TStage::Done;
    // A zero deadline makes TimedOut do nothing.
    FDeadlineMs = 0;
}

void TCapNegotiation::Request(const QList<QByteArray> &caps, qint64 nowMs, TCapOutput &out)
{
    out.Send.push_back({"CAP REQ :" + caps.join(' '), {}});
    // A request made after negotiation (from CAP NEW) changes neither stage nor deadline.
    if (Negotiating()) {
        FStage = TStage::Req;
        FDeadlineMs = nowMs + ReqWaitMs;
    }
}

bool TCapNegotiation::SaslPlainOffered() const
{
    for (qsizetype i = 0; i < FOfferedNames.size(); ++i) {
        if (!EqualsCI(FOfferedNames.at(i), "sasl"))
            continue;
        const QByteArray &mechanisms = FOfferedValues.at(i);
        // For example "sasl" and "sasl=EXTERNAL,PLAIN" count as offered, while "sasl=EXTERNAL"
        // does not.
        if (mechanisms.isEmpty())
            return true; // no list given: ask and see
        for (const QByteArray &m : mechanisms.split(','))
            if (EqualsCI(m, "PLAIN"))
                return true;
    }
    return false;
}

void TCapNegotiation::Acknowledged(QByteArrayView list)
{
    ForEachCap(list, [&](QByteArrayView name, QByteArrayView) {
        const bool off = name.startsWith('-');
        if (off)
            name = name.sliced(1);
        // Any entry already present is removed first, so a repeated ACK never duplicates a name
        // and "-name" removes it. At most 64 names are kept.
        for (qsizetype i = 0; i < FEnabled.size(); ++i)
            if (EqualsCI(FEnabled.at(i), name)) {
                FEnabled.removeAt(i);
                break;
            }
        if (!off && !name.isEmpty() && FEnabled.size() < 64)
            FEnabled.append(name.toByteArray());
    });
}

void TCapNegotiation::AfterAck(qint64 nowMs, TCapOutput &out)
{
    // The login starts only if sasl was both requested and acknowledged; a request that went
    // unacknowledged gets a NoSasl note before CAP END.
    if (FSaslRequested && IsEnabled("sasl")) {
        out.Send.push_back({"AUTHENTICATE PLAIN", {}});
        FStage = TStage::SaslMechanism;
        FDeadlineMs = nowMs + SaslWaitMs;
        return;
    }
    if (FSaslRequested)
        out.Notes.push_back({TCapNote::NoSasl, {}});
    End(out);
}

void TCapNegotiation::Cap(const TCapParams &params, qint64 nowMs, TCapOutput &out)
{
    if (params.size() < 2)
        return;
    const QByteArray &sub = params.at(1);
    bool more = false;
    const QByteArrayView list = CapList(params, more);
    if (EqualsCI(sub, "LS") || EqualsCI(sub, "NEW")) {
        const bool isNew = EqualsCI(sub, "NEW");
        QList<QByteArray> fresh;
        ForEachCap(list, [&](QByteArrayView name, QByteArrayView value) {
            // The count spans every LS and NEW line of the connection and keeps growing past the
            // limit. Once it is over, further names are neither stored nor requested.
            FOfferedBytes += name.size() + value.size() + 1;
            if (FOfferedBytes > MaxOfferedBytes)
                return;
            FOfferedNames.append(name.toByteArray());
            FOfferedValues.append(value.toByteArray());
            fresh.append(name.toByteArray());
        });
        if (isNew) {
            // Offered later (cap-notify): ask for what we use, except a login.
            QList<QByteArray> wanted;
            for (const QByteArray &name : fresh)
                for (const QByteArray &cap : Supported())
                    if (cap != "sasl" && EqualsCI(name, cap) && !IsEnabled(cap) && !wanted.contains(cap))
                        wanted.append(cap);
            if (!wanted.isEmpty())
                Request(wanted, nowMs, out);
            return;
        }
        // A multi-line LS waits for its last line, and an LS arriving outside the Ls stage only
        // records the offers.
        if (more || FStage != TStage::Ls)
            return;
        QList<QByteArray> wanted;
        for (const QByteArray &cap : Supported()) {
            if (cap == "sasl" && (FAccount.isEmpty() || !SaslPlainOffered()))
                continue;
            for (const QByteArray &name : FOfferedNames)
                if (EqualsCI(name, cap)) {
                    wanted.append(cap);
                    break;
                }
        }
        // An account with no sasl request, because PLAIN was not offered, is reported as NoSasl.
        FSaslRequested = wanted.contains("sasl");
        if (!FAccount.isEmpty() && !FSaslRequested)
            out.Notes.push_back({TCapNote::NoSasl, {}});
        if (wanted.isEmpty())
            End(out);
        else
            Request(wanted, nowMs, out);
        return;
    }
    if (EqualsCI(sub, "ACK")) {
        Acknowledged(list);
        // ACK always updates the enabled list, including answers to CAP NEW requests, but it only
        // moves on from the Req stage and only on the last line.
        if (FStage == TStage::Req && !more)
            AfterAck(nowMs, out);
        return;
    }
    if (EqualsCI(sub, "NAK")) {
        // A NAK rejects the whole request. Outside the Req stage it concerns a CAP NEW request and
        // is ignored.
        if (FStage == TStage::Req) {
            if (FSaslRequested)
                out.Notes.push_back({TCapNote::NoSasl, {}});
            End(out);
        }
        return;
    }
    if (EqualsCI(sub, "DEL")) {
        ForEachCap(list, [&](QByteArrayView name, QByteArrayView) {
            for (qsizetype i = 0; i < FEnabled.size(); ++i)
                if (EqualsCI(FEnabled.at(i), name)) {
                    FEnabled.removeAt(i);
                    break;
                }
        });
    }
}

void TCapNegotiation::Authenticate(const TCapParams &params, qint64 nowMs, TCapOutput &out)
{
    if (FStage != TStage::SaslMechanism)
        return;
    // The server's "+" is the empty challenge; any other reply aborts the login and waits for its
    // result.
    if (params.isEmpty() || params.at(0) != "+") {
        // PLAIN takes no challenge: give up the login.
        out.Send.push_back({"AUTHENTICATE *", {}});
        FStage = TStage::SaslResult;
        FDeadlineMs = nowMs + SaslWaitMs;
        return;
    }
    for (const QByteArray &line : AuthenticateLines(SaslPlainPayload(FAccount, FPassword)))
        out.Send.push_back({line, "AUTHENTICATE [credentials hidden]"});
    FStage = TStage::SaslResult;
    FDeadlineMs = nowMs + SaslWaitMs;
}

// Returns whether the numeric belonged to the negotiation. The SASL numerics are always consumed,
// but they end negotiation only during a SASL stage.
bool TCapNegotiation::Numeric(int code, const TCapParams &params, qint64, TCapOutput &out)
{
    const bool sasl = FStage == TStage::SaslMechanism || FStage == TStage::SaslResult;
    switch (code) {
    case 900:
        out.Notes.push_back({TCapNote::LoggedIn, params.size() >= 3 ? params.at(2) : QByteArray()});
        return true;
    case 901:
        return true;
    case 903:
        if (sasl)
            End(out);
        return true;
    case 902:
    case 904:
    case 905:
    case 906:
    case 907:
    case 908:
        // The note carries the last parameter as the server's text. 908 is noted but leaves the
        // stage as it is.
        out.Notes.push_back({code, params.isEmpty() ? QByteArray() : params.back()});
        if (sasl && code != 908)
            End(out);
        return true;
    case 410:
        if (!Negotiating())
            return false;
        End(out);
        return true;
    case 421:
    case 451: {
        if (params.size() < 2)
            return false;
        const bool cap = EqualsCI(params.at(1), "CAP");
        if (!(cap || EqualsCI(params.at(1), "AUTHENTICATE")) || FStage == TStage::Idle)
            return false;
        if (cap) {
            // A server without capabilities: it registers on NICK and USER as
            // ever. (Also the answer to a "CAP END" sent after a time-out.)
            const bool ours = Negotiating() || !FRegistered;
            if (Negotiating()) {
                FStage = TStage::Done;
                FDeadlineMs = 0;
            }
            return ours;
        }
        if (sasl) {
            out.Notes.push_back({TCapNote::NoSasl, {}});
            End(out);
        }
        return true;
    }
    default:
        return false;
    }
}

void TCapNegotiation::Registered()
{
    FRegistered = true;
    // Idle stays Idle, so a connection that never started negotiation still ignores the 421 and
    // 451 replies.
    if (FStage != TStage::Idle)
        FStage = TStage::Done;
    FDeadlineMs = 0;
}

void TCapNegotiation::TimedOut(qint64, TCapOutput &out)
{
    if (!Negotiating() || FDeadlineMs == 0)
        return;
    // A login still waiting is aborted with "AUTHENTICATE *" and a NoAnswer note before CAP END.
    if (FStage == TStage::SaslMechanism || FStage == TStage::SaslResult) {
        out.Send.push_back({"AUTHENTICATE *", {}});
        out.Notes.push_back({TCapNote::NoAnswer, {}});
    }
    End(out);
}
