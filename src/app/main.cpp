// keywarden: the desktop authenticator for the key's one-time-password accounts.
#include "app/application.h"
#include "app/desktop_platform.h"
#include "app/startup_options.h"
#include "crypto/process_guard.h"
#include "device/device_setup.h"
#include "hid/hid_backends.h"
#include "platform/app_paths.h"
#include "platform/instance_activation.h"
#include "platform/single_instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

constexpr int kActivationTimeoutMs = 2000;

// Starts at 1 to leave out the program name. The arguments are decoded by hand because no Qt
// application object exists yet.
QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

} // namespace

// Returns 0 after help, version or a handover to the running instance, 2 for a bad option or
// unknown backend, and otherwise what Run returns.
int main(int argc, char** argv)
{
    MakeProcessUndumpable();
    const StartupOptions options = ParseStartupOptions(argumentsOf(argc, argv));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "keywarden: %s\n", qPrintable(options.error));
        return 2;
    }
    if (options.help || options.version) {
        // When both are asked for, help wins.
        std::fputs(qPrintable(options.help ? StartupHelpText() : StartupVersionText()), stdout);
        return 0;
    }
    // Before any connection to the display: a second start brings the running window to the
    // front and ends, silently.
    SingleInstanceLock instance(AppPaths::SingleInstanceLockPath());
    // Only HeldElsewhere ends this start; any other result goes on to open the application.
    if (instance.TryAcquire() == SingleInstanceLock::Result::HeldElsewhere) {
        // Gives Qt an application object without connecting to a display.
        QCoreApplication core(argc, argv);
        RequestActivation(AppPaths::ActivationSocketPath(), kActivationTimeoutMs);
        return 0;
    }
    std::shared_ptr<hid::Backend> backend = hid::CreateBackendFromEnvironment();
    if (!backend) {
        std::fprintf(stderr, "keywarden: KEYWARDEN_HID names no known backend (use hidapi or unix:PATH)\n");
        return 2;
    }
    SetHidBackend(std::move(backend));
    // Qt picks its platform plugin while the application object is constructed, so the choice has
    // to be made before that.
    ApplyDesktopPlatform();
    Application app(argc, argv);
    return app.Run(options.minimized ? StartMode::InTray : StartMode::Shown,
                   AppPaths::ActivationSocketPath());
}
