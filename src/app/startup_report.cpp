/*
 * Stamps the first painted codes once per process, with function-local statics as its only state.
 */
#include "startup_report.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <ctime>

void ReportFirstCodesPainted()
{
    static std::atomic<bool> reported{false};
    static const bool wanted = qEnvironmentVariableIsSet("KEYWARDEN_REPORT_STARTUP");
    // exchange returns the old value, so of several concurrent callers just one prints.
    if (!wanted || reported.exchange(true)) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "keywarden: first codes painted at monotonic %lld.%09ld\n",
                 static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fflush(stderr);
}
