/*
 * Builds a simulated key from plain options, plugs it into an in-process backend and reports on it
 * from the simulator's own state. The constructor fixes the configuration and stored data before
 * plug-in, then sets the PIN and the user's behaviour on the plugged key. The accessors read the
 * model anew on each call, so a test can compare what the key holds with what a page claims.
 */
#include "manage_sim_key.h"

#include "sim/sim_backend.h"

struct ManageSimKey::State
{
    std::shared_ptr<sim::SimBackend> backend = std::make_shared<sim::SimBackend>();
    std::shared_ptr<sim::SimKey> key;
};

ManageSimKey::ManageSimKey(const ManageKeyOptions& options) : m_state(std::make_unique<State>())
{
    sim::KeyConfig config;
    config.userTimeoutMs = options.userTimeoutMs;
    config.resetWindowMs = options.resetWindowMs;
    config.modelId = options.modelId;
    config.reenumerateGapMs = options.reenumerateGapMs;
    config.fingerprintSensor = options.fingerprintSensor;
    config.bioMode = options.bioMode;
    sim::KeyState state;
    for (const auto& [id, name] : options.fingerprints) {
        // Ids are narrowed to 16 bits, so one above 65535 would wrap: 65537 would be stored as 1.
        state.fingerprints.push_back({static_cast<std::uint16_t>(id), name});
    }
    if (options.hotpConfigured) {
        state.hotp.secret = sim::SecretBytes(sim::Bytes(20, 0x5A));
        state.hotp.digits = 6;
    }
    m_state->key = m_state->backend->plug(config, state);
    if (!options.pin.empty()) {
        m_state->key->model().setPin(options.pin);
    }
    m_state->key->user().setPolicy({options.userPressesButton, options.userDelayMs});
}

// Defaulted here because unique_ptr must see the complete State to delete it, and the header only
// declares it.
ManageSimKey::~ManageSimKey() = default;

std::shared_ptr<hid::Backend> ManageSimKey::Backend() const
{
    return m_state->backend;
}

// Judged by whether a PIN hash is stored, so it tells nothing about which PIN it is.
bool ManageSimKey::HasPin() const
{
    return !m_state->key->model().state().pinHash.empty();
}

std::uint8_t ManageSimKey::InterfaceBits() const
{
    return m_state->key->model().state().interfaceBits;
}

std::uint64_t ManageSimKey::ButtonWaitsBegun() const
{
    return m_state->key->user().waitsBegun();
}

void ManageSimKey::Unplug()
{
    m_state->backend->unplug(m_state->key);
}

std::vector<StoredFingerprint> ManageSimKey::Fingerprints() const
{
    std::vector<StoredFingerprint> stored;
    for (const sim::Fingerprint& fingerprint : m_state->key->model().state().fingerprints) {
        stored.push_back({fingerprint.id, fingerprint.name});
    }
    return stored;
}

void ManageSimKey::FailNextFingers(int count)
{
    m_state->key->user().failNextFingers(count);
}

bool ManageSimKey::HotpConfigured() const
{
    return m_state->key->model().state().hotp.configured();
}

int ManageSimKey::HotpDigits() const
{
    return m_state->key->model().state().hotp.digits;
}

bool ManageSimKey::EnterAfterHotp() const
{
    return m_state->key->model().state().enterAfterHotp;
}
