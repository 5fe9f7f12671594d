// Puts a code on the system clipboard.
#pragma once

#include <QString>

// The format beside the text that tells clipboard histories not to keep it.
inline constexpr char kSensitiveClipboardHint[] = "x-kde-passwordManagerHint";

// Returns 1 when the text was placed, marked sensitive, 0 for an empty text, which leaves the
// clipboard as it was.
int CopyToClipboard(const QString& text);
