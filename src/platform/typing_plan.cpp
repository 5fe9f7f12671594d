/*
 * Checks that a code is complete and lays out its key strokes in order as plain data.
 */
#include "platform/typing_plan.h"

#include <algorithm>

bool isCompleteCode(std::string_view code)
{
    return !code.empty() &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TypingPlan planCodeTyping(std::string_view code, bool pressReturn)
{
    TypingPlan plan;
    if (!isCompleteCode(code)) {
        return plan;
    }
    // The release comes first so that no digit meets a held modifier: "42" with pressReturn gives
    // release, 4, 2, Return.
    plan.push_back({TypedKeyKind::ReleaseHotkeyModifiers});
    for (char digit : code) {
        plan.push_back({TypedKeyKind::Character, static_cast<char32_t>(digit)});
    }
    if (pressReturn) {
        plan.push_back({TypedKeyKind::Return});
    }
    return plan;
}
