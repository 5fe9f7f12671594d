// What the hotkey finds to type as codes are painted and the key comes and goes.
#include "session/auto_type_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Replays sequences of paintings and key removals against one AutoTypeState and checks, after
// every step, both the text to type and its numeric value. A case starts from a fresh state, so
// what a step expects depends on the steps before it in the same row. Text and value are checked
// separately because a code of zeros and no code at all share the value 0 and differ in the text
// alone.
struct Step
{
    const char* set; // a tagged tile painted with this code; null: the key went away
    const char* toType;
    std::int64_t value;
};

struct HistoryCase
{
    const char* name;
    std::vector<Step> steps;
};

class AutoTypeHistory : public testing::TestWithParam<HistoryCase>
{
};

TEST_P(AutoTypeHistory, TypesTheLastCodeWhileAKeyIsThere)
{
    AutoTypeState state;
    EXPECT_EQ(state.CodeToType(), "") << "nothing before the first painting";
    for (const Step& step : GetParam().steps) {
        // Null and "" take different paths: null calls ClearValue, while "" goes through Set. Both
        // must leave nothing to type.
        if (step.set != nullptr) {
            state.Set(step.set);
        } else {
            state.ClearValue();
        }
        EXPECT_EQ(state.CodeToType(), step.toType);
        EXPECT_EQ(state.Value(), step.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Histories, AutoTypeHistory,
    testing::Values(HistoryCase{"Code", {{"123456", "123456", 123456}}},
                    HistoryCase{"ZerosAreACode", {{"000000", "000000", 0}}},
                    HistoryCase{"LeadingZeros", {{"000042", "000042", 42}}},
                    HistoryCase{"KeyRemoved", {{"123456", "123456", 123456}, {nullptr, "", 0}}},
                    HistoryCase{"ZerosThenKeyRemoved", {{"000000", "000000", 0}, {nullptr, "", 0}}},
                    HistoryCase{
                        "KeyBackWithNewCode",
                        {{"123456", "123456", 123456}, {nullptr, "", 0}, {"654321", "654321", 654321}}},
                    HistoryCase{"TaggedAccountWithoutCode", {{"123456", "123456", 123456}, {"", "", 0}}}),
    [](const testing::TestParamInfo<HistoryCase>& info) { return info.param.name; });

} // namespace
