// One simulated key as the HID side sees it: its model, its user, and the transports of
// its interfaces (feature reports on interface 0, CTAPHID on interface 1, or just one).
#pragma once

#include "sim/ctaphid_interface.h"
#include "sim/feature_interface.h"
#include "sim/key_model.h"
#include "sim/operation_runner.h"
#include "sim/report.h"
#include "sim/sim_user.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sim {

enum class InterfaceProtocol
{
    FeatureReports,
    Ctaphid,
};

struct KeyInterface
{
    int number = -1; // -1: the key has a single interface without a number
    InterfaceProtocol protocol = InterfaceProtocol::Ctaphid;
};

class SimKey
{
public:
    explicit SimKey(KeyConfig config = {}, KeyState state = {});
    ~SimKey();
    SimKey(const SimKey&) = delete;
    SimKey& operator=(const SimKey&) = delete;

    KeyModel& model() { return m_model; }
    SimUser& user() { return m_user; }
    // Fixed at construction from the configuration's interface choice.
    const std::vector<KeyInterface>& interfaces() const { return m_interfaces; }
    // The interfaces the key shows on the bus, fixed at each power-up: a key with two
    // interfaces hides its CTAPHID one while FIDO is switched off.
    std::vector<KeyInterface> listedInterfaces() const;

    // Where the key's input reports go (interface number, report).
    void setInputSink(std::function<void(int, const Report&)> sink);
    // Called after a request or a control changed what the key keeps.
    void setChangeListener(std::function<void()> listener);
    // Called (on the key's request thread) after an accepted interface switch: the key wants
    // to leave the bus and come back. Must not wait for the key.
    void setReenumerateListener(std::function<void()> listener);
    void notifyIfChanged();

    void writeOutput(int interfaceNumber, const Report& report);
    void setFeature(int interfaceNumber, const Report& report);
    Report getFeature(int interfaceNumber);

    // Pulling the key: the running request is abandoned, transports forget everything.
    void powerOff();
    // Plugging it in: the model's volatile state starts over.
    void powerOn();
    bool busy() const { return m_runner.busy(); }
    bool active() const { return m_runner.active(); }

    // The next `count` feature requests are answered "busy" (to exercise the host's resend).
    void setFeatureBusyReplies(int count) { m_feature.setBusyReplies(count); }

private:
    const KeyInterface* findInterface(int number) const;
    void updateListedInterfaces();
    void emit(int interfaceNumber, const Report& report);

    SimUser m_user;
    KeyModel m_model;
    std::vector<KeyInterface> m_interfaces;
    std::atomic<bool> m_powered{true};
    mutable std::mutex m_sinkMutex;
    std::function<void(int, const Report&)> m_sink;
    std::function<void()> m_changeListener;
    std::function<void()> m_reenumerateListener;
    std::vector<KeyInterface> m_listed; // under m_sinkMutex
    OperationRunner m_runner;
    FeatureInterface m_feature;
    CtaphidInterface m_ctaphid;
};

} // namespace sim
