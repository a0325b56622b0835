// The shared frame of our command-line tools: UTF-8 arguments in, one clear
// line out for every error a user can cause, exit code 1 on failure.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace disc {

// Runs body(arguments without the program name); disc::Error and other exceptions
// become "tool: message" on stderr and exit code 1. body returns the exit code.
int run_tool(const char* tool, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body);

// What a tool that takes a fixed number of file arguments says about itself.
struct ToolUsage {
    const char* tool;  // "bexil"
    const char* usage; // "usage: bexil IPBIN ISO\n"
    const char* help;  // the text after the usage line for -h/--help
};

// Exit code of a wrong command line (unknown option, wrong argument count).
inline constexpr int kUsageExitCode = 2;

// Answers -h/--help and --version, and refuses unknown options and a count of arguments other than
// `file_arguments`. Returns the exit code when the tool should stop here, nothing when it should run.
[[nodiscard]] std::optional<int> handle_standard_arguments(const ToolUsage& usage,
                                                           const std::vector<std::string>& args,
                                                           std::size_t file_arguments);

} // namespace disc
