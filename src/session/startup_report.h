// Tells a measuring script when the first codes are on the screen, if it asks for it by
// setting KEYWARDEN_REPORT_STARTUP, and which accounts the page shows.
#pragma once

#include <QStringList>

// The first call prints one line to standard error: "keywarden: first codes painted at
// monotonic <seconds>", the time on the system's monotonic clock. Later calls, and every call
// without the variable, do nothing.
void ReportFirstCodesPainted();

// For long-run checks, if KEYWARDEN_REPORT_ACCOUNTS is set: after every listing, one line
// "keywarden: accounts shown <JSON array of issuer:name>" on standard error.
void ReportAccountsShown(const QStringList& labels);
