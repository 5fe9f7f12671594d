// Plain words for the device layer's result codes, and the tool's one-line failure report.
#pragma once

#include <ostream>
#include <string>

std::string DescribeResult(int result);

// Writes "error: <what>: <description> (0xXXXXXXXX)" and returns kExitKeyFailed.
int ReportKeyFailure(std::ostream& err, const std::string& what, int result);

// Writes "error: <message>" and returns the given exit status.
int ReportError(std::ostream& err, const std::string& message, int exitStatus);
