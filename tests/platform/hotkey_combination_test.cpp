/*
 * Checks that hotkeyForIndex gives a fixed letter with Control and Alt for indexes 0 to 9, and
 * nothing for the indexes tried outside them.
 */
#include "platform/hotkey_combination.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct IndexCase
{
    int index;
    char letter;
};

class HotkeyIndexTest : public ::testing::TestWithParam<IndexCase>
{
};

TEST_P(HotkeyIndexTest, IndexGivesCtrlAltAndItsLetter)
{
    const std::optional<HotkeyCombination> combination = hotkeyForIndex(GetParam().index);
    // Stops here on an empty result, which the lines below would dereference.
    ASSERT_TRUE(combination.has_value());
    EXPECT_EQ(combination->letter, GetParam().letter);
    EXPECT_EQ(combination->modifiers, HotkeyControl | HotkeyAlt);
}

// The letters skip from index 3 on: it gives F, not D, so adding the index to 'A' would fail.
INSTANTIATE_TEST_SUITE_P(LetterTable, HotkeyIndexTest,
                         ::testing::Values(IndexCase{0, 'A'}, IndexCase{1, 'B'}, IndexCase{2, 'C'},
                                           IndexCase{3, 'F'}, IndexCase{4, 'N'}, IndexCase{5, 'Q'},
                                           IndexCase{6, 'S'}, IndexCase{7, 'V'}, IndexCase{8, 'X'},
                                           IndexCase{9, 'Z'}));

TEST(HotkeyIndex, IndexOutsideTheTableGivesNoHotkey)
{
    // -1 and 10 lie just outside the table.
    for (int index : {-1, 10, 12, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(hotkeyForIndex(index).has_value()) << "index " << index;
    }
}

} // namespace
