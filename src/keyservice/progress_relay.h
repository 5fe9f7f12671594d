// Hands what a request reports while it runs (the samples an enrolment has taken) from the
// service's side to an object on the GUI thread, in the order reported. The request may
// outlive that object: reports made after it has gone are dropped.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class ProgressRelay : public std::enable_shared_from_this<ProgressRelay>
{
public:
    // show runs on receiver's thread, for each report, while receiver exists.
    static std::shared_ptr<ProgressRelay> To(QObject* receiver, std::function<void(int)> show);

    ProgressRelay(const ProgressRelay&) = delete;
    ProgressRelay& operator=(const ProgressRelay&) = delete;

    // From any thread.
    void Report(int value);

private:
    explicit ProgressRelay(std::function<void(int)> show) : m_show(std::move(show)) {}

    std::mutex m_lock;
    QObject* m_receiver = nullptr; // null once it has gone
    std::function<void(int)> m_show;
};
