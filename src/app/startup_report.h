// Tells a measuring script when the first codes are on the screen, if it asks for it by
// setting KEYWARDEN_REPORT_STARTUP.
#pragma once

// The first call prints one line to standard error: "keywarden: first codes painted at
// monotonic <seconds>", the time on the system's monotonic clock. Later calls, and every call
// without the variable, do nothing.
void ReportFirstCodesPainted();
