// Fault rolls for the reports a key sends.
#include "link_faults.h"

namespace sim {

std::optional<double> parseProbability(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value >= 0 && value <= 1) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

LinkFaults::LinkFaults() : m_random(std::random_device{}()) {}

void LinkFaults::setDrop(double probability)
{
    std::lock_guard lock(m_mutex);
    m_settings.dropProbability = probability;
}

void LinkFaults::setHold(double probability, int milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_settings.holdProbability = probability;
    m_settings.holdMs = milliseconds;
}

void LinkFaults::setSeed(std::uint32_t seed)
{
    std::lock_guard lock(m_mutex);
    m_random.seed(seed);
}

void LinkFaults::off()
{
    std::lock_guard lock(m_mutex);
    m_settings = {};
}

FaultSettings LinkFaults::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

LinkFaults::Fate LinkFaults::roll()
{
    std::lock_guard lock(m_mutex);
    if (m_settings.dropProbability <= 0 && m_settings.holdProbability <= 0) {
        return Fate::Deliver;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double drawn = chance(m_random);
    if (drawn < m_settings.dropProbability) {
        return Fate::Drop;
    }
    if (drawn < m_settings.dropProbability + m_settings.holdProbability) {
        return Fate::Hold;
    }
    return Fate::Deliver;
}

int LinkFaults::holdMs() const
{
    std::lock_guard lock(m_mutex);
    return m_settings.holdMs;
}

} // namespace sim
