// A Typer that only remembers what it was asked to type, for tests without a display.
#pragma once

#include "platform/typing.h"

#include <vector>

class RecordingTyper : public Typer
{
public:
    bool type(const TypingPlan& plan) override
    {
        m_typed.push_back(plan);
        return true;
    }

    std::optional<std::uint64_t> focusedWindow() const override { return m_focus; }
    // Which window has the focus from now on; none: the desktop does not say.
    void setFocusedWindow(std::optional<std::uint64_t> window) { m_focus = window; }

    // Every plan typed so far, oldest first.
    const std::vector<TypingPlan>& typed() const { return m_typed; }

private:
    std::vector<TypingPlan> m_typed;
    std::optional<std::uint64_t> m_focus;
};
