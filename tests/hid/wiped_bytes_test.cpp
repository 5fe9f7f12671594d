// The growable wiped buffer keeps its contents as it grows and hands them over on a move.
#include "wiped_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(WipedBytes, KeepsContentsAcrossGrowth)
{
    hid::WipedBytes bytes;
    std::vector<std::uint8_t> expected;
    for (int round = 0; round < 40; ++round) {
        std::uint8_t chunk[37];
        for (std::size_t i = 0; i < sizeof chunk; ++i)
            chunk[i] = static_cast<std::uint8_t>(round * 37 + i);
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
    hid::WipedBytes source(3);
    source[0] = 1;
    source[2] = 3;
    hid::WipedBytes target(std::move(source));
    EXPECT_EQ(target.vector(), (std::vector<std::uint8_t>{1, 0, 3}));
    EXPECT_EQ(source.size(), 0u); // the moved-from buffer holds nothing left to wipe

    hid::WipedBytes assigned;
    assigned.push_back(9);
    assigned = std::move(target);
    EXPECT_EQ(assigned.vector(), (std::vector<std::uint8_t>{1, 0, 3}));
}

} // namespace
