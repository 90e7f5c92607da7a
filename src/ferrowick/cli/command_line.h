#pragma once
// The command-line framework: a group of commands with positional arguments and value
// options, "--help" everywhere and "--version" on the group, parsed and answered the way the
// program's users know it: the help screens, the usage errors with their exact texts, and the
// exit statuses 0 (done), 1 (fatal error, interrupt) and 2 (usage error, empty command line).
//
// Parsing rules: the group's options are read up to the first argument that is not an option,
// which names the command (exact match); a command's options may stand anywhere among its
// arguments; "--" ends the options; an option taking a value takes the next argument whatever
// it looks like, or the text after "=" ("--username=" gives an empty value).

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ferrowick::cli {

// An option taking one text value, shown as "--name TEXT".
struct OptionDefinition {
    std::string name;  // with its dashes: "--username"
    std::string help;
};

// The values of one parsed command line, by parameter name ("log_type", "username").
class ParsedValues {
public:
    // The value of a parameter, or nothing when the command line did not give it.
    std::optional<std::string> get(const std::string& name) const;
    // The value of a required parameter (present whenever the callback runs).
    const std::string& at(const std::string& name) const { return _values.at(name); }
    // Records a value (a repeated option keeps the last one).
    void set(const std::string& name, std::string value) { _values[name] = std::move(value); }

private:
    std::map<std::string, std::string> _values;
};

// One command of the group.
struct CommandDefinition {
    std::string name;
    // As stored: the framework removes its indentation and re-wraps it.
    std::string help;
    // Required positional parameters in order; shown in upper case ("log_type" -> LOG_TYPE).
    std::vector<std::string> arguments;
    // Value options, in the order the help lists them; "--help" is added by the framework.
    std::vector<OptionDefinition> options;
    // Runs the command with the parsed values.
    std::function<void(const ParsedValues&)> callback;
};

// The command group.
struct GroupDefinition {
    std::string help;
    std::string version;
    std::vector<CommandDefinition> commands;  // the help lists them sorted by name
};

// The group's surroundings for one run.
struct RunContext {
    std::string prog;      // the program name shown in usage lines, help and version line
    int terminal_columns;  // the terminal's width (80 when output is not a terminal)
    std::ostream& out;     // help asked for, the version line
    std::ostream& err;     // usage errors, the help of an empty command line, "Aborted!"
};

// Parses `args` (the arguments after the program's path), answers help, version and usage
// errors, and runs the named command. Returns the exit status: 0 when the command returned
// (and for --help and --version), 2 for a usage error or an empty command line, 1 when a
// fatal boundary ended the command (FatalExit), when the user interrupted (platform::Interrupted:
// an empty line and "Aborted!" on `err`), or when an error escaped the command (reported on
// `err`).
int run_group(const GroupDefinition& group, const std::vector<std::string>& args,
              const RunContext& context);

// The group's help screen at `width` columns (ends with a line break).
std::string group_help(const GroupDefinition& group, const std::string& prog, int width);
// A command's help screen at `width` columns (ends with a line break).
std::string command_help(const CommandDefinition& command, const std::string& prog, int width);

}  // namespace ferrowick::cli
