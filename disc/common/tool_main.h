// The shared frame of our command-line tools: UTF-8 arguments in, one clear line out for every
// error a user can cause. Exit codes: 0 done, 1 failed, 2 wrong command line (the reason and the
// usage line are printed).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace disc {

// What a tool says about itself.
struct ToolUsage {
    const char* tool;     // "bexil"
    const char* synopsis; // "bexil [options] IPBIN ISO": the usage line is "bexil: usage: bexil [options] IPBIN ISO"
    const char* help;     // the text after the usage line for -h/--help
};

// Exit code of a wrong command line (unknown option, wrong argument count).
inline constexpr int kUsageExitCode = 2;
// Exit code of --strict when the output was written but the disc will not boot.
inline constexpr int kWillNotBootExitCode = 3;

// "bexil: usage: bexil [options] IPBIN ISO\n"
[[nodiscard]] std::string usage_line(const ToolUsage& usage);

// Runs body(arguments without the program name). A disc::UsageError becomes "tool: reason" and the
// usage line on stderr, exit code 2; any other error "tool: message" on stderr, exit code 1.
// body returns the exit code.
int run_tool(const ToolUsage& usage, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body);

// One option of a tool's own, besides the standard -h/--help, --version and -q/--quiet.
struct ToolOption {
    const char* name;       // "--threads"
    const char* short_name; // "-d", or nullptr
    bool takes_value;       // given as "--threads 4" or "--threads=4"
    // Called with the value ("" for a flag); throws disc::UsageError for a bad one.
    std::function<void(const std::string& value)> apply;
};

// Reads the standard options, the tool's own `options`, and returns the other arguments in order
// ("--" ends the options; "-" alone is an argument). Short options combine as with getopt: "-dq" is
// "-d -q", and one that takes a value takes the rest of the argument ("-t4") or the next one.
// -h/--help and --version, anywhere, print their text on stdout and return nothing: the tool then
// stops with exit code 0. A tool option named --version takes the place of the standard one
// (`ipbin set --version V1.001`). -q/--quiet calls set_quiet(true). Throws disc::UsageError for an
// unknown option, a missing value, a value given to an option that takes none, and an empty file
// argument.
[[nodiscard]] std::optional<std::vector<std::string>> parse_tool_arguments(const ToolUsage& usage,
                                                                           const std::vector<std::string>& args,
                                                                           const std::vector<ToolOption>& options = {});

// As parse_tool_arguments, and throws disc::UsageError unless exactly `file_arguments` remain.
[[nodiscard]] std::optional<std::vector<std::string>> handle_standard_arguments(
    const ToolUsage& usage, const std::vector<std::string>& args, std::size_t file_arguments,
    const std::vector<ToolOption>& options = {});

// Throws disc::UsageError unless `files` holds exactly `count` arguments.
void require_file_count(const std::vector<std::string>& files, std::size_t count);

// The file a tool reads and the one it writes: IN OUT, or with --in-place one FILE (or the same
// file twice), which is both.
struct InputOutputFiles {
    std::string input;
    std::string output;
};
// Takes IN OUT, or with `in_place` FILE, from `files`. Throws disc::UsageError for a wrong count
// ("--in-place needs the file to replace" when there is none) and for --in-place with two
// different files; throws "OUT: is `input_name` itself; use
// --in-place to replace it" when OUT is IN under any spelling without --in-place.
[[nodiscard]] InputOutputFiles take_input_output_files(const std::vector<std::string>& files, bool in_place,
                                                       std::string_view input_name);

// The decimal value of an option, from `lowest` to `highest`; otherwise throws disc::UsageError
// "--threads 0: expected a number from 1 to 64".
[[nodiscard]] unsigned parse_number_option(std::string_view option, std::string_view value, unsigned lowest,
                                           unsigned highest);

} // namespace disc
