// Puts a code on the system clipboard.
#pragma once

#include <QString>

// Returns 1 when the text was placed, 0 for an empty text, which leaves the clipboard as it was.
int CopyToClipboard(const QString& text);
