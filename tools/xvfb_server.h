// A private Xvfb for tests and benchmarks, and a way to run X clients against it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class XvfbServer
{
public:
    // Starts Xvfb on a free display with one screen of this size ("WxHxDEPTH"); display()
    // stays empty when it did not come up in time.
    explicit XvfbServer(const std::string& screen = "800x600x24");
    // Stops the server. Should the process die first, the server is stopped with it.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server is not running.
    const std::string& display() const { return m_display; }

    // Switches the keyboard layout ("us", "fr", "de"...); false when setxkbmap failed.
    bool setLayout(const std::string& layout) const;

private:
    int m_pid = -1;
    std::string m_display;
};

// Runs `argv` with DISPLAY set to `display` and waits for it. Its exit status, or -1 when it
// could not start or outlived `timeout` (it is killed then).
int runProgram(const std::vector<std::string>& argv, const std::string& display,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
