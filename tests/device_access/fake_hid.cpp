// The scripted backend's bookkeeping.
#include "fake_hid.h"

#include <algorithm>
#include <cstring>

namespace fakehid {

namespace {

Report Copy(const std::uint8_t* report)
{
    Report copy;
    std::memcpy(copy.data(), report, copy.size());
    return copy;
}

class FakeConnection : public hid::Connection
{
public:
    explicit FakeConnection(std::shared_ptr<FakeKey> key) : key_(std::move(key)) {}

    int writeOutput(const std::uint8_t* report) override { return key_->writeOutput(report); }
    int readInput(std::uint8_t* report, int timeoutMs) override { return key_->readInput(report, timeoutMs); }
    int sendFeature(const std::uint8_t* report) override { return key_->sendFeature(report); }
    int getFeature(std::uint8_t* report) override { return key_->getFeature(report); }

private:
    const std::shared_ptr<FakeKey> key_;
};

} // namespace

void FakeKey::queueInput(const Report& report)
{
    std::lock_guard guard(lock_);
    inputs_.emplace_back(report);
    changed_.notify_all();
}

void FakeKey::queueInputs(const std::vector<Report>& reports)
{
    for (const Report& report : reports)
        queueInput(report);
}

void FakeKey::queueInputTimeout()
{
    std::lock_guard guard(lock_);
    inputs_.emplace_back(Timeout{});
    changed_.notify_all();
}

void FakeKey::setWaitForInput(bool wait)
{
    std::lock_guard guard(lock_);
    waitForInput_ = wait;
    changed_.notify_all();
}

void FakeKey::queueFeature(const Report& report)
{
    std::lock_guard guard(lock_);
    featureAnswers_.emplace_back(report);
}

void FakeKey::queueFeatureError(int error)
{
    std::lock_guard guard(lock_);
    featureAnswers_.emplace_back(error);
}

void FakeKey::setFeatureWhenIdle(std::optional<Report> report, int times)
{
    std::lock_guard guard(lock_);
    idleFeature_ = report;
    idleAnswersLeft_ = times;
}

void FakeKey::setOnOutput(std::function<void(FakeKey&, const Report&)> onOutput)
{
    std::lock_guard guard(lock_);
    onOutput_ = std::move(onOutput);
}

void FakeKey::setOnFeature(std::function<void(FakeKey&, const Report&)> onFeature)
{
    std::lock_guard guard(lock_);
    onFeature_ = std::move(onFeature);
}

std::vector<Report> FakeKey::outputs() const
{
    std::lock_guard guard(lock_);
    return outputs_;
}

std::vector<Report> FakeKey::featuresSent() const
{
    std::lock_guard guard(lock_);
    return featuresSent_;
}

int FakeKey::featureReads() const
{
    std::lock_guard guard(lock_);
    return featureReads_;
}

int FakeKey::inputReads() const
{
    std::lock_guard guard(lock_);
    return inputReads_;
}

bool FakeKey::waitForOutputs(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [&] { return outputs_.size() >= count; });
}

void FakeKey::setWriteError(int error)
{
    std::lock_guard guard(lock_);
    writeError_ = error;
}

void FakeKey::setOpenError(int error)
{
    std::lock_guard guard(lock_);
    openError_ = error;
}

int FakeKey::openError() const
{
    std::lock_guard guard(lock_);
    return openError_;
}

void FakeKey::unplug()
{
    std::lock_guard guard(lock_);
    plugged_ = false;
    changed_.notify_all();
}

bool FakeKey::plugged() const
{
    std::lock_guard guard(lock_);
    return plugged_;
}

int FakeKey::writeOutput(const std::uint8_t* report)
{
    std::function<void(FakeKey&, const Report&)> onOutput;
    {
        std::lock_guard guard(lock_);
        if (!plugged_)
            return hid::kErrFileNotFound;
        if (writeError_ != 0)
            return writeError_;
        outputs_.push_back(Copy(report));
        onOutput = onOutput_;
        changed_.notify_all();
    }
    if (onOutput)
        onOutput(*this, Copy(report));
    return 0;
}

