// A lossy or stalling link between the key and the host: each report the key sends may be
// dropped, or held back for a while (and with it every report behind it, as a stalled
// endpoint does). No report is ever changed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace sim {

struct FaultSettings
{
    double dropProbability = 0;
    double holdProbability = 0;
    int holdMs = 0;
};

// A probability written as a number from 0 to 1; nothing for any other text.
std::optional<double> parseProbability(const std::string& text);

class LinkFaults
{
public:
    enum class Fate
    {
        Deliver,
        Drop,
        Hold,
    };

    LinkFaults();

    void setDrop(double probability);
    void setHold(double probability, int milliseconds);
    void setSeed(std::uint32_t seed);
    void off();
    FaultSettings settings() const;

    // What happens to the next report the key sends.
    Fate roll();
    int holdMs() const;

private:
    mutable std::mutex m_mutex;
    FaultSettings m_settings;
    std::mt19937 m_random;
};

} // namespace sim
