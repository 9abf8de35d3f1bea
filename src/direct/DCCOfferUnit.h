// DCC offer texts: reading a received "DCC" CTCP query, building our own
// offers, the address conversions, and the file name a received file is
// stored under.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

enum class TDCCOfferKind { Chat, Send, Unknown, Malformed };

struct TDCCOffer {
    TDCCOfferKind Kind = TDCCOfferKind::Malformed;
    QByteArray Type;       // the first word as received ("CHAT", "SEND", "TSEND", ...)
    QByteArray FileName;   // file offers: the offered name, one word, as received
    quint32 Address = 0;   // the peer's IPv4 address as a number
    int Port = 0;          // 1 to 65535
    qint64 Size = 0;       // file offers: 0 to 2^63-1
};

// Reads the parameters of a CTCP "DCC" query (the text after "DCC").
TDCCOffer ParseDCCOffer(const QByteArray &params);

// a.b.c.d <-> a*16777216 + b*65536 + c*256 + d.
QString DCCAddressToText(quint32 address);
quint32 DCCAddressFromText(const QString &dotted, bool *ok = nullptr);

// A file name with every blank replaced by "_".
QByteArray ConvertToIRCFilename(const QByteArray &name);
// "DCC SEND name address port size T" (the parameters after the CTCP command
// "DCC" are everything after "DCC "); the size carries all 64 bits.
QByteArray BuildDCCSendOffer(const QByteArray &fileName, quint32 address, int port, qint64 size);
// "DCC CHAT Chat address port".
QByteArray BuildDCCChatOffer(quint32 address, int port);

// The offered name made harmless as a name inside the download folder: the
// last path component only; separators, drive letters, control characters
// and the characters no file system takes become "_"; reserved device names
// get a "_" in front; never empty, "." or "..".
QString SafeLocalFileName(const QString &offered);
// "name (n).ext" for n > 0, "name.ext" for 0.
QString NumberedFileName(const QString &name, int n);