int FakeKey::readInput(std::uint8_t* report, int timeoutMs)
{
    std::unique_lock guard(lock_);
    ++inputReads_;
    if (waitForInput_) {
        const auto ready = [&] { return !plugged_ || !inputs_.empty(); };
        if (timeoutMs < 0)
            changed_.wait(guard, ready);
        else
            changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    }
    if (!plugged_)
        return hid::kReadGone;
    if (inputs_.empty())
        return 0;
    const Input next = inputs_.front();
    inputs_.pop_front();
    if (std::holds_alternative<Timeout>(next))
        return 0;
    std::memcpy(report, std::get<Report>(next).data(), hid::kReportSize);
    return static_cast<int>(hid::kReportSize);
}

int FakeKey::sendFeature(const std::uint8_t* report)
{
    std::function<void(FakeKey&, const Report&)> onFeature;
    {
        std::lock_guard guard(lock_);
        if (!plugged_)
            return hid::kErrFileNotFound;
        if (writeError_ != 0)
            return writeError_;
        featuresSent_.push_back(Copy(report));
        onFeature = onFeature_;
    }
    if (onFeature)
        onFeature(*this, Copy(report));
    return 0;
}

int FakeKey::getFeature(std::uint8_t* report)
{
    std::lock_guard guard(lock_);
    ++featureReads_;
    if (!plugged_)
        return hid::kErrFileNotFound;
    if (featureAnswers_.empty()) {
        if (!idleFeature_ || idleAnswersLeft_ == 0)
            return hid::kErrTimeout;
        --idleAnswersLeft_;
        std::memcpy(report, idleFeature_->data(), hid::kReportSize);
        return 0;
    }
    const FeatureAnswer next = featureAnswers_.front();
    featureAnswers_.pop_front();
    if (std::holds_alternative<int>(next))
        return std::get<int>(next);
    std::memcpy(report, std::get<Report>(next).data(), hid::kReportSize);
    return 0;
}

std::shared_ptr<FakeKey> FakeBackend::plug(const std::string& path, std::uint16_t vendorId,
                                           std::uint16_t productId, int interfaceNumber)
{
    auto key = std::make_shared<FakeKey>(hid::InterfaceInfo{path, vendorId, productId, interfaceNumber});
    std::lock_guard guard(lock_);
    keys_.push_back(key);
    return key;
}

void FakeBackend::unplug(const std::string& path)
{
    std::lock_guard guard(lock_);
    const auto key =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& k) { return k->info().path == path; });
    if (key == keys_.end())
        return;
    (*key)->unplug();
    keys_.erase(key);
}

std::vector<hid::InterfaceInfo> FakeBackend::list()
{
    std::lock_guard guard(lock_);
    ++listCalls_;
    std::vector<hid::InterfaceInfo> interfaces;
    for (const auto& key : keys_)
        interfaces.push_back(key->info());
    return interfaces;
}

bool FakeBackend::exists(const std::string& path)
{
    std::lock_guard guard(lock_);
    return std::any_of(keys_.begin(), keys_.end(), [&](const auto& key) { return key->info().path == path; });
}

int FakeBackend::open(const std::string& path, bool readWrite, std::unique_ptr<hid::Connection>& out)
{
    std::lock_guard guard(lock_);
    opens_.emplace_back(path, readWrite);
    const auto key =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& k) { return k->info().path == path; });
    if (key == keys_.end())
        return hid::kErrFileNotFound;
    if (const int error = (*key)->openError(); error != 0)
        return error;
    out = std::make_unique<FakeConnection>(*key);
    return 0;
}

std::vector<std::pair<std::string, bool>> FakeBackend::opens() const
{
    std::lock_guard guard(lock_);
    return opens_;
}

int FakeBackend::listCalls() const
{
    std::lock_guard guard(lock_);
    return listCalls_;
}

} // namespace fakehid
