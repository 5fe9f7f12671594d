/*
 * Runs a simulated key on its own backend and lets tests query or unplug it. The constructor turns
 * the options into a configuration, plugs the key in and only then sets PIN and button policy,
 * since both belong to the plugged key.
 */
#include "manage_sim_key.h"

#include "sim_backend.h"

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
    m_state->key = m_state->backend->plug(config, {});
    // An empty PIN is not passed on, so the key keeps the state it was plugged in with.
    if (!options.pin.empty()) {
        m_state->key->model().setPin(options.pin);
    }
    m_state->key->user().setPolicy({options.userPressesButton, 0});
}

// Defined here because unique_ptr needs the complete State to delete it.
ManageSimKey::~ManageSimKey() = default;

std::shared_ptr<hid::Backend> ManageSimKey::Backend() const
{
    return m_state->backend;
}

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
