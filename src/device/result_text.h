// Plain words for every result code of the device layer, so that the window and the
// command-line tool tell a user the same thing.
#pragma once

// A short lower-case phrase (no final full stop) saying what a result means, for example
// "the key is full" or "the key was unplugged". Never null; codes with no words of their own
// get a general phrase of their family ("the key refused the request"). Small positive
// numbers are read as what this layer returns them for: CTAP2 status bytes, and the few
// operating-system errors of opening a key (2 not found, 5 access denied).
const char* DescribeResult(int result);
