// Routing of reports to the key's transports, and its power.
#include "sim/sim_key.h"

namespace sim {

namespace {

// Passes reports between the holder of the key and its transports. Writes and feature requests
// carry an interface number and reach a transport only while the key is powered and that interface
// speaks the matching protocol; reports of the CTAPHID transport leave through emit to the sink.
// After a job of the runner, the hook set in the constructor tells of changes first and then of a
// wanted re-enumeration. Callbacks are copied under m_sinkMutex and called after its release, so
// they may set callbacks themselves.
std::vector<KeyInterface> interfacesOf(KeyInterfaces choice)
{
    switch (choice) {
    case KeyInterfaces::FeatureOnly:
        return {{-1, InterfaceProtocol::FeatureReports}};
    case KeyInterfaces::CtaphidOnly:
        return {{-1, InterfaceProtocol::Ctaphid}};
    case KeyInterfaces::Both:
        break;
    }
    return {{0, InterfaceProtocol::FeatureReports}, {1, InterfaceProtocol::Ctaphid}};
}

} // namespace

SimKey::SimKey(KeyConfig config, KeyState state)
    : m_model(config, std::move(state), m_user), m_interfaces(interfacesOf(config.interfaces)),
      m_feature(m_model, m_runner), m_ctaphid(m_model, m_runner, [this](const Report& report) {
          // The transport hands over only the report, so the number is looked up: 1 on a key with
          // both interfaces, -1 on a CTAPHID-only one.
          for (const KeyInterface& iface : m_interfaces) {
              if (iface.protocol == InterfaceProtocol::Ctaphid) {
                  emit(iface.number, report);
              }
          }
      })
{
    updateListedInterfaces();
    m_runner.setAfterJob([this] {
        notifyIfChanged();
        if (m_model.takeReenumerate()) {
            std::function<void()> listener;
            {
                std::lock_guard lock(m_sinkMutex);
                listener = m_reenumerateListener;
            }
            if (listener) {
                listener();
            }
        }
    });
}

void SimKey::setReenumerateListener(std::function<void()> listener)
{
    std::lock_guard lock(m_sinkMutex);
    m_reenumerateListener = std::move(listener);
}

std::vector<KeyInterface> SimKey::listedInterfaces() const
{
    std::lock_guard lock(m_sinkMutex);
    return m_listed;
}

void SimKey::updateListedInterfaces()
{
    const bool fidoOff = (m_model.state().interfaceBits & 0x01) != 0;
    std::vector<KeyInterface> listed;
    for (const KeyInterface& iface : m_interfaces) {
        // With both interfaces and bit 0 set, only interface 0 stays; a CTAPHID-only key keeps its
        // one interface whatever the bit says, so the list is never empty.
        if (!(fidoOff && m_interfaces.size() > 1 && iface.protocol == InterfaceProtocol::Ctaphid)) {
            listed.push_back(iface);
        }
    }
    std::lock_guard lock(m_sinkMutex);
    m_listed = std::move(listed);
}

SimKey::~SimKey()
{
    // Members are destroyed in reverse order, the transports before the runner, so a job must have
    // ended before that begins.
    m_runner.cancelAndJoin();
}

void SimKey::setInputSink(std::function<void(int, const Report&)> sink)
{
    std::lock_guard lock(m_sinkMutex);
    m_sink = std::move(sink);
}

void SimKey::setChangeListener(std::function<void()> listener)
{
    std::lock_guard lock(m_sinkMutex);
    m_changeListener = std::move(listener);
}

void SimKey::notifyIfChanged()
{
    if (!m_model.takeChanged()) {
        return;
    }
    std::function<void()> listener;
    {
        std::lock_guard lock(m_sinkMutex);
        listener = m_changeListener;
    }
    if (listener) {
        listener();
    }
}

void SimKey::emit(int interfaceNumber, const Report& report)
{
    if (!m_powered.load()) {
        return;
    }
    std::function<void(int, const Report&)> sink;
    {
        std::lock_guard lock(m_sinkMutex);
        sink = m_sink;
    }
    if (sink) {
        sink(interfaceNumber, report);
    }
}

const KeyInterface* SimKey::findInterface(int number) const
{
    for (const KeyInterface& iface : m_interfaces) {
        if (iface.number == number) {
            return &iface;
        }
    }
    return nullptr;
}

void SimKey::writeOutput(int interfaceNumber, const Report& report)
{
    const KeyInterface* iface = findInterface(interfaceNumber);
    if (m_powered.load() && iface != nullptr && iface->protocol == InterfaceProtocol::Ctaphid) {
        m_ctaphid.receive(report);
    }
}

void SimKey::setFeature(int interfaceNumber, const Report& report)
{
    const KeyInterface* iface = findInterface(interfaceNumber);
    if (m_powered.load() && iface != nullptr && iface->protocol == InterfaceProtocol::FeatureReports) {
        m_feature.setFeature(report);
    }
}

Report SimKey::getFeature(int interfaceNumber)
{
    const KeyInterface* iface = findInterface(interfaceNumber);
    if (m_powered.load() && iface != nullptr && iface->protocol == InterfaceProtocol::FeatureReports) {
        return m_feature.getFeature();
    }
    // A wrong interface or a key without power gives a default report, not an error.
    return Report{};
}

void SimKey::powerOff()
{
    // Cleared first, so that emit drops reports from the job being cancelled and later requests
    // are turned away; the transports are reset only once the job has ended.
    m_powered.store(false);
    m_runner.cancelAndJoin();
    m_ctaphid.reset();
    m_feature.reset();
}

void SimKey::powerOn()
{
    m_ctaphid.reset();
    m_feature.reset();
    m_model.powerCycle();
    updateListedInterfaces();
    // Set last, so that requests are ignored until the transports, the model and the list are
    // renewed.
    m_powered.store(true);
}

} // namespace sim
