// One command of the tool: its words, what it accepts, its help, and what it does.
#pragma once

#include "cli/arguments.h"
#include "cli/key_session.h"
#include "cli/secret_input.h"

#include <ostream>
#include <string>
#include <vector>

struct CliIo
{
    std::ostream& out;
    std::ostream& err;
    SecretReader& secrets;
};

// What a running command works with. The key is opened only when the command asks for it,
// after its own arguments have been checked.
class CommandContext
{
public:
    CommandContext(const Arguments& args, CliIo& io) : args(args), io(io) {}

    // Opens the key; kExitOk or the exit status to end with.
    int openKey() { return key.open(args, io.err); }

    const Arguments& args;
    CliIo& io;
    KeySession key;
};

struct Command
{
    std::vector<std::string> words;  // e.g. {"pin", "set"}
    std::string operands;            // e.g. "ID NAME"
    std::size_t operandCount = 0;    // exactly this many words follow the command's own
    std::vector<OptionSpec> options; // besides the global ones
    std::string summary;             // one line
    std::string details;             // option lines and notes for --help
    int (*run)(CommandContext& context) = nullptr;
};

// The commands of each family.
std::vector<Command> AccountCommands();
std::vector<Command> InfoCommands();
std::vector<Command> PinCommands();
std::vector<Command> FingerprintCommands();
std::vector<Command> HotpCommands();
std::vector<Command> DoctorCommands();

// Runs the tool on its arguments (without the program name); returns the exit status.
int RunCli(const std::vector<std::string>& args, CliIo& io);
