/*
 * Turns a stored index into Ctrl+Alt plus a letter: 4 gives N, 10 gives none.
 */
#include "platform/hotkey_combination.h"

std::optional<HotkeyCombination> hotkeyForIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kHotkeyLetters.size())) {
        return std::nullopt;
    }
    return HotkeyCombination{HotkeyControl | HotkeyAlt, kHotkeyLetters[static_cast<std::size_t>(index)]};
}
