// The words and options after a command's name, checked against what the command accepts.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct OptionSpec
{
    std::string name; // with its leading "--"
    bool takesValue = false;
};

struct Arguments
{
    std::vector<std::string> positionals;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
};

// Splits args into positionals, "--name value" / "--name=value" options and flags. "--"
// ends the options. An option the command does not accept, or one missing its value, is an
// error whose text is set.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args,
                                        const std::vector<OptionSpec>& accepted, std::string& error);
