// The one error type of the disc-image tools: a complete, user-facing sentence
// that names the file and the reason ("data.iso: No space left on device").
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace disc {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A wrong command line (unknown option, missing or bad value, wrong count of arguments):
// disc::run_tool prints the reason, then the tool's usage line, and exits with code 2.
class UsageError : public Error {
  public:
    explicit UsageError(const std::string& message) : Error(message) {}
};

// "path: reason"
[[nodiscard]] Error file_error(std::string_view path, std::string_view reason);

// The operating system's description of the last failed call (errno, or GetLastError on Windows).
[[nodiscard]] std::string last_system_error();

} // namespace disc
