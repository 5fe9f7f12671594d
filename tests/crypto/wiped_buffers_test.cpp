// The wipe facility: the growable buffer keeps its contents as it grows and hands them over on
// a move; memory it does not own is cleansed on request; wiped text reads back as given; fixed
// buffers and records are all zero once wiped early.
#include "crypto/wiped_buffers.h"

#include <gtest/gtest.h>

namespace {

TEST(WipedBytes, KeepsContentsAcrossGrowth)
{
    WipedBytes bytes;
    std::vector<std::uint8_t> expected;
    for (int round = 0; round < 40; ++round) {
        std::uint8_t chunk[37];
        for (std::size_t i = 0; i < sizeof chunk; ++i) {
            chunk[i] = static_cast<std::uint8_t>(round * 37 + i);
        }
        bytes.append(chunk, sizeof chunk);
        expected.insert(expected.end(), chunk, chunk + sizeof chunk);
    }
    EXPECT_EQ(bytes.vector(), expected);

    bytes.clear();
    EXPECT_EQ(bytes.size(), 0u);
    bytes.push_back(7);
    EXPECT_EQ(bytes.vector(), std::vector<std::uint8_t>{7});
}

TEST(WipedBytes, MoveHandsTheContentsOver)
{
    WipedBytes source(3);
    source[0] = 1;
    source[2] = 3;
    WipedBytes target(std::move(source));
    EXPECT_EQ(target.vector(), (std::vector<std::uint8_t>{1, 0, 3}));
    EXPECT_EQ(source.size(), 0u); // the moved-from buffer holds nothing left to wipe

    WipedBytes assigned;
    assigned.push_back(9);
    assigned = std::move(target);
    EXPECT_EQ(assigned.vector(), (std::vector<std::uint8_t>{1, 0, 3}));
}

TEST(WipeMemory, ZeroesExactlyTheRangeGiven)
{
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    WipeMemory(bytes + 2, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8),
              (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 7, 8}));
    WipeMemory(nullptr, 4); // nothing to wipe is no fault
}

TEST(EqualInConstantTime, TellsEqualFromDifferentBytes)
{
    const std::uint8_t pin[] = {'1', '2', '3', '4'};
    const std::uint8_t same[] = {'1', '2', '3', '4'};
    const std::uint8_t lastDiffers[] = {'1', '2', '3', '5'};
    EXPECT_TRUE(EqualInConstantTime(pin, same, sizeof pin));
    EXPECT_FALSE(EqualInConstantTime(pin, lastDiffers, sizeof pin));
    EXPECT_TRUE(EqualInConstantTime(pin, lastDiffers, 3)); // only the bytes asked for count
}

TEST(WipedString, HoldsTheTextUntilCleared)
{
    // Longer than any small-string buffer, so the text lives on the heap.
    const std::string secret(100, 'k');
    WipedString text(secret);
    EXPECT_EQ(text.view(), secret);
    EXPECT_EQ(text.size(), secret.size());
    EXPECT_STREQ(text.c_str(), secret.c_str());
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_STREQ(text.c_str(), "");
}

TEST(WipedArray, ClearZeroesEveryByte)
{
    WipedArray<16> token;
    for (std::size_t i = 0; i < token.size(); ++i) {
        token[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    token.clear();
    EXPECT_EQ(std::vector<std::uint8_t>(token.data(), token.data() + token.size()),
              std::vector<std::uint8_t>(16, 0));
}

TEST(Wiped, WipeZeroesTheWholeRecord)
{
    struct Record
    {
        char code[9];
        int period;
    };
    Wiped<Record> record(Record{"12345678", 30});
    EXPECT_STREQ(record.value.code, "12345678");
    record.wipe();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record.value);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + sizeof record.value),
              std::vector<std::uint8_t>(sizeof record.value, 0));
}

} // namespace
