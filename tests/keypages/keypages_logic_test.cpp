// PIN length rules and bytes, the key-information tables, fingerprint names and HOTP secrets.
#include "keypages/fingerprint_name.h"
#include "keypages/hotp_secret.h"
#include "keypages/pin_text.h"
#include "keypages/product_model.h"
#include "ui/art/art.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The two limits use different units: at least 4 characters, where a surrogate pair counts as one,
// and at most 63 UTF-8 bytes. Three key symbols are 6 UTF-16 units and 12 bytes, yet still too
// short, so neither QString::size() nor the byte count can stand in for the character count.
TEST(PinTextTest, LengthIsCountedInCharactersBelowAndBytesAbove)
{
    struct Case
    {
        QString pin;
        PinLength expected;
    };
    const QString e = QString::fromUtf8("\xC3\xA9");           // 2 bytes
    const QString key = QString::fromUtf8("\xF0\x9F\x94\x91"); // 4 bytes, two UTF-16 units
    // The upper cases sit on both sides of the byte limit: 31 two-byte characters and a letter
    // make 63 bytes and pass, 32 make 64 and fail. With four-byte characters, 15 and three letters
    // make 63, and 16 make 64.
    for (const Case& c :
         {Case{"123", PinLength::TooShort}, Case{"1234", PinLength::Ok},
          Case{e.repeated(3), PinLength::TooShort}, Case{e.repeated(4), PinLength::Ok},
          Case{key.repeated(3), PinLength::TooShort}, Case{key.repeated(4), PinLength::Ok},
          Case{QString(63, QChar(u'x')), PinLength::Ok}, Case{QString(64, QChar(u'x')), PinLength::TooLong},
          Case{e.repeated(31) + "x", PinLength::Ok}, Case{e.repeated(32), PinLength::TooLong},
          Case{key.repeated(15) + "abc", PinLength::Ok}, Case{key.repeated(16), PinLength::TooLong}}) {
        EXPECT_EQ(CheckPinLength(c.pin), c.expected) << c.pin.toStdString();
    }
}

TEST(PinTextTest, BytesAreTheUtf8OfThePinWithAZeroAfter)
{
    const QString pin = QString::fromUtf8("p\xC3\xA9n\xF0\x9F\x94\x91");
    const PinBytes bytes(pin);
    ASSERT_TRUE(bytes.IsValid());
    // The letters take 1, 2 and 1 bytes and the symbol 4, which makes 8, although the QString
    // holds only 5 UTF-16 units.
    EXPECT_EQ(bytes.Length(), 8);
    EXPECT_EQ(std::memcmp(bytes.Data(), "p\xC3\xA9n\xF0\x9F\x94\x91", 8), 0);
    // Length() leaves the terminator out, so index 8 is the byte just after the PIN.
    EXPECT_EQ(bytes.CString()[8], '\0');
    EXPECT_FALSE(PinBytes(QString(64, QChar(u'x'))).IsValid());
    EXPECT_EQ(PinBytes(QString(63, QChar(u'x'))).Length(), 63);
}

TEST(ProductModelTest, ModelNameAndPictureByCode)
{
    struct Case
    {
        std::uint32_t modelId;
        bool nfc;
        const char* name;
        int picture;
    };
    // Name and picture are chosen separately. 0x85020000 keeps the KeyAlu picture while the NFC
    // flag switches its name, and 0x85011000 is named R7M7-ALU but shows the KeyNfc picture. An id
    // that matches no family gives an empty name and the KeyNfc picture.
    for (const Case& c :
         {Case{0x83091000, false, "R7M7-PRO", ArtId::KeyPro},
          Case{0x83092000, true, "R7M7-PRO", ArtId::KeyPro},
          Case{0x85010000, true, "R7M7-NFC", ArtId::KeyNfc},
          Case{0x85011000, false, "R7M7-ALU", ArtId::KeyNfc},
          Case{0x85020000, false, "R7M7-ALU", ArtId::KeyAlu},
          Case{0x85020000, true, "R7M7-NFC", ArtId::KeyAlu},
          Case{0x86010000, false, "R7M7-Bio", ArtId::KeyBio},
          Case{0x86011000, true, "R7M7-Bio", ArtId::KeyBio}, Case{0x12345678, true, "", ArtId::KeyNfc}}) {
        const ProductModel model = ModelOf(c.modelId, c.nfc);
        EXPECT_EQ(model.name, c.name) << std::hex << c.modelId;
        EXPECT_EQ(model.picture, c.picture) << std::hex << c.modelId;
    }
}

