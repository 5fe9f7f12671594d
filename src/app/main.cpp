// keywarden: the desktop authenticator for the key's one-time-password accounts.
#include "KeyWarden.h"
#include "app_paths.h"
#include "desktop_platform.h"
#include "device_setup.h"
#include "hid_backends.h"
#include "single_instance.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // Before any connection to the display: a second start ends at once, silently.
    SingleInstanceLock instance(AppPaths::SingleInstanceLockPath());
    if (instance.TryAcquire() == SingleInstanceLock::Result::HeldElsewhere) {
        return 0;
    }
    std::shared_ptr<hid::Backend> backend = hid::CreateBackendFromEnvironment();
    if (!backend) {
        std::fprintf(stderr, "keywarden: KEYWARDEN_HID names no known backend (use hidapi or unix:PATH)\n");
        return 2;
    }
    SetHidBackend(std::move(backend));
    ApplyDesktopPlatform();
    CKeyWardenApp app(argc, argv);
    app.InitInstance();
    return 0;
}
