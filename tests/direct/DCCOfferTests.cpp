// Offer texts as received and as sent, and the names received files get.
#include <gtest/gtest.h>

#include "DCCOfferUnit.h"

namespace {

// One row of the parse table: the offer text and the fields expected from it. The fields after
// Kind are checked only for Send and Chat rows.
struct TOfferCase {
    const char *Params;
    TDCCOfferKind Kind;
    const char *FileName;
    quint32 Address;
    int Port;
    qint64 Size;
};

TEST(DCCOffer, ReadsEachFieldAndRejectsWhatIsOutOfRange)
{
    // Worked bounds: port 1 and 65535 pass, while 0 and 65536 fail. The address must fit 32 bits,
    // so 4294967296 (2^32) fails, and so do a leading "+" or a dotted address. Sizes up to
    // 9223372036854775807 (2^63-1) pass, but 2^63, 2^64, -1 and trailing junk fail. TSEND reads as
    // Send, and words after the size are ignored.
    const TOfferCase cases[] = {
        {"SEND a.txt 3232235786 1025 100", TDCCOfferKind::Send, "a.txt", 3232235786u, 1025, 100},
        {"TSEND a.txt 1 65535 0", TDCCOfferKind::Send, "a.txt", 1, 65535, 0},
        {"SEND a.txt 0 1 7 T extra words", TDCCOfferKind::Send, "a.txt", 0, 1, 7},
        // Sizes beyond 32 bits are taken (other clients offer such files).
        {"SEND big.iso 2130706433 5000 2147483648", TDCCOfferKind::Send, "big.iso", 2130706433u, 5000, 2147483648LL},
        {"SEND big.iso 2130706433 5000 9223372036854775807", TDCCOfferKind::Send, "big.iso", 2130706433u, 5000,
         9223372036854775807LL},
        {"CHAT chat 2130706433 4000", TDCCOfferKind::Chat, "", 2130706433u, 4000, 0},
        {"RESUME a.txt 4000 100", TDCCOfferKind::Unknown, "", 0, 0, 0},
        {"ACCEPT a.txt 4000 100", TDCCOfferKind::Unknown, "", 0, 0, 0},
        {"", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 4000", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 4294967296 4000 10", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 0 10", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 65536 10", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 4000 -1", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 4000 18446744073709551616", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 4000 9223372036854775808", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt 2130706433 4000 12abc", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"SEND a.txt +2130706433 4000 12", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"CHAT chat 2130706433", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"CHAT chat 2130706433 x", TDCCOfferKind::Malformed, "", 0, 0, 0},
        {"CHAT chat 1.2.3.4 4000", TDCCOfferKind::Malformed, "", 0, 0, 0},
    };
    for (const TOfferCase &c : cases) {
        SCOPED_TRACE(c.Params);
        const TDCCOffer offer = ParseDCCOffer(c.Params);
        EXPECT_EQ(offer.Kind, c.Kind);
        // Rows of other kinds have no fields worth comparing, so only Kind is checked for them.
        if (c.Kind == TDCCOfferKind::Send || c.Kind == TDCCOfferKind::Chat) {
            EXPECT_EQ(offer.FileName, QByteArray(c.FileName));
            EXPECT_EQ(offer.Address, c.Address);
            EXPECT_EQ(offer.Port, c.Port);
            EXPECT_EQ(offer.Size, c.Size);
        }
    }
    // An offer of unknown kind still exposes its first word as Type, so a caller can tell RESUME
    // from ACCEPT itself.
    EXPECT_EQ(ParseDCCOffer("RESUME a 1 2").Type, QByteArray("RESUME"));
}

TEST(DCCOffer, OwnOffersCarryTheAddressAsANumberAndTheTrueSize)
{
    EXPECT_EQ(BuildDCCSendOffer("my file.txt", DCCAddressFromText(QStringLiteral("10.0.0.1")), 1025, 1200),
              QByteArray("SEND my_file.txt 167772161 1025 1200 T"));
    // A chat offer carries the fixed name "Chat" and no size.
    EXPECT_EQ(BuildDCCChatOffer(DCCAddressFromText(QStringLiteral("192.168.1.10")), 1025),
              QByteArray("CHAT Chat 3232235786 1025"));
    // 3<<30 = 3221225472, above the 32-bit signed maximum, is written in full rather than
    // truncated.
    EXPECT_EQ(BuildDCCSendOffer("x", 1, 2, 3LL << 30), QByteArray("SEND x 1 2 3221225472 T"));
    EXPECT_EQ(DCCAddressToText(3232235786u), QStringLiteral("192.168.1.10"));
    bool ok = true;
    // 256 does not fit an octet, so the conversion reports failure through ok.
    DCCAddressFromText(QStringLiteral("1.2.3.256"), &ok);
    EXPECT_FALSE(ok);
    // What we send is what we read.
    const TDCCOffer back = ParseDCCOffer(BuildDCCSendOffer("a b", 2130706433u, 7000, 5LL << 32));
    EXPECT_EQ(back.Kind, TDCCOfferKind::Send);
    EXPECT_EQ(back.FileName, QByteArray("a_b"));
    EXPECT_EQ(back.Size, 5LL << 32);
}

TEST(DCCOffer, ReceivedNamesStayInsideTheDownloadFolder)
{
    // Any folder part, whether "/", "\\" or a drive letter, is cut off. Windows device names get a
    // leading "_" whatever their case or extension, but COMX is not one. The characters <, >, "
    // and control bytes become "_", and trailing dots and spaces are trimmed. A name left empty or
    // made only of dots becomes "download", while a leading dot is kept.
    const std::pair<const char *, const char *> cases[] = {
        {"a.txt", "a.txt"},
        {"../../x", "x"},
        {"..\\x", "x"},
        {"C:\\x", "x"},
        {"C:x", "x"},
        {"/etc/x", "x"},
        {"/etc/", "download"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"LPT1", "_LPT1"},
        {"COM9.log", "_COM9.log"},
        {"COMX", "COMX"},
        {"a<b>.txt", "a_b_.txt"},
        {"x\x01y\x1fz", "x_y_z"},
        {"\"quoted\"", "_quoted_"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"...", "download"},
        {"name. ", "name"},
        {".profile", ".profile"},
    };
    for (const auto &[offered, safe] : cases) {
        SCOPED_TRACE(offered);
        EXPECT_EQ(SafeLocalFileName(QString::fromLatin1(offered)), QString::fromLatin1(safe));
    }
    // The number goes before the last extension only, so "a.tar.gz" becomes "a.tar (2).gz". A name
    // whose only dot leads counts as having no extension, and number 0 leaves the name unchanged.
    EXPECT_EQ(NumberedFileName(QStringLiteral("a.tar.gz"), 2), QStringLiteral("a.tar (2).gz"));
    EXPECT_EQ(NumberedFileName(QStringLiteral("readme"), 1), QStringLiteral("readme (1)"));
    EXPECT_EQ(NumberedFileName(QStringLiteral(".profile"), 1), QStringLiteral(".profile (1)"));
    EXPECT_EQ(NumberedFileName(QStringLiteral("a.txt"), 0), QStringLiteral("a.txt"));
}

} // namespace
