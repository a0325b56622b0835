// The shared frame of our command-line tools: UTF-8 arguments in, one clear
// line out for every error a user can cause, exit code 1 on failure.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace disc {

// Runs body(arguments without the program name); disc::Error and other exceptions
// become "tool: message" on stderr and exit code 1. body returns the exit code.
int run_tool(const char* tool, int argc, char** argv,
             const std::function<int(const std::vector<std::string>&)>& body);

} // namespace disc
