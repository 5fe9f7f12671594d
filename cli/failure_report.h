// The tool's one-line failure reports, in the device layer's words for a result.
#pragma once

#include <ostream>
#include <string>

// Writes "error: <what>: <description> (0xXXXXXXXX)" and returns kExitKeyFailed.
int ReportKeyFailure(std::ostream& err, const std::string& what, int result);

// Writes "error: <message>" and returns the given exit status.
int ReportError(std::ostream& err, const std::string& message, int exitStatus);
