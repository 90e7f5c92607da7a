/*
 * Parses the group's command line and then the chosen command's, and answers with help, the
 * version line, a usage error or the command's own run. run_group fixes the help width, then calls
 * run. run reads the group options with a Parser that stops at the first non-option, then looks up
 * the command by exact name. run_command parses the rest with a Parser that takes options
 * anywhere, fills ParsedValues and calls the callback. Every usage problem is thrown as a
 * UsageError carrying the failing command, or nullptr for the group, and only run_group catches it
 * and turns it into status 2.
 */
#include "ferrowick/cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <string_view>

#include "ferrowick/cli/help_formatter.h"
#include "ferrowick/cli/utils.h"
#include "platform/interrupt.h"

namespace ferrowick::cli {
namespace {

constexpr std::string_view HELP_OPTION = "--help";
constexpr std::string_view HELP_OPTION_HELP = "Show this message and exit.";
constexpr std::string_view VERSION_OPTION = "--version";
constexpr std::string_view VERSION_OPTION_HELP = "Show the version and exit.";
// The group's usage arguments, used both in its help screen and in the usage line of a group-level
// usage error.
constexpr std::string_view GROUP_USAGE = "[OPTIONS] COMMAND [ARGS]...";
constexpr std::string_view VALUE_METAVAR = "TEXT";

// A command line that does not fit the definition of the group or of `command`.
struct UsageError {
    // Printed after "Error: " by report_usage_error.
    std::string message;
    const CommandDefinition* command;  // nullptr: the group's own part
};

// An option the Parser knows by its exact name with dashes; a takes_value option consumes one
// value, a flag none.
struct OptionDef {
    std::string name;
    bool takes_value;
};

// The result of one Parser::parse: the options it matched and the arguments it left over.
struct Parsed {
    std::vector<std::pair<std::string, std::string>> options;  // in the order given
    // The non-option arguments, followed by everything after "--" or, without interspersing,
    // everything from the first non-option on.
    std::vector<std::string> positional;
};

// Upper-cases byte by byte through std::toupper, so only ASCII letters change: "log_type" becomes
// "LOG_TYPE".
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The first character after the dash of a short option, with all of its UTF-8 bytes.
std::string first_short_option(const std::string& arg) {
    // The caller has already checked that arg is at least two bytes long and starts with '-'.
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are skipped. For "-é", whose
    // é is two bytes, end moves from 2 to 3 and the whole character is kept; "-abc" gives "-a".
    std::size_t end = 2;
    while (end < arg.size() && (static_cast<unsigned char>(arg[end]) & 0xC0) == 0x80) ++end;
    return arg.substr(0, end);
}

// Reads one level of a command line against a fixed list of options; an unknown dashed argument is
// a UsageError tied to _command.
class Parser {
public:
    Parser(std::vector<OptionDef> options, bool interspersed, const CommandDefinition* command)
        : _options(std::move(options)), _interspersed(interspersed), _command(command) {}

    // A lone "-" is taken as an argument, not an option, because of the size check. "--" itself is
    // dropped, and whatever follows it becomes positional unread.
    Parsed parse(const std::vector<std::string>& args) {
        std::deque<std::string> rest(args.begin(), args.end());
        Parsed parsed;
        while (!rest.empty()) {
            std::string arg = std::move(rest.front());
            rest.pop_front();
            if (arg == "--") break;
            if (arg.size() > 1 && arg[0] == '-') {
                _option(arg, rest, parsed);
            } else if (_interspersed) {
                parsed.positional.push_back(std::move(arg));
            } else {
                rest.push_front(std::move(arg));
                break;
            }
        }
        parsed.positional.insert(parsed.positional.end(), rest.begin(), rest.end());
        return parsed;
    }

private:
    // The name is the text before the first '='. For a value option, the text after '=' is pushed
    // to the front of rest, so the same branch takes it like a following argument: "--username=x"
    // gives "x", and "--username=" gives "". Without '=', the next argument is taken whatever it
    // is, even "--help". A flag given with '=' is an error, and so is a value option that ends the
    // command line.
    void _option(const std::string& arg, std::deque<std::string>& rest, Parsed& parsed) {
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        auto def = std::find_if(_options.begin(), _options.end(),
                                [&](const OptionDef& d) { return d.name == name; });
        if (def != _options.end()) {
            std::string value;
            if (def->takes_value) {
                if (equals != std::string::npos) rest.push_front(arg.substr(equals + 1));
                if (rest.empty()) {
                    throw UsageError{"Option '" + name + "' requires an argument.", _command};
                }
                value = std::move(rest.front());
                rest.pop_front();
            } else if (equals != std::string::npos) {
                throw UsageError{"Option '" + name + "' does not take a value.", _command};
            }
            parsed.options.emplace_back(def->name, std::move(value));
            return;
        }
        // Only the character after the dash is named, so "-xyz" and "-x=1" are both reported as
        // "-x".
        if (arg.compare(0, 2, "--") != 0) {
            // A single dash introduces short options, and there are none.
            throw UsageError{"No such option: " + first_short_option(arg), _command};
        }
        std::vector<std::string> names;
        for (const auto& d : _options) names.push_back(d.name);
        // The candidates come from close_matches and are sorted, so that the message does not
        // depend on the order the options were defined in.
        std::vector<std::string> similar = close_matches(name, names);
        std::sort(similar.begin(), similar.end());
        std::string message = "No such option: " + name;
        // One candidate gives "Did you mean --name?" and several give "(Possible options: a, b)".
        // None adds nothing.
        if (similar.size() == 1) {
            message += " Did you mean " + similar.front() + "?";
        } else if (similar.size() > 1) {
            message += " (Possible options: " + join(similar, ", ") + ")";
        }
        throw UsageError{std::move(message), _command};
    }

