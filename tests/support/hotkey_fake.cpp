/*
 * Holds one combination and a list of refused ones in memory; a press emits activated() only on an
 * exact match with the one held.
 */
#include "hotkey_fake.h"

#include <algorithm>

bool FakeGlobalHotkey::setCombination(const HotkeyCombination& combination)
{
    // Dropped before the check, so a refused request leaves no combination held, not the previous
    // one.
    m_combination.reset();
    if (std::find(m_takenByOthers.begin(), m_takenByOthers.end(), combination) != m_takenByOthers.end()) {
        return false;
    }
    m_combination = combination;
    return true;
}

void FakeGlobalHotkey::clear()
{
    m_combination.reset();
}

void FakeGlobalHotkey::takeByOtherProgram(const HotkeyCombination& combination)
{
    m_takenByOthers.push_back(combination);
}

void FakeGlobalHotkey::press(const HotkeyCombination& combination)
{
    if (m_combination == combination) {
        emit activated();
    }
}
