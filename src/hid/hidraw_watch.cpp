// udev monitor on the hidraw subsystem, read without blocking.
#include "hid/hidraw_watch.h"

#include <libudev.h>
#include <unistd.h>

#include <string_view>

namespace hid {

namespace {

// udev forwards device events to listeners only while its daemon runs.
bool udevDaemonRuns()
{
    return ::access("/run/udev/control", F_OK) == 0;
}

} // namespace

HidrawWatch::HidrawWatch()
{
    if (!udevDaemonRuns()) {
        return;
    }
    m_udev = udev_new();
    if (m_udev == nullptr) {
        return;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr) {
        return;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
}

HidrawWatch::~HidrawWatch()
{
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
    }
}

bool HidrawWatch::changed()
{
    if (m_monitor == nullptr) {
        return true;
    }
    bool changed = m_first;
    m_first = false;
    // The monitor's socket does not block: this drains what is queued and returns.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        if (action != nullptr &&
            (std::string_view(action) == "add" || std::string_view(action) == "remove")) {
            changed = true;
        }
        udev_device_unref(device);
    }
    return changed;
}

} // namespace hid
