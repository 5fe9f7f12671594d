// udev monitor on the hidraw subsystem, read without blocking.
#include "hidraw_watch.h"

#include <libudev.h>
#include <unistd.h>

#include <string_view>

namespace hid {

namespace {

// udev forwards device events to listeners only while its daemon runs.
bool UdevDaemonRuns()
{
    return ::access("/run/udev/control", F_OK) == 0;
}

} // namespace

HidrawWatch::HidrawWatch()
{
    if (!UdevDaemonRuns())
        return;
    udev_ = udev_new();
    if (udev_ == nullptr)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

HidrawWatch::~HidrawWatch()
{
    if (monitor_ != nullptr)
        udev_monitor_unref(monitor_);
    if (udev_ != nullptr)
        udev_unref(udev_);
}

bool HidrawWatch::changed()
{
    if (monitor_ == nullptr)
        return true;
    bool changed = first_;
    first_ = false;
    // The monitor's socket does not block: this drains what is queued and returns.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        if (action != nullptr && (std::string_view(action) == "add" || std::string_view(action) == "remove"))
            changed = true;
        udev_device_unref(device);
    }
    return changed;
}

} // namespace hid
