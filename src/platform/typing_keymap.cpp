/*
 * Turns a character into a keysym and searches the caller's key table for a stroke that produces
 * it.
 */
#include "platform/typing_keymap.h"

#include <xkbcommon/xkbcommon.h>

Keysym keysymForCharacter(char32_t character)
{
    return xkb_utf32_to_keysym(static_cast<std::uint32_t>(character));
}

std::optional<KeyStroke> findKeyStroke(std::span<const KeyLevels> keymap, Keysym keysym)
{
    // 0 also marks an empty level in KeyLevels, so a search for it would match a key that types
    // nothing.
    if (keysym == 0) {
        return std::nullopt;
    }
    std::optional<KeyStroke> shifted;
    for (const KeyLevels& key : keymap) {
        if (key.plain == keysym) {
            return KeyStroke{key.keycode, false};
        }
        // Only a fallback: a later key may still give the keysym without Shift.
        if (key.shifted == keysym && !shifted) {
            shifted = KeyStroke{key.keycode, true};
        }
    }
    return shifted;
}
