// r7m7-sim: serves a simulated key over the virtual HID socket, or (ctl) sends it a
// CONTROL command.
#include "hid/virtual_hid_protocol.h"
#include "sim/daemon_options.h"
#include "sim/demo_accounts.h"
#include "sim/key_control.h"
#include "sim/sim_hub.h"
#include "sim/socket_server.h"
#include "sim/state_file.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>

namespace {

// Runs in one of two modes chosen by the first argument: ctl connects to a daemon's Unix socket,
// sends one command frame and turns the answer into an exit code, while other arguments are parsed
// as options for a daemon that serves one key until a signal stops it. In the daemon, state flows
// from the state file through the option overrides into the key, and back to the file through the
// key's change listener. g_server is the signal handler's only link to the server; it is set once
// the server listens and cleared when run returns.
sim::SocketServer* g_server = nullptr;

void stopOnSignal(int)
{
    if (g_server != nullptr) {
        g_server->stop(); // writes one byte to a pipe: safe in a signal handler
    }
}

// The exit code tells the cases apart: 0 when the command was carried out, 1 when it was refused,
// 2 when no answer came at all.
int runCtl(const std::string& socketPath, const std::string& command)
{
    sockaddr_un address{};
    // A path of exactly the field's size is refused too: the zeroed address must keep one byte
    // after the path as its terminator, because only the characters are copied below.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        std::cerr << "r7m7-sim ctl: socket path too long\n";
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::cerr << "r7m7-sim ctl: " << socketPath << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    WipedBytes request = hid::vhid::request(hid::vhid::Opcode::Control);
    request.append(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
    WipedBytes response;
    const bool exchanged = hid::vhid::writeFrame(fd, request) &&
                           hid::vhid::readFrame(fd, response, hid::vhid::kMaxResponseLength);
    ::close(fd);
    if (!exchanged) {
        std::cerr << "r7m7-sim ctl: no answer\n";
        return 2;
    }
    const bool ok = response[0] == static_cast<std::uint8_t>(hid::vhid::Status::Ok);
    // The first byte is the status and the rest is text without a terminator, so a bare status
    // byte gives an empty text.
    const std::string text(response.data() + 1, response.data() + response.size());
    (ok ? std::cout : std::cerr) << text << "\n";
    return ok ? 0 : 1;
}

// Locals are destroyed in reverse order, so the server and the control go before the hub they
// refer to; keep the hub declared first.
int runDaemon(const sim::DaemonOptions& options)
{
    sim::StoredKey stored;
    bool fresh = true;
    std::string error;
    if (!options.statePath.empty()) {
        std::optional<sim::StoredKey> loaded = sim::loadStateFile(options.statePath, error);
        if (!error.empty()) {
            std::cerr << "r7m7-sim: " << error << "\n";
            return 1;
        }
        // No key and no error means there is nothing stored yet: the defaults stay and the key
        // counts as fresh.
        if (loaded) {
            stored = std::move(*loaded);
            fresh = false;
        }
    }
    // The stored settings are the base for the overrides, and the merged result goes into the key,
    // so the next save makes the overrides permanent.
    std::optional<sim::KeyConfig> config = sim::configFromJson(options.configOverrides, stored.config);
    if (!config) {
        std::cerr << "r7m7-sim: bad key settings\n";
        return 1;
    }
    stored.config = *config;
    if (!sim::applyStateOptions(options, stored.state, error)) {
        std::cerr << "r7m7-sim: " << error << "\n";
        return 1;
    }
    // Only a key without a stored state gets the demo accounts, so a restart does not undo changes
    // made to them.
    if (options.demo && fresh) {
        stored.state.accounts = sim::demoAccounts();
    }

    sim::SimHub hub;
    auto key = std::make_shared<sim::SimKey>(stored.config, std::move(stored.state));
    // An explicit autopress option wins in both directions; without one, demo mode presses and
    // normal mode does not.
    const bool autopress = options.autopress.value_or(options.demo);
    key->user().setPolicy({autopress, autopress ? sim::kAutopressDelayMs : 0});
    key->setFeatureBusyReplies(options.featureBusyReplies);
    const int slot = hub.add(key);
    if (options.faultSeed) {
        hub.faults().setSeed(*options.faultSeed);
    }
    for (const sim::FaultRule& rule : options.faults) {
        hub.faults().add(rule);
    }

    std::mutex saveMutex;
    // The key keeps this listener: a weak reference avoids a cycle that would outlive main.
    const auto save = [&options, &saveMutex, weakKey = std::weak_ptr<sim::SimKey>(key)] {
        const std::shared_ptr<sim::SimKey> key = weakKey.lock();
        if (options.statePath.empty() || !key) {
            return;
        }
        std::lock_guard lock(saveMutex);
        std::string saveError;
        // The key is read under the lock, so the last save to get it also writes the newest state,
        // and an older snapshot cannot overwrite it.
        if (!sim::saveStateFile(options.statePath, {key->model().config(), key->model().state()},
                                saveError)) {
            std::cerr << "r7m7-sim: " << saveError << "\n";
        }
    };
    key->setChangeListener(save);
    // The first save puts the effect of the options on disk before any change happens.
    save();

    sim::KeyControl control(hub, slot);
    sim::SocketServer server(hub, [&control](const std::string& command) { return control.run(command); });
    if (!server.listen(options.socketPath, error)) {
        std::cerr << "r7m7-sim: " << error << "\n";
        return 1;
    }
    g_server = &server;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    // Only the state was moved out of stored, so its config is still valid here.
    std::cerr << "r7m7-sim: serving " << std::hex << stored.config.vendorId << ":" << stored.config.productId
              << std::dec << " on " << options.socketPath << "\n";
    server.run();
    g_server = nullptr;
    // Pulling the key wakes every connection that waits for a report.
    hub.unplug(slot);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "r7m7-sim " << KW_VERSION << "\n";
        return 0;
    }
    if (!args.empty() && args[0] == "ctl") {
        if (args.size() < 3) {
            std::cerr << sim::daemonUsage();
            return 2;
        }
        std::string command;
        for (std::size_t i = 2; i < args.size(); ++i) {
            // Words are joined with single spaces: "ctl PATH drop 0.1" sends "drop 0.1", the same
            // as if the command were quoted as one argument.
            command += (i > 2 ? " " : "") + args[i];
        }
        return runCtl(args[1], command);
    }
    std::string error;
    const std::optional<sim::DaemonOptions> options = sim::parseDaemonOptions(args, error);
    if (!options) {
        std::cerr << "r7m7-sim: " << error << "\n" << sim::daemonUsage();
        return 2;
    }
    if (options->help) {
        std::cout << sim::daemonUsage();
        return 0;
    }
    return runDaemon(*options);
}
