// fork, exec and pipes for the end-to-end tests.
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Runs programs as child processes. RunProcess connects three pipes to the child, lets pump move
// the data until every pipe is closed, and only then collects the exit status; StartDaemon returns
// at once, and its caller passes the process id to StopDaemon later. The argument array built here
// ends with the null that execv needs and points into the given strings, so they must outlive it.
std::vector<char*> argvOf(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes to their ends while writing the input, so no side blocks the other.
void pump(int inFd, const std::string& input, int outFd, int errFd, ProcessResult& result)
{
    std::size_t written = 0;
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        // poll skips negative descriptors, so a closed pipe keeps its place in the array. After an
        // interrupted poll the zeroed revents make the loop simply poll again.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? outFd : errFd;
            // POLLHUP counts too: once the child has closed its end, it may be the only event, and
            // the read that returns 0 is what closes the pipe here.
            if (fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
                } else {
                    close(fd);
                    fd = -1;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = write(inFd, input.data() + written, input.size() - written);
            // A failed write counts as everything written, so the pipe is closed when the child
            // stops reading early.
            written += put > 0 ? static_cast<std::size_t>(put) : input.size();
            if (written >= input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input)
{
    int in[2];
    int out[2];
    int err[2];
    ProcessResult result;
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return result;
    }
    // Without this, writing to a child that has already exited would kill the test process instead
    // of returning an error.
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A leftover copy of in[1] would keep the child's own standard input from ever ending.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        std::vector<char*> args = argvOf(argv);
        execv(args[0], args.data());
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // While the parent held these write ends, its reads in pump would never reach the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    pump(in[1], input, out[0], err[0], result);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t StartDaemon(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args = argvOf(argv);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void StopDaemon(pid_t pid)
{
    // kill with 0 or -1 would signal a whole group of processes, and -1 is what a failed fork
    // returns.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}
