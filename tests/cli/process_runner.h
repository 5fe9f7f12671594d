// Runs a program with given standard input and collects its output and exit status; starts
// and stops a background daemon.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult
{
    int exitStatus = -1; // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Runs argv[0] with the arguments, feeding input on its standard input (not a terminal).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "");

// Starts argv[0] in the background with its output discarded; returns its process id.
pid_t StartDaemon(const std::vector<std::string>& argv);

// Ends a daemon started by StartDaemon and waits for it.
void StopDaemon(pid_t pid);
