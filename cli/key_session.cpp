// Choosing the backend and the key.
#include "cli/key_session.h"

#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "device/device_access.h"
#include "hid/hid_backends.h"
#include "keyaccess/key_access_help.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Picks a HID backend, finds a key on it, opens it and caches its information. The steps depend on
// each other: the backend must be installed before listing, the path must come from that list, and
// the information needs an open handle. KeySession owns the handle from a successful open until
// its destructor.
constexpr unsigned kDeviceListCapacity = 1300;

} // namespace

KeySession::~KeySession()
{
    // kNoDevice marks a session that never opened a key, for which there is nothing to close.
    if (m_handle != kNoDevice) {
        CloseDevice(m_handle);
    }
}

std::string BackendSelector(const Arguments& args)
{
    // getenv returns null for an unset variable, and a std::string cannot be built from null,
    // hence the fallback to "". A --hid value wins over the environment.
    const char* fromEnvironment = std::getenv("KEYWARDEN_HID");
    return args.value("--hid").value_or(fromEnvironment != nullptr ? fromEnvironment : "");
}

int UseBackendOf(const Arguments& args, std::ostream& err)
{
    const std::string selector = BackendSelector(args);
    std::shared_ptr<hid::Backend> backend = hid::CreateBackendFromSelector(selector);
    if (!backend) {
        return ReportError(err, "unknown HID backend \"" + selector + "\" (use hidapi or unix:PATH)",
                           kExitUsage);
    }
    SetHidBackend(std::move(backend));
    return kExitOk;
}

int KeySession::open(const Arguments& args, std::ostream& err)
{
    if (const int status = UseBackendOf(args, err); status != kExitOk) {
        return status;
    }
    return openOnCurrentBackend(args, err);
}

int KeySession::openOnCurrentBackend(const Arguments& args, std::ostream& err)
{
    char list[kDeviceListCapacity] = {};
    // Goes in as the buffer's capacity and is then used as the length of the list.
    unsigned length = sizeof list;
    if (const int result = EnumerateDevices(list, &length); result != kResultOk) {
        return ReportKeyFailure(err, "could not list the keys", result);
    }
    std::string path;
    if (const auto wanted = args.value("--device")) {
        // Steps through NUL-terminated paths laid end to end, with an extra NUL closing the list.
        // For "ab\0c\0\0" the length is 6 and at takes 0, then 3, then 5, where 5 + 1 < 6 fails.
        for (unsigned at = 0; at + 1 < length; at += static_cast<unsigned>(std::strlen(list + at)) + 1) {
            if (*wanted == list + at) {
                path = *wanted;
            }
        }
        if (path.empty()) {
            return ReportError(err, "no key at " + *wanted, kExitNoKey);
        }
    } else {
        path = SelectDevicePath(list, length);
        if (path.empty()) {
            return ReportError(err, "no key found", kExitNoKey);
        }
    }
    if (const int result = OpenDevice(path.c_str(), &m_handle); result != kResultOk) {
        // Restores the marker after a failed open, so the destructor does not close a handle that
        // was never obtained.
        m_handle = kNoDevice;
        err << "error: " << DescribeOpenFailure(result, path, !InstalledUdevRule().empty()) << "\n";
        return ClassifyOpenFailure(result) == OpenFailureKind::PermissionDenied ? kExitNoPermission
                                                                                : kExitKeyFailed;
    }
    if (const int result = refresh(); result != kResultOk) {
        return ReportKeyFailure(err, "could not read the key's information", result);
    }
    return kExitOk;
}

int KeySession::refresh()
{
    // Cleared first so that a failed read cannot leave values from an earlier one. The return
    // value is a device result, not an exit status.
    m_info = DeviceInfo{};
    return GetDeviceInfo(m_handle, &m_info);
}
