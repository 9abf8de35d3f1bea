/*
 * Tests how passwords are stored. The text is padded to whole 16-byte blocks, enciphered with RC6
 * in ECB mode under the build's key, written in the XXBase64 alphabet and then wrapped in standard
 * MIME base64. CipherOf and Store undo and redo the two text layers so a test can check the cipher
 * bytes directly, and Key rebuilds the key independently of TMainConfig. The cases check the
 * cipher against fixed vectors, the XXBase64 coding, block counts, that every malformed stored
 * value decrypts to an empty string, and the ProxyPassword setting in Config.xml.
 */
#include "SettingsTestSupport.h"

#include "ConfigUnit.h"
#include "UtilsUnit.h"
#include "rc6.h"

namespace {

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The cipher bytes inside a stored password.
QByteArray CipherOf(const QString &stored)
{
    QByteArray cipher;
    const auto mime = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Either layer failing returns a 10-byte marker. Ten is never a multiple of 16, so a failed
    // decoding also fails any block-size check.
    if (!mime || !DecodeXXBase64(mime.decoded, cipher))
        return QByteArray("not base64");
    return cipher;
}

QByteArray Key()
{
    // The build's key is cut to 16 bytes and padded with zero bytes up to 16; a 10-byte key, for
    // example, gets 6 zero bytes appended.
    QByteArray key = QByteArray(ORVANE_PASSWORD_KEY).left(16);
    return key + QByteArray(16 - key.size(), '\0');
}

QString Store(const QByteArray &cipher)
{
    // Inverse of CipherOf: the cipher becomes XXBase64 text first, then MIME base64 of that text.
    return QString::fromLatin1(EncodeXXBase64(cipher).toBase64());
}

TEST(SettingsPassword, RC6MatchesPublishedVectors)
{
    struct Vector
    {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "8fc3a53656b1f778c129df4e9848a41e"},
        {"0123456789abcdef0112233445566778", "02132435465768798a9bacbdcedfe0f1", "524e192f4715c6231f51f6367ea43f18"},
    };
    for (const Vector &v : vectors) {
        EXPECT_EQ(RC6EncryptECB(Hex(v.key), Hex(v.plain)).toHex(), QByteArray(v.cipher));
        EXPECT_EQ(RC6DecryptECB(Hex(v.key), Hex(v.cipher)).toHex(), QByteArray(v.plain));
    }
    // ECB: equal blocks give equal cipher blocks.
    const QByteArray twice = RC6EncryptECB(Hex(vectors[1].key), Hex(vectors[1].plain) + Hex(vectors[1].plain));
    EXPECT_EQ(twice.toHex(), QByteArray(vectors[1].cipher) + vectors[1].cipher);
    // Input that is not whole 16-byte blocks, and a 7-byte key, both give an empty result rather
    // than a partial cipher.
    EXPECT_TRUE(RC6EncryptECB(Hex(vectors[1].key), "short").isEmpty());
    EXPECT_TRUE(RC6EncryptECB("bad key", Hex(vectors[1].plain)).isEmpty());
}

TEST(SettingsPassword, XXBase64)
{
    struct Case
    {
        QByteArray data;
        const char *text;
    } cases[] = {
        {QByteArray(), ""},
        {QByteArray("\x00", 1), "++"},
        {QByteArray("\x00\x10", 2), "+-+"},
        {QByteArray("\x00\x10\x83", 3), "+-01"},
        {QByteArray("\xff\xff\xff\xfe", 4), "zzzzzU"},
    };
    // Each case must encode to its text and decode back to the same bytes, the empty case
    // included.
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeXXBase64(c.data), QByteArray(c.text));
        QByteArray back;
        EXPECT_TRUE(DecodeXXBase64(c.text, back));
        EXPECT_EQ(back, c.data);
    }
    QByteArray out;
    EXPECT_FALSE(DecodeXXBase64("+-01+", out)); // a lone sixth of a group
    EXPECT_FALSE(DecodeXXBase64("+/01", out));  // "/" is not in the set
    EXPECT_FALSE(DecodeXXBase64("+=01", out));
}

