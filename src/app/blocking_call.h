// Runs a function on another thread and waits for it, the way a window message is sent
// synchronously from another thread, but without the deadlock when the receiver is itself
// waiting for the sender to end.
#pragma once

#include <functional>
#include <stop_token>

class CallQueue;

// Queues fn to the queue's thread and waits until it has run. Returns true when it ran;
// false when stop was requested first, in which case fn will not start any more. Must not
// be called on the queue's own thread.
bool CallAndWait(CallQueue& queue, std::function<void()> fn, std::stop_token stop);
