// The two fingerprint listings, parsed from byte fixtures, and the CBOR reader under them.
#include "device/cbor_reader.h"
#include "device/fingerprint_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

Bytes textString(const std::string& text)
{
    Bytes out;
    // CBOR puts a text length up to 23 into the head byte itself, so "one" starts with 0x63. From
    // 24 on, the head is 0x78 and the length follows in a byte of its own, which limits this
    // helper to 255 bytes.
    if (text.size() <= 23) {
        out.push_back(static_cast<std::uint8_t>(0x60 + text.size()));
    } else {
        out = {0x78, static_cast<std::uint8_t>(text.size())};
    }
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// {7: [{1: h'00 id', 2: name}, ...]} with the array header given.
Bytes bioListing(const Bytes& arrayHeader, const std::vector<std::pair<std::uint8_t, std::string>>& templates)
{
    Bytes out = {0xA1, 0x07};
    // The header comes from the caller and is not checked against the number of templates, so a
    // test can pick any length form for the same list.
    append(out, arrayHeader);
    for (const auto& [id, name] : templates) {
        // A map of two pairs: key 1 with the two-byte string 00 id, then key 2, whose value is the
        // name appended next.
        append(out, {0xA2, 0x01, 0x42, 0x00, id, 0x02});
        append(out, textString(name));
    }
    return out;
}

TEST(VendorFingerprintListTest, EntriesAndDefaultNames)
{
    // There is no count in front: the leading 4 is the first entry's length, covering the
    // identifier 3 and the letters "Top". A length of 1 leaves room for the identifier only, so 7
    // and 12 get default names.
    const Bytes data = {4, 3, 'T', 'o', 'p', 1, 7, 1, 12, 3, 9, 'o', 'k'};
    FingerprintList list{};
    ParseVendorFingerprintList(data.data(), data.size(), list);
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.entries[0].id, 3);
    EXPECT_STREQ(list.entries[0].friendlyName, "Top");
    EXPECT_STREQ(list.entries[1].friendlyName, "Fingerprint07");
    EXPECT_STREQ(list.entries[2].friendlyName, "Fingerprint12");
    EXPECT_STREQ(list.entries[3].friendlyName, "ok");
}

TEST(VendorFingerprintListTest, MalformedEntriesEndTheList)
{
    struct Case
    {
        const char* what;
        Bytes data;
        int count;
    };
    // In the zero-length case a sound entry follows, yet the count stays 1: a length of 0 cannot
    // even hold an identifier, and reading ends there. The entries before the bad one are kept in
    // each case.
    const Case cases[] = {
        {"entry cut short", {3, 1, 'a', 'b', 5, 2, 'x'}, 1},
        {"zero length", {2, 1, 'a', 0, 2, 1, 'b'}, 1},
        {"length byte alone", {2, 1, 'a', 9}, 1},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        FingerprintList list{};
        ParseVendorFingerprintList(c.data.data(), c.data.size(), list);
        EXPECT_EQ(list.count, c.count) << c.what;
    }
}

TEST(VendorFingerprintListTest, CutToThirtyEntriesAndThirtyTwoByteNames)
{
    Bytes data;
    for (int i = 0; i < 35; ++i) {
        // 41 is the identifier plus 40 name bytes. Each entry is over the name limit and there are
        // five entries too many, so both cuts are tested at once.
        data.push_back(41);
        data.push_back(static_cast<std::uint8_t>(i));
        data.insert(data.end(), 40, 'n');
    }
    FingerprintList list{};
    ParseVendorFingerprintList(data.data(), data.size(), list);
    ASSERT_EQ(list.count, kMaxFingerprints);
    EXPECT_EQ(list.entries[29].id, 29);
    // The name is cut to 32 bytes, but the rest of it must still be stepped over: identifier 29
    // comes out right only if all entries before it were passed at their full length.
    EXPECT_EQ(std::string(list.entries[29].friendlyName), std::string(32, 'n'));
}

TEST(BioFingerprintListTest, ArrayHeadersAndNames)
{
    // 24 is the shortest text that needs the separate length byte.
    const std::string name24(24, 'x');
    struct Case
    {
        const char* what;
        Bytes reply;
        int count;
        std::string lastName;
    };
    std::vector<std::pair<std::uint8_t, std::string>> thirtyOne;
    // Identifiers and names run from 1 to 31, so with thirty kept the last one is "f30".
    for (int i = 0; i < 31; ++i) {
        thirtyOne.emplace_back(static_cast<std::uint8_t>(i + 1), "f" + std::to_string(i + 1));
    }
    const Case cases[] = {
        {"short array header", bioListing({0x82}, {{1, "one"}, {2, "two"}}), 2, "two"},
        {"one-byte array length", bioListing({0x98, 31}, thirtyOne), 30, "f30"},
        {"two-byte array length", bioListing({0x99, 0x00, 31}, thirtyOne), 30, "f30"},
        {"24-byte name", bioListing({0x81}, {{5, name24}}), 1, name24},
        {"name cut to 32 bytes", bioListing({0x81}, {{5, std::string(40, 'y')}}), 1, std::string(32, 'y')},
        {"empty map", {0xA0}, 0, ""},
        {"status byte only", {}, 0, ""},
    };
    for (const Case& c : cases) {
        FingerprintList list{};
        // Too many templates, an empty map and an empty reply all count as success; only the list
        // is shorter or empty.
        ASSERT_TRUE(ParseBioFingerprintList(c.reply.data(), c.reply.size(), list)) << c.what;
        ASSERT_EQ(list.count, c.count) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(std::string(list.entries[c.count - 1].friendlyName), c.lastName) << c.what;
        }
    }
}

