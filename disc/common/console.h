// What the tools print: requested output on stdout; errors, warnings, notes, the summary and
// progress on stderr. A progress line is shown only on a terminal and is always ended before
// any other text is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace disc {

// Quiet mode (-q, --quiet): write_info and progress print nothing; errors and warnings stay.
void set_quiet(bool quiet);
[[nodiscard]] bool is_quiet();

// Writes UTF-8 text (to a Windows console as UTF-16, so non-ASCII names read right).
// Errors and warnings, always shown:
void write_stderr(std::string_view utf8);
// Output the user asked for (help, version, reports):
void write_stdout(std::string_view utf8);
// Summary and note lines, on stderr unless quiet:
void write_info(std::string_view utf8);

// A count and its noun for messages: "1 byte", "0 bytes", "2 files".
[[nodiscard]] std::string count_of(std::uint64_t count, std::string_view one, std::string_view many);
[[nodiscard]] inline std::string byte_count(std::uint64_t count) { return count_of(count, "byte", "bytes"); }
// A size in mebibytes to one decimal, for summary lines: "612.3 MB".
[[nodiscard]] std::string megabytes(std::uint64_t bytes);

// Whether stderr is a terminal (a console on Windows); progress is shown only there.
[[nodiscard]] bool stderr_is_terminal();

// Ends an open progress line with a newline. Async-signal-safe: the interrupt handlers call it
// before the process ends, so the shell's next line starts on a line of its own.
void end_progress_line_on_interrupt() noexcept;

// Percent-done reporting for long jobs: shows "tool: NN% what" on one line, rewritten as the
// percentage moves, when stderr is a terminal and the tool is not quiet; nothing at all for jobs
// below `quiet_below` units.
class Progress {
  public:
    Progress(std::string tool, std::string what, std::uint64_t total, std::uint64_t quiet_below = 0);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();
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
