// Types key strokes into the focused X11 window through the XTest extension.
#pragma once

#include "platform/typing.h"

#include <memory>
#include <optional>
#include <vector>

struct _XDisplay;

// Each character is typed as the key (with Shift when needed) that produces it in the current
// layout and group, so digits stay digits on layouts such as French. A character no key
// produces is typed through a spare keycode borrowed for it; borrowed keycodes are given back
// before the next typing and on destruction, late enough for the target to have read them.
class X11Typer : public Typer
{
public:
    // Opens its own connection to `displayName` (nullptr: $DISPLAY).
    explicit X11Typer(const char* displayName = nullptr);
    ~X11Typer() override;
    X11Typer(const X11Typer&) = delete;
    X11Typer& operator=(const X11Typer&) = delete;

    // False without a reachable display offering XTest and XKB; type() then always fails.
    bool isConnected() const { return m_display != nullptr; }

    bool type(const TypingPlan& plan) override;
    std::optional<std::uint64_t> focusedWindow() const override;

private:
    struct DisplayCloser
    {
        void operator()(_XDisplay* display) const;
    };

    // A keycode with no symbols of its own, now producing `keysym`; none when all are in use.
    std::optional<unsigned> borrowKeycode(unsigned long keysym);
    void returnBorrowedKeycodes();

    std::unique_ptr<_XDisplay, DisplayCloser> m_display;
    std::vector<unsigned> m_borrowed;
};
