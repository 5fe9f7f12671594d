// Finding the command, checking its arguments, help texts.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"

#include <algorithm>

namespace {

// Accepted with every command, in both parsing passes; the flag tells whether a value follows.
const std::vector<OptionSpec> kGlobalOptions = {
    {"--hid", true}, {"--device", true}, {"--help", false}, {"--version", false}};

const char* const kGlobalHelp = R"(Global options:
  --hid hidapi|unix:PATH   how keys are reached (default: KEYWARDEN_HID, else hidapi)
  --device PATH            the key interface to use (as "info" shows it); default: the one
                           the desktop application would choose
  --help                   help for a command
  --version                the tool's version

PINs and secrets are read from the terminal without echo, or one per line from standard
input when it is not a terminal. Exit status: 0 success, 1 the key refused or failed,
2 usage error, 3 no key found, 4 a key is present but this user may not open it
("keywarden-cli doctor" tells why).
)";

// Built on the first call and unchanged afterwards, so the pointers findCommand returns stay
// valid. The order of the families is the order in the overview.
const std::vector<Command>& allCommands()
{
    static const std::vector<Command> commands = [] {
        std::vector<Command> all;
        for (auto family : {InfoCommands, AccountCommands, PinCommands, FingerprintCommands, HotpCommands,
                            DoctorCommands}) {
            std::vector<Command> some = family();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }();
    return commands;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

std::string synopsis(const Command& command)
{
    std::string text = "keywarden-cli " + joined(command.words);
    if (!command.operands.empty()) {
        text += " " + command.operands;
    }
    return text;
}

void printOverview(std::ostream& out)
{
    out << "usage: keywarden-cli COMMAND [options]\n\nCommands:\n";
    for (const Command& command : allCommands()) {
        std::string line = joined(command.words);
        if (!command.operands.empty()) {
            line += " " + command.operands;
        }
        // Pads to 30 columns so the summaries line up, but keeps at least two spaces: 10
        // characters become 30, and 35 become 37.
        line.resize(std::max<std::size_t>(line.size() + 2, 30), ' ');
        out << "  " << line << command.summary << "\n";
    }
    out << "\n" << kGlobalHelp;
}

void printCommandHelp(std::ostream& out, const Command& command)
{
    out << "usage: " << synopsis(command) << (command.options.empty() ? "" : " [options]") << "\n\n"
        << command.summary << "\n";
    if (!command.details.empty()) {
        out << "\n" << command.details;
    }
    out << "\n" << kGlobalHelp;
}

// The command whose words begin the positionals, the longest such.
const Command* findCommand(const std::vector<std::string>& positionals)
{
    // The longest match wins, so a command of two words is preferred to one that consists of the
    // first word alone.
    const Command* found = nullptr;
    for (const Command& command : allCommands()) {
        // The length is compared first, because std::equal would otherwise read past the end of
        // the positionals.
        const bool matches = command.words.size() <= positionals.size() &&
                             std::equal(command.words.begin(), command.words.end(), positionals.begin());
        if (matches && (found == nullptr || command.words.size() > found->words.size())) {
            found = &command;
        }
    }
    return found;
}

// Duplicates stay in the list and the parser takes the first entry of a name, so commands sharing
// an option name must agree on whether it takes a value.
std::vector<OptionSpec> everyOption()
{
    std::vector<OptionSpec> options = kGlobalOptions;
    for (const Command& command : allCommands()) {
        options.insert(options.end(), command.options.begin(), command.options.end());
    }
    return options;
}

} // namespace

// Parses twice: loosely with every command's options to find the command, then strictly with only
// that command's. Usage errors end here with kExitUsage; otherwise the command's own result is
// returned.
int RunCli(const std::vector<std::string>& args, CliIo& io)
{
    std::string error;
    // First pass: tell the command's words from option values, whatever the command.
    const std::optional<Arguments> loose = ParseArguments(args, everyOption(), error);
    if (!loose) {
        return ReportError(io.err, error + " (see keywarden-cli --help)", kExitUsage);
    }
    std::vector<std::string> words = loose->positionals;
    // "help pin" works like "pin --help": the word is removed before the command is looked up.
    const bool helpWord = !words.empty() && words.front() == "help";
    if (helpWord) {
        words.erase(words.begin());
    }
    const Command* command = findCommand(words);
    // Tested before help, so "--version --help" prints the version. With command words present,
    // --version has no effect here.
    if (!helpWord && loose->has("--version") && words.empty()) {
        io.out << "keywarden-cli " << KW_VERSION << "\n";
        return kExitOk;
    }
    if (helpWord || loose->has("--help")) {
        if (command == nullptr) {
            printOverview(io.out);
        } else {
            printCommandHelp(io.out, *command);
        }
        // Help for unknown words still prints the overview but returns a usage error; plain "help"
        // or "--help" succeeds.
        return words.empty() || command != nullptr ? kExitOk : kExitUsage;
    }
    if (command == nullptr) {
        if (words.empty()) {
            return ReportError(io.err, "no command given (see keywarden-cli --help)", kExitUsage);
        }
        return ReportError(io.err, "unknown command \"" + joined(words) + "\" (see keywarden-cli --help)",
                           kExitUsage);
    }
    // An option belonging to another command passed the first parse but is reported as unknown by
    // this one.
    std::vector<OptionSpec> accepted = kGlobalOptions;
    accepted.insert(accepted.end(), command->options.begin(), command->options.end());
    std::optional<Arguments> parsed = ParseArguments(args, accepted, error);
    if (!parsed) {
        return ReportError(io.err, error + " (see " + synopsis(*command) + " --help)", kExitUsage);
    }
    // findCommand matched the command's words at the front of the positionals, so removing that
    // many leaves just the operands.
    parsed->positionals.erase(parsed->positionals.begin(),
                              parsed->positionals.begin() + static_cast<long>(command->words.size()));
    // The count must match exactly; too many operands are refused like too few.
    if (parsed->positionals.size() != command->operandCount) {
        return ReportError(io.err, "usage: " + synopsis(*command), kExitUsage);
    }
    CommandContext context(*parsed, io);
    return command->run(context);
}