TEST(SettingsPassword, RoundTripsAndBlockCounts)
{
    struct Case
    {
        QString password;
        int cipherBytes;
    } cases[] = {
        {QString(), 0},
        {"x", 16},
        {QString(15, 'a'), 16},
        {"0123456789abcdef", 32},
        {QString(17, 'b'), 32},
        {QString::fromUtf8("p\xc3\xa4sswort \xe2\x82\xac"), 16},
    };
    // Padding always adds at least one byte, so 15 bytes fill one block while 16 and 17 bytes need
    // two. The non-ASCII case is counted in its UTF-8 bytes.
    for (const Case &c : cases) {
        const QString stored = TMainConfig::EncryptPassword(c.password);
        EXPECT_EQ(TMainConfig::DecryptPassword(stored), c.password) << c.password.toStdString();
        if (c.password.isEmpty()) {
            // An empty password is stored as an empty string, with no cipher block at all.
            EXPECT_EQ(stored, "");
            continue;
        }
        const QByteArray cipher = CipherOf(stored);
        EXPECT_EQ(cipher.size(), c.cipherBytes) << c.password.toStdString();
        // Standard MIME base64 with "=" padding and no line breaks.
        EXPECT_EQ(stored.size() % 4, 0);
        EXPECT_FALSE(stored.contains('\n'));
        // Independently: the cipher is the padded text under the build's key.
        QByteArray padded = c.password.toUtf8();
        // For a 3-byte password n is 13, so 13 bytes of value 13 follow. For 16 bytes n is 16, a
        // whole extra block of value 16.
        const int n = 16 - padded.size() % 16;
        padded.append(QByteArray(n, char(n)));
        EXPECT_EQ(RC6DecryptECB(Key(), cipher), padded);
    }
    // A whole block of padding is added to a 16-byte password.
    EXPECT_EQ(RC6DecryptECB(Key(), CipherOf(TMainConfig::EncryptPassword("0123456789abcdef"))).right(16),
              QByteArray(16, '\x10'));
}

TEST(SettingsPassword, CorruptStoredValuesReadAsEmpty)
{
    // One valid block whose padding is 13 bytes of value 13; the corrupt variants below are built
    // from it.
    const QByteArray block = RC6EncryptECB(Key(), QByteArray("abc") + QByteArray(13, '\x0d'));
    ASSERT_EQ(TMainConfig::DecryptPassword(Store(block)), "abc");
    const QStringList corrupt = {
        "!!!not base64",
        QString::fromUtf8("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"),
        "====",
        Store(block.left(15)),                                              // not whole blocks
        Store(block + block.left(1)),                                       // 17 bytes
        QString::fromLatin1((EncodeXXBase64(block) + "+").toBase64()),      // a lone character
        QString::fromLatin1((EncodeXXBase64(block).replace(0, 1, "/")).toBase64()), // outside the set
        Store(RC6EncryptECB(Key(), QByteArray(15, 'a') + '\0')),           // padding byte 0
        Store(RC6EncryptECB(Key(), QByteArray(15, 'a') + '\x11')),         // padding byte 17
        Store(RC6EncryptECB(Key(), QByteArray(13, 'a') + "\x01\x03\x03")), // uneven padding
        Store(RC6EncryptECB(QByteArray(16, 'k'), QByteArray("abc") + QByteArray(13, '\x0d'))), // other key
    };
    // A failure at any layer (MIME base64, XXBase64, block length, padding value or a different
    // key) must read as an empty password.
    for (const QString &stored : corrupt)
        EXPECT_EQ(TMainConfig::DecryptPassword(stored), "") << stored.toStdString();
}

class SettingsPasswordFile : public SettingsFolder
{
};

TEST_F(SettingsPasswordFile, StoredEncipheredAndCorruptValueReadsEmpty)
{
    {
        // ProxyPassword is written to Config.xml in stored form, so 16 characters give two cipher
        // blocks, while the getter returns the plain text.
        TMainConfig config(Folder());
        config.SetProxyPassword("0123456789abcdef");
        const QString stored = config.ReadValue("ProxyPassword", QVariant()).toString();
        EXPECT_EQ(CipherOf(stored).size(), 32);
        EXPECT_EQ(config.ProxyPassword(), "0123456789abcdef");
        // Clearing the password writes an empty value, not an enciphered empty string.
        config.SetProxyPassword("");
        EXPECT_EQ(config.ReadValue("ProxyPassword", QVariant()).toString(), "");
        // A value that does not decrypt reads as empty through the getter, while the raw value
        // stays in the store.
        config.WriteValue("ProxyPassword", "Zm9vYmFy");
        EXPECT_EQ(config.ProxyPassword(), "");
    }
    // Once the config object is gone, Config.xml holds the raw value exactly as it was written.
    EXPECT_TRUE(ReadBytes(Path("Config.xml")).contains("<ProxyPassword value=\"Zm9vYmFy\"/>"));
}

} // namespace
