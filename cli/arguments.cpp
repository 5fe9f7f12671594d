// Splitting a command's arguments.
#include "cli/arguments.h"

#include <algorithm>

// Empty optional when the option was not given; "--name=" yields an empty string instead.
std::optional<std::string> Arguments::value(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args,
                                        const std::vector<OptionSpec>& accepted, std::string& error)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Words such as "-" or "-x" count as positionals, as does everything after a bare "--".
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            parsed.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // Without "=", equals is npos and the whole word is the name. Only the first "=" splits:
        // "--device=a=b" gives the value "a=b".
        const std::string name = arg.substr(0, equals);
        const auto spec = std::find_if(accepted.begin(), accepted.end(),
                                       [&name](const OptionSpec& option) { return option.name == name; });
        if (spec == accepted.end()) {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                error = name + " takes no value";
                return std::nullopt;
            }
            parsed.flags.insert(name);
        } else if (equals != std::string::npos) {
            // A repeated option overwrites the earlier value.
            parsed.values[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Takes the next word whatever it looks like, so "--device --help" sets the value
            // "--help"; the increment keeps the loop from reading it again.
            parsed.values[name] = args[++i];
        } else {
            error = name + " needs a value";
            return std::nullopt;
        }
    }
    return parsed;
}
