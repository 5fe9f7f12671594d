// The tool's one-line failure reports.
#include "cli/failure_report.h"

#include "cli/exit_codes.h"
#include "device/result_text.h"

#include <cstdint>
#include <cstdio>

// Formats one-line errors and hands back the exit status, so callers can report and return in one
// statement.
int ReportKeyFailure(std::ostream& err, const std::string& what, int result)
{
    char code[16];
    // The cast prints a negative result as its 32-bit pattern: -1 becomes 0xFFFFFFFF.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    err << "error: " << what << ": " << DescribeResult(result) << " (" << code << ")\n";
    return kExitKeyFailed;
}

int ReportError(std::ostream& err, const std::string& message, int exitStatus)
{
    err << "error: " << message << "\n";
    return exitStatus;
}
