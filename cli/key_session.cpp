// Choosing the backend and the key.
#include "key_session.h"

#include "device_access.h"
#include "exit_codes.h"
#include "failure_report.h"
#include "hid_backends.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kDeviceListCapacity = 1300;

} // namespace

KeySession::~KeySession()
{
    if (m_handle != kNoDevice) {
        CloseDevice(m_handle);
    }
}

int KeySession::open(const Arguments& args, std::ostream& err)
{
    const char* fromEnvironment = std::getenv("KEYWARDEN_HID");
    const std::string selector =
        args.value("--hid").value_or(fromEnvironment != nullptr ? fromEnvironment : "");
    std::shared_ptr<hid::Backend> backend = hid::CreateBackendFromSelector(selector);
    if (!backend) {
        return ReportError(err, "unknown HID backend \"" + selector + "\" (use hidapi or unix:PATH)",
                           kExitUsage);
    }
    SetHidBackend(std::move(backend));

    char list[kDeviceListCapacity] = {};
    unsigned length = sizeof list;
    if (const int result = EnumerateDevices(list, &length); result != kResultOk) {
        return ReportKeyFailure(err, "could not list the keys", result);
    }
    std::string path;
    if (const auto wanted = args.value("--device")) {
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
        m_handle = kNoDevice;
        return ReportKeyFailure(err, "could not open the key", result);
    }
    if (const int result = refresh(); result != kResultOk) {
        return ReportKeyFailure(err, "could not read the key's information", result);
    }
    return kExitOk;
}

int KeySession::refresh()
{
    m_info = DeviceInfo{};
    return GetDeviceInfo(m_handle, &m_info);
}
