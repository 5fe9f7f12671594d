/*
 * Runs a simulated key in process and hands out its backend behind a gate, so that a test can make
 * the key slow to answer. A request goes from the gated backend through a gated connection to the
 * simulator's own; on the way back, the two reading calls pass the gate first. The state and its
 * connections share one gate, so a hold covers connections opened before or after it. Account
 * changes, button presses and plugging go straight to the simulator and are not held. Expected
 * codes are computed apart from the key, from the same made-up secrets.
 */
#include "simulated_key.h"

#include "sim/otp_code.h"
#include "sim/sim_backend.h"

#include <condition_variable>
#include <mutex>

namespace {

// Where a reply waits while the key holds its replies back.
class ReplyGate
{
public:
    // Blocks the reading thread while the gate is held, until Release or the deadline, whichever
    // comes first. Past the deadline m_held stays set, but later replies run through, since their
    // wait ends at a time already gone.
    void Pass()
    {
        std::unique_lock lock(m_lock);
        // The wait lets go of the lock, which is how Waiting sees this count from another thread.
        // With the gate open the lock is kept throughout, so a reply that is not held never shows
        // up there.
        ++m_waiting;
        m_opened.wait_until(lock, m_heldUntil, [this] { return !m_held; });
        --m_waiting;
    }
    void Hold(std::chrono::milliseconds atMost)
    {
        std::lock_guard lock(m_lock);
        m_held = true;
        m_heldUntil = std::chrono::steady_clock::now() + atMost;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_lock);
            m_held = false;
        }
        // Replies may be waiting on several connections, so all of them are woken.
        m_opened.notify_all();
    }
    int Waiting() const
    {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_held = false;
    std::chrono::steady_clock::time_point m_heldUntil;
    int m_waiting = 0;
};

class GatedConnection final : public hid::Connection
{
public:
    GatedConnection(std::unique_ptr<hid::Connection> inner, std::shared_ptr<ReplyGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {}
    int writeOutput(const std::uint8_t* report) override { return m_inner->writeOutput(report); }
    int readInput(std::uint8_t* report, int timeoutMs) override
    {
        // The gate comes before the read, so a hold uses up none of timeoutMs: the caller can be
        // blocked for the hold and the timeout together.
        m_gate->Pass();
        return m_inner->readInput(report, timeoutMs);
    }
    int sendFeature(const std::uint8_t* report) override { return m_inner->sendFeature(report); }
    int getFeature(std::uint8_t* report) override
    {
        m_gate->Pass();
        return m_inner->getFeature(report);
    }

private:
    std::unique_ptr<hid::Connection> m_inner;
    std::shared_ptr<ReplyGate> m_gate;
};

// The simulated key's backend with its replies passing the gate.
class GatedBackend final : public hid::Backend
{
public:
    GatedBackend(std::shared_ptr<hid::Backend> inner, std::shared_ptr<ReplyGate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {}
    std::vector<hid::InterfaceInfo> list() override { return m_inner->list(); }
    bool exists(const std::string& path) override { return m_inner->exists(path); }
    int open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out) override
    {
        std::unique_ptr<hid::Connection> inner;
        const int result = m_inner->open(path, readWrite, inner);
        // A failed open leaves the caller's pointer untouched.
        if (result == 0) {
            out = std::make_unique<GatedConnection>(std::move(inner), m_gate);
        }
        return result;
    }

private:
    std::shared_ptr<hid::Backend> m_inner;
    std::shared_ptr<ReplyGate> m_gate;
};

sim::Bytes secretFor(const std::string& name, int variant)
{
    sim::Bytes secret(20);
    for (std::size_t i = 0; i < secret.size(); ++i) {
        // For "six" and variant 0, byte 3 is the letter s again: 115 + 3 * 7 = 136. The cast keeps
        // the low eight bits of larger sums. The name must not be empty, as the modulo would
        // divide by zero; accounts of the same name share a secret whatever their issuer.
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
    // An event-based account ignores the period it was given, 30 by default, and is stored with 1.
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
    std::shared_ptr<ReplyGate> gate = std::make_shared<ReplyGate>();
    // Built from the two members above, so it must stay declared after them.
    std::shared_ptr<hid::Backend> gated = std::make_shared<GatedBackend>(backend, gate);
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
    // The plugged key is kept, so that Unplug and PlugIn act on the same one.
    m_state->key = m_state->backend->plug(config, state);
}

SimulatedKey::~SimulatedKey()
{
    // Frees a reader still held at the gate; its connection shares ownership of the gate, which
    // therefore outlives this object if needed.
    m_state->gate->Release();
}

std::shared_ptr<hid::Backend> SimulatedKey::Backend() const
{
    return m_state->gated;
}

void SimulatedKey::ChangeSecret(const SimAccount& account, int variant)
{
    // Variant 0 brings back the secret the account was plugged with.
    m_state->key->model().putAccount(toSim(account, variant));
}

void SimulatedKey::AddAccount(const SimAccount& account)
{
    m_state->key->model().putAccount(toSim(account, 0));
}

void SimulatedKey::RemoveAccount(const std::string& issuer, const std::string& name)
{
    sim::KeyState state = m_state->key->model().state();
    // Both issuer and name must match. Without a match the state is put back as it was.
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
    // An unknown name gives 0 too, so a mistyped name looks like a fresh counter.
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

void SimulatedKey::HoldReplies(std::chrono::milliseconds atMost)
{
    m_state->gate->Hold(atMost);
}

void SimulatedKey::ReleaseReplies()
{
    m_state->gate->Release();
}

int SimulatedKey::RepliesHeld() const
{
    return m_state->gate->Waiting();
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
    // The key is not asked, so this works for any time, past or to come. The variant must be the
    // one last given to ChangeSecret, or the codes will not agree.
    return sim::otpCode(
        sim::HashAlgorithm::Sha1, secretFor(account.name, variant),
        sim::timeStep(static_cast<std::uint64_t>(unixTime), static_cast<std::uint32_t>(account.period)),
        account.digits);
}

std::string SimulatedKey::ExpectedEventCode(const SimAccount& account, std::uint64_t counter)
{
    // Uses variant 0, so it matches only while the account's secret has not been changed.
    return sim::otpCode(sim::HashAlgorithm::Sha1, secretFor(account.name, 0), counter, account.digits);
}
