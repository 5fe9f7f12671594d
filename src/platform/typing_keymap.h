// Finding the key, and whether Shift goes with it, that types a character in the current layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

using Keysym = std::uint32_t;

// What one key produces in the active layout group, alone and with Shift (0 for nothing).
struct KeyLevels
{
    unsigned keycode = 0;
    Keysym plain = 0;
    Keysym shifted = 0;
};

struct KeyStroke
{
    unsigned keycode = 0;
    bool shift = false;

    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// The keysym of a character: the legacy keysym where one exists (layouts are written with
// those), else the Unicode keysym; 0 for a value that is no character.
Keysym keysymForCharacter(char32_t character);

// A key producing `keysym` without Shift if there is one, else one producing it with Shift;
// none when no key of the layout produces it.
std::optional<KeyStroke> findKeyStroke(std::span<const KeyLevels> keymap, Keysym keysym);
