/*
 * Checks that planCodeTyping plans the keys for a code made of digits and plans nothing for other
 * text, and that isCompleteCode agrees. render flattens a plan into a string, so that one
 * comparison covers the keys, their order and the release of the modifiers before the first digit.
 */
#include "platform/typing_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "^" for releasing the hotkey's modifiers, the characters themselves, "\n" for Return.
std::string render(const TypingPlan& plan)
{
    std::string text;
    for (const TypedKey& key : plan) {
        switch (key.kind) {
        case TypedKeyKind::ReleaseHotkeyModifiers:
            text += '^';
            break;
        case TypedKeyKind::Character:
            // The narrowing loses nothing here, as the codes in the table are plain ASCII.
            text += static_cast<char>(key.character);
            break;
        case TypedKeyKind::Return:
            text += '\n';
            break;
        }
    }
    return text;
}

struct PlanCase
{
    const char* name;
    const char* code;
    bool pressReturn;
    const char* typed;
};

class CodeTypingTest : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(CodeTypingTest, TypesTheWholeCodeAfterReleasingTheModifiers)
{
    const PlanCase& c = GetParam();
    EXPECT_EQ(render(planCodeTyping(c.code, c.pressReturn)), c.typed);
    // An empty expected text also means that the code is not complete, so one column serves both
    // checks: "123 456" expects "" and false, "482913" expects "^482913" and true.
    EXPECT_EQ(isCompleteCode(c.code), *c.typed != '\0');
}

// Refused texts expect no keys at all, not even the release or Return, though four of the five ask
// for Return. "123abc" and "-12345" have six characters like a real code, so length alone must not
// let them pass.
INSTANTIATE_TEST_SUITE_P(Codes, CodeTypingTest,
                         ::testing::Values(PlanCase{"EightDigitsWithReturn", "12345678", true, "^12345678\n"},
                                           PlanCase{"SixDigitsWithoutReturn", "482913", false, "^482913"},
                                           PlanCase{"LeadingZerosKept", "000123", true, "^000123\n"},
                                           PlanCase{"AllZerosIsACode", "000000", true, "^000000\n"},
                                           PlanCase{"AllZerosWithoutReturn", "00000000", false, "^00000000"},
                                           PlanCase{"NoCode", "", true, ""},
                                           PlanCase{"MaskedTile", "*** ***", true, ""},
                                           PlanCase{"GroupedForDisplay", "123 456", true, ""},
                                           PlanCase{"DigitsThenLetters", "123abc", true, ""},
                                           PlanCase{"SignedNumber", "-12345", false, ""}),
                         [](const ::testing::TestParamInfo<PlanCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
