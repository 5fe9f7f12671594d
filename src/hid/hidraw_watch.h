// Tells whether hidraw devices came or went since the last look, from udev's events.
#pragma once

struct udev;
struct udev_monitor;

namespace hid {

class HidrawWatch
{
public:
    HidrawWatch();
    ~HidrawWatch();
    HidrawWatch(const HidrawWatch&) = delete;
    HidrawWatch& operator=(const HidrawWatch&) = delete;

    // True on the first call, whenever udev reported a hidraw device added or removed since
    // the last call, and always when udev's events cannot be received (no udev daemon).
    // Never blocks.
    bool changed();

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    bool m_first = true;
};

} // namespace hid
