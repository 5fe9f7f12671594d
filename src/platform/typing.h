// Types key strokes into whichever window has the keyboard focus.
#pragma once

#include "platform/typing_plan.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class Typer
{
public:
    virtual ~Typer() = default;

    // Types the whole plan; types nothing and answers false when some key cannot be produced.
    virtual bool type(const TypingPlan& plan) = 0;

    // Gets ready to type, asking the desktop's permission where one is needed. Called when the
    // hotkey is set up, not on a press: a consent dialog then would take the focus.
    virtual void prepare() {}
    // Why type() would type nothing now, in words for the user; empty when it can type.
    virtual QString problem() const { return {}; }
    // `listener` runs whenever problem() changes.
    virtual void onProblemChanged(std::function<void()> /*listener*/) {}
    // The window with the keyboard focus now, so that a code fetched after a press is typed only
    // where the press was made; none where the desktop does not say (the portal types into
    // whichever window has the focus).
    virtual std::optional<std::uint64_t> focusedWindow() const { return std::nullopt; }
};
