/*
 * Writes optional measurement lines to standard error; each function reads its environment
 * variable once, at its first call, so setting it later has no effect.
 */
#include "session/startup_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <ctime>

void ReportFirstCodesPainted()
{
    static std::atomic<bool> reported{false};
    static const bool wanted = qEnvironmentVariableIsSet("KEYWARDEN_REPORT_STARTUP");
    // exchange returns the previous value, so even with simultaneous first calls only one sees
    // false and prints.
    if (!wanted || reported.exchange(true)) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanoseconds are zero-padded: 5 s and 42000000 ns print as 5.042000000.
    std::fprintf(stderr, "keywarden: first codes painted at monotonic %lld.%09ld\n",
                 static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fflush(stderr);
}

void ReportAccountsShown(const QStringList& labels)
{
    static const bool wanted = qEnvironmentVariableIsSet("KEYWARDEN_REPORT_ACCOUNTS");
    if (!wanted) {
        return;
    }
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(labels)).toJson(QJsonDocument::Compact);
    std::fprintf(stderr, "keywarden: accounts shown %s\n", list.constData());
    std::fflush(stderr);
}
