// Messages and progress for the tools, on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace disc {

// Writes UTF-8 text to stderr (to a Windows console as UTF-16, so non-ASCII names read right).
void write_stderr(std::string_view utf8);
void write_stdout(std::string_view utf8);

// Percent-done reporting for long jobs: prints "tool: NN% ..." when the percentage
// moves, and nothing at all for jobs below `quiet_below` units.
class Progress {
  public:
    Progress(std::string tool, std::string what, std::uint64_t total, std::uint64_t quiet_below = 0);
    void advance(std::uint64_t done_units);
    void finish();

  private:
    std::string tool_;
    std::string what_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int shown_ = -1;
    bool enabled_;
};

} // namespace disc
