/*
 * Wraps Crypto++'s RC6 in ECB mode behind one template. The template checks the sizes, then runs
 * the chosen mode over all the data in one pass into an output buffer of the same size.
 */
#include "rc6.h"

#include <cryptopp/modes.h>
#include <cryptopp/rc6.h>

namespace {

bool Fits(const QByteArray &key, const QByteArray &data)
{
    // The key must be 128, 192 or 256 bits long. Empty data, or data that is not a multiple of the
    // 16-byte block, is refused before Crypto++ sees it.
    return (key.size() == 16 || key.size() == 24 || key.size() == 32) && !data.isEmpty()
        && data.size() % CryptoPP::RC6::BLOCKSIZE == 0;
}

template <typename Mode>
QByteArray Process(const QByteArray &key, const QByteArray &data)
{
    if (!Fits(key, data))
        return QByteArray();
    try {
        Mode mode(reinterpret_cast<const CryptoPP::byte *>(key.constData()), size_t(key.size()));
        QByteArray out(data.size(), '\0');
        mode.ProcessData(reinterpret_cast<CryptoPP::byte *>(out.data()),
                         reinterpret_cast<const CryptoPP::byte *>(data.constData()), size_t(data.size()));
        return out;
    } catch (const CryptoPP::Exception &) {
        return QByteArray();
    }
}

} // namespace

QByteArray RC6EncryptECB(const QByteArray &key, const QByteArray &data)
{
    return Process<CryptoPP::ECB_Mode<CryptoPP::RC6>::Encryption>(key, data);
}

QByteArray RC6DecryptECB(const QByteArray &key, const QByteArray &data)
{
    return Process<CryptoPP::ECB_Mode<CryptoPP::RC6>::Decryption>(key, data);
}