TEST(ProductModelTest, FirmwareVersionText)
{
    struct Case
    {
        std::int32_t version;
        const char* text;
    };
    // Each of the three low bytes is printed in decimal, so 0x0A0B0C reads 10.11.12. Only a
    // version of exactly 0 is replaced by 2.0.1; 5 has two zero parts and still reads 0.0.5.
    for (const Case& c : {Case{0, "Firmware: 2.0.1"}, Case{5, "Firmware: 0.0.5"},
                          Case{0x010203, "Firmware: 1.2.3"}, Case{0x0A0B0C, "Firmware: 10.11.12"}}) {
        EXPECT_EQ(FirmwareText(c.version), c.text);
    }
}

} // namespace

namespace {

TEST(FingerprintNameTest, CutsOnlyOnCharacterBoundaries)
{
    struct Case
    {
        QString text;
        int maxBytes;
        QByteArray expected;
    };
    const QString key = QString::fromUtf8("\xF0\x9F\x94\x91"); // 4 bytes, two UTF-16 units
    // A character that does not fit whole is dropped whole. Two three-byte characters cut at 5
    // leave 3 bytes, and "a" with a four-byte symbol needs all 5 bytes, so a limit of 4 leaves
    // just the "a".
    for (const Case& c : {Case{"index", 16, "index"}, Case{"abcdefghijklmnopq", 16, "abcdefghijklmnop"},
                          Case{QString::fromUtf8("ab\xC3\xA9"), 3, "ab"},
                          Case{QString::fromUtf8("ab\xC3\xA9"), 4, "ab\xC3\xA9"},
                          Case{QString::fromUtf8("\xE2\x82\xAC\xE2\x82\xAC"), 5, "\xE2\x82\xAC"},
                          Case{"a" + key, 4, "a"}, Case{"a" + key, 5, "a\xF0\x9F\x94\x91"}}) {
        EXPECT_EQ(Utf8Cut(c.text, c.maxBytes), c.expected) << c.text.toStdString() << " / " << c.maxBytes;
    }
}

TEST(HotpSecretTextTest, UpperCasesAndDropsTrailingPaddingButCountsIt)
{
    struct Case
    {
        const char* typed;
        bool valid;
        const char* data;
        int length;
        bool nothing; // decodes to no byte
    };
    // Length() counts the characters as typed, so eight letters with six padding signs give 14
    // while Data() holds 8. A refused text decodes to nothing when it has at most one Base32
    // letter besides padding, spaces and dashes; "A1" is refused for its 1, which Base32 lacks,
    // and does not count as nothing.
    for (const Case& c :
         {Case{"jbswy3dp======", true, "JBSWY3DP", 14, false}, Case{"JBSWY3DP", true, "JBSWY3DP", 8, false},
          Case{"jbsw y3dp", false, "", 9, false}, Case{"JBSWY3D1", false, "", 8, false},
          Case{"JB=SWY3D", false, "", 8, false}, Case{"======", false, "", 6, true},
          Case{"Base32 encoded", false, "", 14, false},
          // Two characters make the first byte; one is five bits, short of it.
          Case{"ab", true, "AB", 2, false}, Case{"a", false, "", 1, true},
          Case{"A=======", false, "", 8, true}, Case{"=", false, "", 1, true},
          Case{" - ", false, "", 3, true}, Case{"A -=", false, "", 4, true}, Case{"A1", false, "", 2, false},
          Case{"\xC3\xA9", false, "", 1, false}}) {
        const HotpSecretText secret(QString::fromUtf8(c.typed));
        EXPECT_EQ(secret.IsValid(), c.valid) << c.typed;
        EXPECT_EQ(secret.DecodesToNothing(), c.nothing) << c.typed;
        EXPECT_EQ(secret.Length(), c.length) << c.typed;
        // The refused rows carry an empty string only to fill the column, so Data() is compared
        // for accepted secrets alone.
        if (c.valid) {
            EXPECT_STREQ(secret.Data(), c.data);
        }
    }
}

} // namespace
