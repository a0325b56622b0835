/*
 * Runs a command-line tool and reads its command line. run_tool turns argv into UTF-8 strings
 * without the program name, calls the tool's body, and turns each exception it catches into one
 * stderr line and an exit code. parse_tool_arguments splits the arguments into tokens twice: the
 * first pass only looks for -h/--help or --version wherever they stand, and the second applies
 * each option through its callback and collects the file arguments. handle_standard_arguments and
 * take_input_output_files then check how many files remain, and parse_number_option checks a
 * numeric option value against a range.
 */
#include "tool_main.h"

#include <exception>
#include <new>
#include <string_view>

#include "console.h"
#include "error.h"
#include "file_io.h"
#include "utf8.h"
#include "version.h"

namespace disc {

std::string usage_line(const ToolUsage& usage) {
    return std::string(usage.tool) + ": usage: " + usage.synopsis + "\n";
}

int run_tool(const ToolUsage& usage, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body) {
    // Built before the try so that every handler can use it.
    const std::string prefix = std::string(usage.tool) + ": ";
    try {
        std::vector<std::string> args = utf8_arguments(argc, argv);
        // Drops the program name; the list is empty only when no arguments could be read at all.
        if (!args.empty())
            args.erase(args.begin());
        // The body's return value is the exit code; only a thrown exception reaches the handlers
        // below.
        return body(args);
    } catch (const UsageError& error) {
        write_stderr(prefix + error.what() + "\n" + usage_line(usage));
        return kUsageExitCode;
    } catch (const Error& error) {
        write_stderr(prefix + error.what() + "\n");
    } catch (const std::bad_alloc&) {
        write_stderr(prefix + "out of memory\n");
    } catch (const std::exception& error) {
        write_stderr(prefix + error.what() + "\n");
    }
    // Reached after an Error, std::bad_alloc or other std::exception; exceptions of any other type
    // leave run_tool uncaught.
    return 1;
}

namespace {

// "-" alone has size 1, so it is a file argument; "--" passes this test and is handled in
// tokenize.
bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The returned pointer points into `options` and is valid only while that vector lives; the first
// match by long or short name wins.
const ToolOption* find_option(const std::vector<ToolOption>& options, std::string_view name) {
    for (const ToolOption& option : options)
        if (name == option.name || (option.short_name != nullptr && name == option.short_name))
            return &option;
    return nullptr;
}

bool is_help(std::string_view name) { return name == "-h" || name == "--help"; }
bool is_version(std::string_view name) { return name == "--version"; }
bool is_quiet_option(std::string_view name) { return name == "-q" || name == "--quiet"; }

// One option as the user meant it, or a file argument.
struct Token {
    bool is_file = false;
    std::string name;                 // "--threads", "-d", or the file argument
    std::optional<std::string> value; // "--threads=4", "-t4", or the next argument ("--threads 4")
    std::string given;                // the argument it came from, for messages
};

// is_separate keeps a value-taking option from swallowing the next argument, so "--threads --help"
// still shows help in the first pass.
enum class NextArgument { is_value, is_separate };

// Splits the command line as getopt does: "--name=value" carries its value; "-dq" is "-d -q", and a
// short option that takes a value takes the rest of its cluster ("-t4"). With is_value, an option
// that takes a value and has none yet takes the next argument as it is, even "--" or "-x".
std::vector<Token> tokenize(const std::vector<std::string>& args, const std::vector<ToolOption>& options,
                            NextArgument next) {
    std::vector<Token> tokens;
    bool options_ended = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string& arg = args[index];
        if (options_ended || !is_option(arg)) {
            tokens.push_back(Token{true, arg, std::nullopt, arg});
            continue;
        }
        // options_ended is tested first, so a second "--" becomes a file argument.
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Prefix test: rfind at position 0 only matches at the start.
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            // "--name=" yields an empty value, which still counts as given.
            if (equals == std::string::npos)
                tokens.push_back(Token{false, arg, std::nullopt, arg});
            else
                tokens.push_back(Token{false, arg.substr(0, equals), arg.substr(equals + 1), arg});
        } else {
            for (std::size_t i = 1; i < arg.size(); ++i) {
                const std::string name{'-', arg[i]};
                const ToolOption* option = find_option(options, name);
                // A value is taken from the cluster only when letters follow; "-dt4" with -t
                // taking a value gives "-d", then "-t" with "4", while "-dt" leaves -t to take the
                // next argument below.
                if (option != nullptr && option->takes_value && i + 1 < arg.size()) {
                    tokens.push_back(Token{false, name, arg.substr(i + 1), arg});
                    break;
                }
                tokens.push_back(Token{false, name, std::nullopt, arg});
                // An unknown letter ends the cluster: "-threads" is a mistake, not "-t -h ...".
                if (option == nullptr && !is_help(name) && !is_quiet_option(name))
                    break;
            }
        }
        // Every path to here pushed at least one token, because a short-option argument has at
        // least one letter after the dash.
        Token& last = tokens.back();
        const ToolOption* option = find_option(options, last.name);
        // Only the last token of an argument can take the next one: "-dt 4" gives -t the value
        // "4". A token with no value left gets "needs a value" later.
        if (next == NextArgument::is_value && option != nullptr && option->takes_value && !last.value &&
            index + 1 < args.size())
            last.value = args[++index];
    }
    return tokens;
}

