// The stored form of the proxy password: RC6 (ECB) under the built-in key
// text, the cipher bytes in xxencode-set base64, that text in MIME base64.
#include "ConfigUnit.h"
#include "UtilsUnit.h"
#include "rc6.h"

#include <QStringDecoder>

#ifndef ORVANE_PASSWORD_KEY
#error "ORVANE_PASSWORD_KEY must be defined by the build"
#endif

namespace {

// RC6 block length in bytes; the padding and every cipher-length check below work in multiples of
// it.
constexpr int BlockSize = 16;

QByteArray PasswordKey()
{
    // The key text's first 16 bytes, zero-padded when shorter.
    QByteArray key = QByteArray(ORVANE_PASSWORD_KEY).left(BlockSize);
    while (key.size() < BlockSize)
        key.append('\0');
    return key;
}

QString FromBytes(const QByteArray &bytes)
{
    // Stateless, so that hasError reports on this one buffer only; bytes that are not valid UTF-8
    // come back as Latin-1 text instead of text with replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

} // namespace

QString TMainConfig::EncryptPassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    QByteArray plain = password.toUtf8();
    // Padding of 1 to 16 bytes, each holding the count: a 5-byte password gets 11 bytes of value
    // 11, and a 16-byte password gets a whole extra block of value 16.
    const int pad = BlockSize - int(plain.size() % BlockSize);
    plain.append(QByteArray(pad, char(pad)));
    const QByteArray cipher = RC6EncryptECB(PasswordKey(), plain);
    // A cipher of any other length gives an empty stored form, which later reads back as an empty
    // password.
    if (cipher.size() != plain.size())
        return QString();
    return QString::fromLatin1(EncodeXXBase64(cipher).toBase64());
}

QString TMainConfig::DecryptPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    // Base64 text is ASCII, and rejecting every other character here keeps toLatin1 below from
    // turning it into different bytes.
    for (QChar c : stored)
        if (c.unicode() > 127)
            return QString();
    const auto mime = QByteArray::fromBase64Encoding(
        stored.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!mime || mime.decoded.isEmpty())
        return QString();
    QByteArray cipher;
    if (!DecodeXXBase64(mime.decoded, cipher) || cipher.isEmpty() || cipher.size() % BlockSize != 0)
        return QString();
    QByteArray plain = RC6DecryptECB(PasswordKey(), cipher);
    if (plain.size() != cipher.size())
        return QString();
    // Undoes the padding from EncryptPassword: the last byte gives the count, and each of that
    // many trailing bytes must equal it, else the result is empty.
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > BlockSize)
        return QString();
    for (int i = 1; i <= pad; ++i)
        if (static_cast<unsigned char>(plain.at(plain.size() - i)) != pad)
            return QString();
    plain.chop(pad);
    return FromBytes(plain);
}
