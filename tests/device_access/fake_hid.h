// A scripted HID backend at report level: tests queue the reports a key answers with and
// read back the reports the host wrote.
#pragma once

#include "hid/hid_backend.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fakehid {

using Report = std::array<std::uint8_t, hid::kReportSize>;

// One HID interface of a key.
class FakeKey
{
public:
    FakeKey(hid::InterfaceInfo info) : m_info(std::move(info)) {}

    const hid::InterfaceInfo& info() const { return m_info; }

    // Input reports, in the order the key sends them. When none is queued a read times out
    // at once, unless waitForInput is on: then it waits (for real, up to its limit).
    void queueInput(const Report& report);
    void queueInputs(const std::vector<Report>& reports);
    void queueInputTimeout();
    void setWaitForInput(bool wait);

    // Answers to feature reads: a report, or an error code. When none is queued, a read
    // fails with hid::kErrTimeout.
    void queueFeature(const Report& report);
    void queueFeatureError(int error);
    // The answer to at most `times` feature reads while nothing is queued (a key that keeps
    // reporting status; the limit keeps a host that never stops polling from hanging a test).
    void setFeatureWhenIdle(std::optional<Report> report, int times = 5000);

    // Called (outside the key's lock) with every output report the host writes.
    void setOnOutput(std::function<void(FakeKey&, const Report&)> onOutput);
    // Called with every feature report the host sends.
    void setOnFeature(std::function<void(FakeKey&, const Report&)> onFeature);

    // What the host did.
    std::vector<Report> outputs() const;
    std::vector<Report> featuresSent() const;
    int featureReads() const;
    int inputReads() const;
    // Waits until the host has written at least count output reports.
    bool waitForOutputs(std::size_t count, std::chrono::milliseconds limit) const;

    // Failures to inject.
    void setWriteError(int error);
    void setOpenError(int error);
    int openError() const;

    void unplug();
    bool plugged() const;

    // Connection side.
    int writeOutput(const std::uint8_t* report);
    int readInput(std::uint8_t* report, int timeoutMs);
    int sendFeature(const std::uint8_t* report);
    int getFeature(std::uint8_t* report);

private:
    struct Timeout
    {
    };
    using Input = std::variant<Report, Timeout>;
    using FeatureAnswer = std::variant<Report, int>;

    const hid::InterfaceInfo m_info;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Input> m_inputs;
    std::deque<FeatureAnswer> m_featureAnswers;
    std::optional<Report> m_idleFeature;
    int m_idleAnswersLeft = 0;
    std::vector<Report> m_outputs;
    std::vector<Report> m_featuresSent;
    std::function<void(FakeKey&, const Report&)> m_onOutput;
    std::function<void(FakeKey&, const Report&)> m_onFeature;
    int m_featureReads = 0;
    int m_inputReads = 0;
    int m_writeError = 0;
    int m_openError = 0;
    bool m_waitForInput = false;
    bool m_plugged = true;
};

class FakeBackend : public hid::Backend
{
public:
    // Adds an interface; returns the key to script.
    std::shared_ptr<FakeKey> plug(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                                  int interfaceNumber);
    void unplug(const std::string& path);

    std::vector<hid::InterfaceInfo> list() override;
    bool exists(const std::string& path) override;
    int open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out) override;

    // Open calls per backend path, with the access each asked for.
    std::vector<std::pair<std::string, bool>> opens() const;
    int listCalls() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<FakeKey>> m_keys; // in plug order
    std::vector<std::pair<std::string, bool>> m_opens;
    int m_listCalls = 0;
};

} // namespace fakehid
