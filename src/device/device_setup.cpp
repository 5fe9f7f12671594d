// The installed backend and sleep function.
#include "device/device_setup.h"

#include "device/device_context.h"
#include "hid/hid_backends.h"

#include <chrono>
#include <thread>

namespace {

// Holds the process-wide backend and pause function behind one lock. CurrentBackend creates the
// backend on first use unless SetHidBackend came first; backendChosen records the choice, so a
// null backend also counts as chosen.
struct Setup
{
    std::mutex lock;
    bool backendChosen = false;
    std::shared_ptr<hid::Backend> backend;
    std::function<void(int)> sleep;
};

Setup& theSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

void SetHidBackend(std::shared_ptr<hid::Backend> backend)
{
    {
        Setup& setup = theSetup();
        std::lock_guard guard(setup.lock);
        setup.backend = std::move(backend);
        setup.backendChosen = true;
    }
    // Runs after the setup lock is released: ResetRegistry waits for a running enumeration, which
    // may itself be waiting for that lock in CurrentBackend, and holding it would deadlock both.
    ResetRegistry();
    ResetTransportState();
}

std::shared_ptr<hid::Backend> CurrentBackend()
{
    Setup& setup = theSetup();
    std::lock_guard guard(setup.lock);
    if (!setup.backendChosen) {
        setup.backend = hid::CreateBackendFromEnvironment();
        setup.backendChosen = true;
    }
    return setup.backend;
}

void SetDeviceSleep(std::function<void(int milliseconds)> sleep)
{
    Setup& setup = theSetup();
    std::lock_guard guard(setup.lock);
    setup.sleep = std::move(sleep);
}

void DeviceSleep(int milliseconds)
{
    std::function<void(int)> sleep;
    {
        Setup& setup = theSetup();
        std::lock_guard guard(setup.lock);
        // Copied so that the pause runs unlocked and does not block CurrentBackend.
        sleep = setup.sleep;
    }
    if (sleep) {
        sleep(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}
