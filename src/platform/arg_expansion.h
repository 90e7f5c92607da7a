#pragma once
// Expansion of command-line arguments the way a Windows console program has to do it itself
// (its shell leaves "~", variables and wildcards alone): a leading "~" or "~user" becomes that
// user's home folder, %NAME%, $NAME and ${NAME} become the variable's value, and a file-name
// pattern that matches existing files or folders becomes all their paths. Anything unknown or
// unmatched stays as written.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::arg_expansion {

// The value of an environment variable, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The home folder of a user ("" for the current user), or nothing when it is unknown.
using HomeLookup = std::function<std::optional<std::string>(const std::string& user)>;

// Where the expansion takes its facts from; tests give their own.
struct Context {
    EnvironmentLookup environment;
    HomeLookup home;
    // The folder that relative patterns are matched in; empty for the current folder.
    std::filesystem::path working_dir;
};

// The process's environment, the system's user database and the current folder.
Context system_context();

// A leading "~" or "~user" (up to the first separator) replaced by that home folder.
std::string expand_user(const std::string& arg, const HomeLookup& home);

// %NAME%, $NAME (letters, digits, "_" and "-") and ${NAME} replaced by the variable's value; a
// variable that is not set stays as written; "%%" and "$$" stand for "%" and "$".
std::string expand_variables(const std::string& arg, const EnvironmentLookup& environment);

// True when `text` holds a wildcard character ("*", "?" or "[").
bool has_magic(const std::string& text);

// Whether one file name matches one pattern component: "*" any run of characters, "?" one
// character, "[...]" one of a set ("[!...]" none of it, "a-z" a range; an unclosed "[" is
// literal).
bool match_name(const std::string& name, const std::string& pattern);

// The paths of existing files and folders that `pattern` matches, sorted; "**" as a whole
// component stands for any number of folder levels. Names starting with "." are matched only by
// a pattern component starting with ".". Paths keep the pattern's own folder part as written.
std::vector<std::string> glob(const std::string& pattern,
                              const std::filesystem::path& working_dir = {});

// Every argument expanded in turn: user, variables, then the pattern (replaced by its matches,
// or kept when it matches nothing).
std::vector<std::string> expand_arguments(const std::vector<std::string>& args,
                                          const Context& context);

}  // namespace platform::arg_expansion
