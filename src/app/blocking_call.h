// Runs a function on a QObject's thread and waits for it, the way a window message is sent
// synchronously from another thread, but without the deadlock when the receiver is itself
// waiting for the sender to end.
#pragma once

#include <QObject>

#include <functional>
#include <stop_token>

// Queues fn to receiver's thread and waits until it has run. Returns true when it ran;
// false when stop was requested first, in which case fn will not start any more. Must not
// be called on receiver's own thread.
bool CallAndWait(QObject* receiver, std::function<void()> fn, std::stop_token stop);