// "unknown option -x", and for a letter of a cluster "unknown option -x (in -dx)".
std::string shown_option(const Token& token) {
    // A given text starting with "--" or equal to the name is not a cluster, so only letters of a
    // cluster get the "(in ...)" part.
    return token.given.rfind("--", 0) == 0 || token.given == token.name ? token.name
                                                                          : token.name + " (in " + token.given + ")";
}

} // namespace

std::optional<std::vector<std::string>> parse_tool_arguments(const ToolUsage& usage,
                                                             const std::vector<std::string>& args,
                                                             const std::vector<ToolOption>& options) {
    // Help and version answer whatever else the line holds, even where it would be an option's value
    // (unless the tool's own options give --version a meaning of their own).
    const bool own_version = find_option(options, "--version") != nullptr;
    for (const Token& token : tokenize(args, options, NextArgument::is_separate)) {
        // Tokens with an attached value are skipped here, so "--help=x" shows no help and is
        // rejected in the second pass as taking no value.
        if (token.is_file || token.value)
            continue;
        if (is_help(token.name)) {
            write_stdout(usage_line(usage) + "\n" + usage.help);
            return std::nullopt;
        }
        if (is_version(token.name) && !own_version) {
            write_stdout(std::string(usage.tool) + " " + TARNWICK_VERSION_STRING + "\n");
            return std::nullopt;
        }
    }
    std::vector<std::string> files;
    // Tokens are handled left to right: apply callbacks run in command-line order, and the first
    // bad token throws after earlier callbacks have already run.
    for (const Token& token : tokenize(args, options, NextArgument::is_value)) {
        if (token.is_file) {
            // An unfilled field of a script gives "": never a file to read or write.
            if (token.name.empty())
                throw UsageError("file argument " + std::to_string(files.size() + 1) + " is empty");
            files.push_back(token.name);
            continue;
        }
        const ToolOption* option = find_option(options, token.name);
        // A tool option of the same name takes precedence over a standard one, because `standard`
        // needs option == nullptr.
        const bool standard =
            option == nullptr && (is_help(token.name) || is_version(token.name) || is_quiet_option(token.name));
        if (option == nullptr && !standard)
            throw UsageError("unknown option " + shown_option(token));
        if (standard || !option->takes_value) {
            if (token.value)
                throw UsageError("option " + token.name + " takes no value");
            if (is_quiet_option(token.name))
                set_quiet(true);
            else
                option->apply("");
        } else if (token.value) {
            option->apply(*token.value);
        } else {
            throw UsageError("option " + token.name + " needs a value");
        }
    }
    return files;
}

std::optional<std::vector<std::string>> handle_standard_arguments(const ToolUsage& usage,
                                                                  const std::vector<std::string>& args,
                                                                  std::size_t file_arguments,
                                                                  const std::vector<ToolOption>& options) {
    std::optional<std::vector<std::string>> files = parse_tool_arguments(usage, args, options);
    // nullopt means help or version was printed; it is passed on unchecked so the tool can stop.
    if (files)
        require_file_count(*files, file_arguments);
    return files;
}

void require_file_count(const std::vector<std::string>& files, std::size_t count) {
    if (files.size() == count)
        return;
    const auto arguments = [](std::size_t n) {
        return std::to_string(n) + (n == 1 ? " argument" : " arguments");
    };
    if (files.size() < count)
        throw UsageError("expected " + arguments(count) + ", got " + std::to_string(files.size()));
    // Names the first surplus argument: files {a, b, c} with count 2 gives "expected 2 arguments,
    // got 3 (extra: c)".
    throw UsageError("expected " + arguments(count) + ", got " + std::to_string(files.size()) + " (extra: " +
                     files[count] + ")");
}

InputOutputFiles take_input_output_files(const std::vector<std::string>& files, bool in_place,
                                         std::string_view input_name) {
    // With --in-place, a single file is both the input and the output.
    if (in_place && files.size() == 1)
        return {files[0], files[0]};
    if (in_place && files.empty())
        throw UsageError("--in-place needs the file to replace");
    // Also rejects --in-place with three or more files, and no files without it.
    require_file_count(files, 2);
    // same_file runs only when the spellings differ, so "a.iso ./a.iso" is caught as well as
    // "a.iso a.iso".
    const bool same = files[0] == files[1] || same_file(files[0], files[1]);
    if (in_place && !same)
        throw UsageError("--in-place takes one file (or the same file twice)");
    if (!in_place && same)
        throw file_error(files[1], "is " + std::string(input_name) + " itself; use --in-place to replace it");
    return {files[0], files[1]};
}

unsigned parse_number_option(std::string_view option, std::string_view value, unsigned lowest, unsigned highest) {
    unsigned long long number = 0;
    // At most ten digits keeps number at or below 9999999999, which fits unsigned long long;
    // larger values are then rejected by the range check.
    bool valid = !value.empty() && value.size() <= 10;
    for (const char c : value) {
        // Signs, spaces and other non-digits make the value invalid, while leading zeros are
        // accepted: "007" gives 7 and "+5" is rejected.
        if (c < '0' || c > '9')
            valid = false;
        else
            number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || number < lowest || number > highest)
        throw UsageError(std::string(option) + " " + std::string(value) + ": expected a number from " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
    return static_cast<unsigned>(number);
}

} // namespace disc
