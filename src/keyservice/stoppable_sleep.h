// Pauses of the background threads that end early when the thread is asked to stop.
#pragma once

#include <stop_token>

// Sleeps for milliseconds, waking early when stop is requested. Returns false when stopped.
bool SleepUnlessStopped(const std::stop_token& stop, int milliseconds);
