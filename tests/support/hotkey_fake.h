// A GlobalHotkey without a display, for tests of what the application does on the hotkey.
#pragma once

#include "platform/hotkey.h"

#include <optional>
#include <vector>

class FakeGlobalHotkey : public GlobalHotkey
{
    Q_OBJECT
public:
    using GlobalHotkey::GlobalHotkey;

    bool setCombination(const HotkeyCombination& combination) override;
    void clear() override;

    // The combination held now, if any.
    std::optional<HotkeyCombination> combination() const { return m_combination; }

    // From now on setCombination() fails for `combination`, as when another program holds it.
    void takeByOtherProgram(const HotkeyCombination& combination);

    // The user presses `combination`: activated() fires only when it is the one held.
    void press(const HotkeyCombination& combination);

private:
    std::optional<HotkeyCombination> m_combination;
    std::vector<HotkeyCombination> m_takenByOthers;
};
