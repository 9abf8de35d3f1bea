/*
 * Reads and builds the texts of DCC offers and turns offered file names into local ones.
 * ParseDCCOffer splits a query into words and checks its numbers through ParseDecimal, which
 * DCCAddressFromText also uses, so each number read here is plain digits within a bound. The build
 * functions produce forms that ParseDCCOffer reads back. The receiver uses SafeLocalFileName to
 * pick a harmless name and NumberedFileName to vary it when that name is taken.
 */
#include "DCCOfferUnit.h"

#include <QList>
#include <QStringList>

#include <limits>

namespace {

// Plain decimal digits only (no sign, no blanks), at most `max`.
bool ParseDecimal(const QByteArray &word, quint64 max, quint64 &value)
{
    // A 64-bit value has at most 20 decimal digits, so longer words fail before the loop; the
    // empty word is no number.
    if (word.isEmpty() || word.size() > 20)
        return false;
    quint64 v = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        const quint64 digit = static_cast<quint64>(c - '0');
        // This fails exactly when v * 10 + digit would pass the 64-bit maximum, so the rejection
        // happens before the multiplication can wrap.
        if (v > (std::numeric_limits<quint64>::max() - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

} // namespace

TDCCOffer ParseDCCOffer(const QByteArray &params)
{
    TDCCOffer offer;
    QList<QByteArray> words;
    // Runs of blanks give empty pieces; dropping them makes "CHAT  chat" read like "CHAT chat".
    for (const QByteArray &w : params.split(' '))
        if (!w.isEmpty())
            words.append(w);
    // An empty or all-blank query keeps the default Kind, Malformed.
    if (words.isEmpty())
        return offer;
    offer.Type = words[0];
    const bool chat = offer.Type == "CHAT";
    const bool send = offer.Type == "SEND" || offer.Type == "TSEND";
    if (!chat && !send) {
        offer.Kind = TDCCOfferKind::Unknown;
        return offer;
    }
    // CHAT needs its type, an unread word, the address and the port; SEND and TSEND add the size.
    // Fewer words leave the offer Malformed, and extra words such as a trailing "T" are ignored.
    // Example: "SEND a.txt 3232235777 5000 1234" gives Send, a.txt, port 5000 and 1234 bytes.
    if (words.size() < (chat ? 4 : 5))
        return offer;
    quint64 address = 0, port = 0, size = 0;
    // The address must fit 32 bits and the port must be 1 to 65535; port 0 is refused.
    if (!ParseDecimal(words[2], 4294967295ULL, address) || !ParseDecimal(words[3], 65535, port) || port == 0)
        return offer;
    if (send && !ParseDecimal(words[4], static_cast<quint64>(std::numeric_limits<qint64>::max()), size))
        return offer;
    offer.Kind = chat ? TDCCOfferKind::Chat : TDCCOfferKind::Send;
    offer.Address = static_cast<quint32>(address);
    offer.Port = static_cast<int>(port);
    if (send) {
        offer.FileName = words[1];
        offer.Size = static_cast<qint64>(size);
    }
    return offer;
}

QString DCCAddressToText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

quint32 DCCAddressFromText(const QString &dotted, bool *ok)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    quint32 result = 0;
    bool good = parts.size() == 4;
    // The loop stops at the first part that is not 0 to 255, and leading zeros pass ("010" is 10).
    // "1.2.3" fails on the count, returning 0 with *ok false.
    for (int i = 0; good && i < 4; ++i) {
        quint64 v = 0;
        good = ParseDecimal(parts[i].toLatin1(), 255, v);
        result = (result << 8) | static_cast<quint32>(v);
    }
    if (ok)
        *ok = good;
    return good ? result : 0;
}

QByteArray ConvertToIRCFilename(const QByteArray &name)
{
    QByteArray result = name;
    // Offers are split on blanks, so the name must be one word for ParseDCCOffer to read it back.
    result.replace(' ', '_');
    return result;
}

QByteArray BuildDCCSendOffer(const QByteArray &fileName, quint32 address, int port, qint64 size)
{
    return "SEND " + ConvertToIRCFilename(fileName) + ' ' + QByteArray::number(address) + ' '
        + QByteArray::number(port) + ' ' + QByteArray::number(size) + " T";
}

QByteArray BuildDCCChatOffer(quint32 address, int port)
{
    // "Chat" fills the word that ParseDCCOffer skips for CHAT.
    return "CHAT Chat " + QByteArray::number(address) + ' ' + QByteArray::number(port);
}

QString SafeLocalFileName(const QString &offered)
{
    QString name = offered;
    // The last path component, whichever separator the sender's system uses.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    // A drive letter ("C:x").
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        name = name.mid(2);
    // Control characters (below 32, 127, and 128 to 159) and the listed characters become "_". A
    // ':' left after the drive-letter step is caught here too.
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || (u >= 0x80 && u < 0xA0) || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    }
    // Trailing dots and blanks vanish on some file systems ("CON ." is CON).
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
        name.chop(1);
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // Reserved device names, also with an extension ("CON.txt").
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList reserved = {QStringLiteral("CON"),    QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                         QStringLiteral("NUL"),    QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // The stem is the text before the first dot, trimmed and upper-cased, so "con.txt" and "Con
    // .log" both match. Example: "C:\dir\lpt1.log" is cut to "lpt1.log" and returned as
    // "_lpt1.log".
    bool device = reserved.contains(stem);
    if (!device && stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        device = stem[3] >= QLatin1Char('0') && stem[3] <= QLatin1Char('9');
    if (device)
        name.prepend(QLatin1Char('_'));
    // A name that the steps above emptied, such as "..." or "  ", becomes "download".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    return name;
}

QString NumberedFileName(const QString &name, int n)
{
    if (n <= 0)
        return name;
    // Before the extension; a leading dot (".profile") is no extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // A dot at 0 is a leading dot and -1 means no dot; both append the number. Examples:
    // "a.tar.gz" with 2 gives "a.tar (2).gz", and ".profile" with 1 gives ".profile (1)".
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}