    std::vector<OptionDef> _options;
    bool _interspersed;
    const CommandDefinition* _command;
};

// For the location command this gives "[OPTIONS] LOG_TYPE IP NAME".
std::string command_usage_args(const CommandDefinition& command) {
    std::string args = "[OPTIONS]";
    for (const auto& argument : command.arguments) args += " " + upper(argument);
    return args;
}

// Collapses any run of trailing line breaks into exactly one; an empty text becomes "\n".
std::string finish(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text + "\n";
}

// Writes the usage line for the group or for "prog command", then "Try 'path --help' for help.", a
// blank line and "Error: message".
void report_usage_error(const UsageError& error, const RunContext& context, int width) {
    const std::string path =
        error.command != nullptr ? context.prog + " " + error.command->name : context.prog;
    HelpFormatter usage(width);
    usage.write_usage(path, error.command != nullptr ? command_usage_args(*error.command)
                                                     : std::string(GROUP_USAGE));
    context.err << finish(usage.value()) << "Try '" << path << " " << HELP_OPTION
                << "' for help.\n\nError: " << error.message << std::endl;
}

// Compares the stored option names exactly, dashes included.
bool given(const Parsed& parsed, std::string_view option) {
    return std::any_of(parsed.options.begin(), parsed.options.end(),
                       [&](const auto& entry) { return entry.first == option; });
}

// Every defined option of a command takes a value, and "--help" is added as the only flag. Help is
// checked before the arguments are counted, so "location --help" with no arguments still shows
// help. A "--help" that follows a value option is that option's value, not a request for help.
int run_command(const CommandDefinition& command, const std::vector<std::string>& args,
                const RunContext& context, int width) {
    std::vector<OptionDef> defs;
    for (const auto& option : command.options) defs.push_back({option.name, true});
    defs.push_back({std::string(HELP_OPTION), false});
    const Parsed parsed = Parser(std::move(defs), true, &command).parse(args);
    if (given(parsed, HELP_OPTION)) {
        context.out << command_help(command, context.prog, width) << std::flush;
        return 0;
    }
    ParsedValues values;
    for (const auto& [name, value] : parsed.options) {
        // The leading dashes are dropped, so "--username" is stored as "username". Options are
        // stored before arguments, so an argument with the same name overwrites the option's
        // value.
        values.set(name.substr(name.find_first_not_of('-')), value);
    }
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        // Only the first missing argument is named: with one argument given to location, the
        // message is "Missing argument 'IP'.".
        if (i >= parsed.positional.size()) {
            throw UsageError{"Missing argument '" + upper(command.arguments[i]) + "'.", &command};
        }
        values.set(command.arguments[i], parsed.positional[i]);
    }
    if (parsed.positional.size() > command.arguments.size()) {
        const std::vector<std::string> extra(
            parsed.positional.begin() + static_cast<std::ptrdiff_t>(command.arguments.size()),
            parsed.positional.end());
        // Two extra arguments "a b" give "Got unexpected extra arguments (a b)".
        throw UsageError{std::string(extra.size() == 1 ? "Got unexpected extra argument ("
                                                       : "Got unexpected extra arguments (") +
                             join(extra, " ") + ")",
                         &command};
    }
    // An interrupt that came before the callback starts keeps the command from running. The check
    // after the callback turns an interrupt during it into platform::Interrupted, which run_group
    // reports as "Aborted!" with status 1.
    platform::throw_if_interrupted();
    command.callback(values);
    platform::throw_if_interrupted();
    return 0;
}

int run(const GroupDefinition& group, const std::vector<std::string>& args,
        const RunContext& context, int width) {
    // An empty command line is not a usage error: it prints the group help on err and returns
    // status 2.
    if (args.empty()) {
        context.err << group_help(group, context.prog, width) << std::flush;
        return 2;
    }
    const Parsed parsed =
        Parser({{std::string(VERSION_OPTION), false}, {std::string(HELP_OPTION), false}}, false,
               nullptr)
            .parse(args);
    // Both options act at once, the first given first.
    if (!parsed.options.empty()) {
        // Only the first option given decides the answer: "--help --version" prints only the help,
        // and "--version --help" prints only the version line.
        if (parsed.options.front().first == VERSION_OPTION) {
            context.out << context.prog << ", version " << group.version << std::endl;
        } else {
            context.out << group_help(group, context.prog, width) << std::flush;
        }
        return 0;
    }
    // This happens, for example, for "--" alone, whose command name would be the first positional.
    if (parsed.positional.empty()) throw UsageError{"Missing command.", nullptr};
    const std::string& name = parsed.positional.front();
    // Only an exact name is accepted; there is no prefix matching and no suggestion.
    auto command = std::find_if(group.commands.begin(), group.commands.end(),
                                [&](const CommandDefinition& c) { return c.name == name; });
    if (command == group.commands.end()) {
        throw UsageError{"No such command '" + name + "'.", nullptr};
    }
    // Everything after the command name, including any "--", goes to the command's own parser.
    return run_command(*command, {parsed.positional.begin() + 1, parsed.positional.end()}, context,
                       width);
}

}  // namespace

