// What the hotkey types: the key strokes for a one-time code, decided without any display.
#pragma once

#include <string_view>
#include <vector>

enum class TypedKeyKind
{
    ReleaseHotkeyModifiers, // let go of the Control and Alt keys still held for the hotkey
    Character,
    Return,
};

struct TypedKey
{
    TypedKeyKind kind = TypedKeyKind::Character;
    char32_t character = 0; // only for Character

    friend bool operator==(const TypedKey&, const TypedKey&) = default;
};

using TypingPlan = std::vector<TypedKey>;

// A code the key supplied in full: one or more ASCII digits. "000000" is a code like any other;
// an empty text (no key, no tagged account, a code not fetched yet) is not.
bool isCompleteCode(std::string_view code);

// The strokes that type `code` into the focused window, followed by Return when `pressReturn`;
// empty when there is no complete code, so that nothing at all is typed.
TypingPlan planCodeTyping(std::string_view code, bool pressReturn);
