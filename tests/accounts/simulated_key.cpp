#include "simulated_key.h"

#include "sim/otp_code.h"
#include "sim/sim_backend.h"

namespace {

sim::Bytes secretFor(const std::string& name, int variant)
{
    sim::Bytes secret(20);
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<std::uint8_t>(name[i % name.size()] + i * 7 + variant);
    }
    return secret;
}

sim::OtpAccount toSim(const SimAccount& fields, int variant)
{
    sim::OtpAccount account;
    account.issuer = fields.issuer;
    account.name = fields.name;
    account.timeBased = fields.timeBased;
    account.period = static_cast<std::uint16_t>(fields.timeBased ? fields.period : 1);
    account.digits = static_cast<std::uint8_t>(fields.digits);
    account.touchRequired = fields.touch;
    account.secret = sim::SecretBytes(secretFor(fields.name, variant));
    return account;
}

} // namespace

struct SimulatedKey::State
{
    std::shared_ptr<sim::SimBackend> backend = std::make_shared<sim::SimBackend>();
    std::shared_ptr<sim::SimKey> key;
};

SimulatedKey::SimulatedKey(const std::vector<SimAccount>& accounts, int userTimeoutMs)
    : m_state(std::make_unique<State>())
{
    sim::KeyConfig config;
    config.userTimeoutMs = userTimeoutMs;
    sim::KeyState state;
    for (const SimAccount& fields : accounts) {
        state.accounts.push_back(toSim(fields, 0));
    }
    m_state->key = m_state->backend->plug(config, state);
}

SimulatedKey::~SimulatedKey() = default;

std::shared_ptr<hid::Backend> SimulatedKey::Backend() const
{
    return m_state->backend;
}

void SimulatedKey::ChangeSecret(const SimAccount& account, int variant)
{
    m_state->key->model().putAccount(toSim(account, variant));
}

void SimulatedKey::AddAccount(const SimAccount& account)
{
    m_state->key->model().putAccount(toSim(account, 0));
}

void SimulatedKey::RemoveAccount(const std::string& issuer, const std::string& name)
{
    sim::KeyState state = m_state->key->model().state();
    std::erase_if(state.accounts, [&](const sim::OtpAccount& account) {
        return account.issuer == issuer && account.name == name;
    });
    m_state->key->model().setState(std::move(state));
}

std::size_t SimulatedKey::AccountCount() const
{
    return m_state->key->model().state().accounts.size();
}

std::uint64_t SimulatedKey::CounterOf(const std::string& name) const
{
    for (const sim::OtpAccount& account : m_state->key->model().state().accounts) {
        if (account.name == name) {
            return account.counter;
        }
    }
    return 0;
}

void SimulatedKey::SetButtonPressesItself(bool itself)
{
    m_state->key->user().setPolicy({itself, 0});
}

bool SimulatedKey::PressButton()
{
    return m_state->key->user().pressButton();
}

std::uint64_t SimulatedKey::ButtonWaitsBegun() const
{
    return m_state->key->user().waitsBegun();
}

void SimulatedKey::Unplug()
{
    m_state->backend->unplug(m_state->key);
}

void SimulatedKey::PlugIn()
{
    m_state->backend->plugIn(m_state->key);
}

std::string SimulatedKey::ExpectedCode(const SimAccount& account, std::int64_t unixTime, int variant)
{
    return sim::otpCode(
        sim::HashAlgorithm::Sha1, secretFor(account.name, variant),
        sim::timeStep(static_cast<std::uint64_t>(unixTime), static_cast<std::uint32_t>(account.period)),
        account.digits);
}

std::string SimulatedKey::ExpectedEventCode(const SimAccount& account, std::uint64_t counter)
{
    return sim::otpCode(sim::HashAlgorithm::Sha1, secretFor(account.name, 0), counter, account.digits);
}