// Returns a copy of the stored value.
std::optional<std::string> ParsedValues::get(const std::string& name) const {
    auto found = _values.find(name);
    if (found == _values.end()) return std::nullopt;
    return found->second;
}

// The screen is, in order, the usage line, the group help, the fixed Options section and, only
// when there are commands, a Commands section.
std::string group_help(const GroupDefinition& group, const std::string& prog, int width) {
    HelpFormatter formatter(width);
    formatter.write_usage(prog, GROUP_USAGE);
    formatter.write_help_text(group.help);
    formatter.write_section("Options",
                            {{std::string(VERSION_OPTION), std::string(VERSION_OPTION_HELP)},
                             {std::string(HELP_OPTION), std::string(HELP_OPTION_HELP)}});
    // Sorting pointers lists the commands by name without reordering the group's own vector.
    std::vector<const CommandDefinition*> commands;
    std::size_t longest = 0;
    for (const auto& command : group.commands) {
        commands.push_back(&command);
        longest = std::max(longest, command.name.size());
    }
    if (!commands.empty()) {
        std::sort(commands.begin(), commands.end(),
                  [](const auto* a, const auto* b) { return a->name < b->name; });
        // This is the room left beside the longest command name, passed to short_help as its
        // limit: at width 80 with "check-new" (9) the longest name, the limit is 65.
        const int limit = formatter.width() - 6 - static_cast<int>(longest);
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto* command : commands) {
            rows.emplace_back(command->name, short_help(command->help, limit));
        }
        formatter.write_section("Commands", rows);
    }
    return finish(formatter.value());
}

std::string command_help(const CommandDefinition& command, const std::string& prog, int width) {
    HelpFormatter formatter(width);
    formatter.write_usage(prog + " " + command.name, command_usage_args(command));
    formatter.write_help_text(command.help);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& option : command.options) {
        // Each value option is shown as "--username TEXT"; "--help" is always the last row.
        rows.emplace_back(option.name + " " + std::string(VALUE_METAVAR), option.help);
    }
    rows.emplace_back(std::string(HELP_OPTION), std::string(HELP_OPTION_HELP));
    formatter.write_section("Options", rows);
    return finish(formatter.value());
}

int run_group(const GroupDefinition& group, const std::vector<std::string>& args,
              const RunContext& context) {
    // The width is computed once here, so help screens and usage errors share it.
    const int width = help_width(context.terminal_columns);
    try {
        return run(group, args, context, width);
    } catch (const UsageError& error) {
        report_usage_error(error, context, width);
        return 2;
    } catch (const FatalExit& exit) {
        return exit.status;
    } catch (const platform::Interrupted&) {
        // The leading line break ends whatever partial line the interrupted command left on the
        // terminal.
        context.err << "\nAborted!" << std::endl;
        return 1;
    } catch (const std::exception& error) {
        context.err << "The program stopped on an error that nothing handled:\n"
                    << error_trace(error) << std::flush;
        return 1;
    } catch (...) {
        context.err << "The program stopped on an error of unknown kind that nothing handled."
                    << std::endl;
        return 1;
    }
}

}  // namespace ferrowick::cli
