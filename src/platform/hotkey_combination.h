// The global hotkey's combinations: the letters the user can pick and the fixed Ctrl+Alt.
#pragma once

#include <array>
#include <optional>

enum HotkeyModifier : unsigned
{
    HotkeyShift = 1u << 0,
    HotkeyControl = 1u << 1,
    HotkeyAlt = 1u << 2,
};

struct HotkeyCombination
{
    unsigned modifiers = 0; // HotkeyModifier bits
    char letter = 0;        // upper-case 'A' to 'Z'

    friend bool operator==(const HotkeyCombination&, const HotkeyCombination&) = default;
};

// The letters in the order of the settings file's "hotKey" index (and of the dialog's list).
inline constexpr std::array<char, 10> kHotkeyLetters = {'A', 'B', 'C', 'F', 'N', 'Q', 'S', 'V', 'X', 'Z'};

// Ctrl+Alt+letter for a stored index; none for an index outside the table (no hotkey then).
std::optional<HotkeyCombination> hotkeyForIndex(int index);
