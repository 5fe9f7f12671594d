/*
 * Runs Xvfb as a child process, learns its display number through a pipe, and runs client programs
 * against that display. The constructor blocks until the number arrives or the start fails; a
 * failed start leaves m_pid at -1 and m_display empty, which the destructor and setLayout check.
 * Server and clients are both waited for by polling, with SIGKILL as the last resort.
 */
#include "tools/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Waits for `pid` until `deadline`; its exit status, or -1 when it is still running.
int waitUntil(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // Death by signal becomes 128 plus its number, so SIGKILL (9) gives 137 and stays
            // distinct from -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 || Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void stop(pid_t pid, int signal)
{
    kill(pid, signal);
    if (waitUntil(pid, Clock::now() + kStopTimeout) < 0) {
        // SIGKILL cannot be caught or ignored, so the wait after it has no deadline.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Reads the display number Xvfb writes once it accepts connections.
std::string readDisplayNumber(int fd)
{
    std::string number;
    const auto deadline = Clock::now() + kStartTimeout;
    while (Clock::now() < deadline) {
        pollfd ready = {fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast truncates, so 1 is added: with 0.4 ms left, poll waits 1 ms instead of 0.
        if (poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) {
            break;
        }
        char c = 0;
        if (read(fd, &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            return number;
        }
        number += c;
    }
    // Digits without their newline are dropped, since "1" may be the start of "12".
    return {};
}

} // namespace

XvfbServer::XvfbServer(const std::string& screen)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const std::string fdText = std::to_string(fds[1]);
    // -noreset: the server would otherwise drop the keyboard layout whenever its last client leaves.
    const char* argv[] = {"Xvfb",    "-displayfd", fdText.c_str(), "-noreset", "-nolisten", "tcp",
                          "-screen", "0",          screen.c_str(), nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come; the changed
        // parent pid reveals that.
        if (getppid() != parent) {
            _exit(1);
        }
        // Cleared only in the child, so Xvfb keeps the write end across exec while other programs
        // never inherit it.
        fcntl(fds[1], F_SETFD, 0);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    // With the parent's copy closed, an Xvfb that exits early ends the read at once instead of
    // running into the timeout.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    m_pid = pid;
    const std::string number = readDisplayNumber(fds[0]);
    close(fds[0]);
    if (number.empty()) {
        stop(m_pid, SIGKILL);
        m_pid = -1;
        return;
    }
    m_display = ":" + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid > 0) {
        stop(m_pid, SIGTERM);
    }
}

bool XvfbServer::setLayout(const std::string& layout) const
{
    return !m_display.empty() && runProgram({"setxkbmap", layout}, m_display) == 0;
}

int runProgram(const std::vector<std::string>& argv, const std::string& display,
               std::chrono::milliseconds timeout)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    const std::string displayVariable = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // An inherited DISPLAY is left out so that the list holds just the one appended below.
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0) {
            env.push_back(*variable);
        }
    }
    env.push_back(const_cast<char*>(displayVariable.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
        return -1;
    }
    const int status = waitUntil(pid, Clock::now() + timeout);
    if (status < 0) {
        stop(pid, SIGKILL);
    }
    return status;
}
