// keywarden: the desktop authenticator for the key's one-time-password accounts.
#include "KeyWarden.h"
#include "app_paths.h"
#include "hid_backends.h"
#include "hotkey_platform.h"
#include "single_instance.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Before any connection to the display: a second start ends at once, silently.
    SingleInstanceLock instance(AppPaths::SingleInstanceLockPath());
    if (instance.TryAcquire() == SingleInstanceLock::Result::HeldElsewhere) {
        return 0;
    }
    if (!hid::CreateBackendFromEnvironment()) {
        std::fprintf(stderr, "keywarden: KEYWARDEN_HID names no known backend (use hidapi or unix:PATH)\n");
        return 2;
    }
    PreferPlatformForGlobalHotkey();
    CKeyWardenApp app(argc, argv);
    app.InitInstance();
    return 0;
}
