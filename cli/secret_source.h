// Where the add command takes an account's secret, or its otpauth URI, from: the terminal
// (without echo), a line of standard input, or a file only its owner can read; never the
// command line, which every user of the machine can read and the shell keeps in its history.
#pragma once

#include "cli/arguments.h"
#include "cli/secret_input.h"

#include <string>

// Reads the text from the file --secret-file names ("-" for standard input), or else from
// the reader with prompt. A file whose group or other users may read or write it is refused.
// False, with an error text, when nothing was read.
bool ReadAccountSecret(const Arguments& args, SecretReader& reader, const char* prompt, SecretText& out,
                       std::string& error);