TEST(BioFingerprintListTest, MalformedRepliesFailKeepingWhatWasRead)
{
    Bytes oneGoodThenCut = bioListing({0x82}, {{1, "one"}, {2, "two"}});
    // Removes the "wo" of "two". The text head still promises three bytes and one is left, so the
    // second template fails after the first has been stored.
    oneGoodThenCut.erase(oneGoodThenCut.end() - 2, oneGoodThenCut.end());
    struct Case
    {
        const char* what;
        Bytes reply;
        int count;
    };
    // The promised sizes go far beyond the data: 0xFFFF array items, or a string of 4294967295
    // bytes. They have to be checked against what is left before anything is read.
    const Case cases[] = {
        {"second template cut short", oneGoodThenCut, 1},
        {"not a map", {0x81, 0x01}, 0},
        {"array promises more than the data", {0xA1, 0x07, 0x99, 0xFF, 0xFF}, 0},
        {"template without identifier", {0xA1, 0x07, 0x81, 0xA1, 0x02, 0x61, 'a'}, 0},
        {"empty identifier", {0xA1, 0x07, 0x81, 0xA1, 0x01, 0x40}, 0},
        {"indefinite length", {0xA1, 0x07, 0x9F, 0xFF}, 0},
        {"string longer than the reply", {0xA1, 0x07, 0x81, 0xA2, 0x01, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        FingerprintList list{};
        EXPECT_FALSE(ParseBioFingerprintList(c.reply.data(), c.reply.size(), list)) << c.what;
        // False does not mean an empty list: a caller that wants all or nothing must drop the
        // entries itself.
        EXPECT_EQ(list.count, c.count) << c.what;
    }
}

TEST(FingerprintNameTest, NeverSplitsAUtf8Character)
{
    // 31 ASCII bytes then a two-byte character: byte 32 would be its first half.
    const std::string name = std::string(31, 'a') + "\xC3\xA9" + "b";
    FingerprintEntry entry{};
    // The input has 34 bytes. Cutting at 32 would leave a lone 0xC3, so the whole character goes,
    // and the "b" behind it is not moved up.
    StoreFingerprintName(name.data(), name.size(), entry);
    EXPECT_EQ(std::string(entry.friendlyName), std::string(31, 'a'));
}

TEST(CborReaderTest, SkipsNestedItemsAndFindsKeys)
{
    // {1: [1, {2: "x"}], -3: h'0102', 5: 24}
    const Bytes data = {0xA3, 0x01, 0x82, 0x01, 0xA1, 0x02, 0x61, 'x',
                        0x22, 0x42, 0x01, 0x02, 0x05, 0x18, 0x18};
    CborReader reader(data.data(), data.size());
    std::size_t count = 0;
    ASSERT_TRUE(reader.readMapSize(count));
    // A copy, because a search moves the reader forward. The original stays at the first key for
    // the second search.
    CborReader bytesReader = reader;
    // The byte 0x22 encodes -3. To reach it the reader must step over the whole nested value of
    // key 1, not just its head.
    ASSERT_TRUE(bytesReader.findKey(count, -3));
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    ASSERT_TRUE(bytesReader.readByteString(bytes, length));
    EXPECT_EQ(Bytes(bytes, bytes + length), (Bytes{0x01, 0x02}));
    ASSERT_TRUE(reader.findKey(count, 5));
    std::uint64_t value = 0;
    ASSERT_TRUE(reader.readUnsigned(value));
    EXPECT_EQ(value, 24u);
    // The value 24 takes two bytes, 0x18 0x18, and reading it must end exactly at the fifteenth
    // and last byte.
    EXPECT_EQ(reader.position(), data.size());
}

TEST(CborReaderTest, DeepNestingIsRefused)
{
    Bytes data(40, 0x81);
    // Closes forty one-item arrays with the integer 1, so the data is well formed and complete.
    // Without it the skip would fail at the end of the data, not because of the depth.
    data.push_back(0x01);
    CborReader reader(data.data(), data.size());
    EXPECT_FALSE(reader.skip());
}

} // namespace
