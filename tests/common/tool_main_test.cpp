// The tools' shared command line: standard options, a tool's own options, file arguments,
// usage errors with the usage line and exit code 2, and quiet mode.
#include "common/console.h"
#include "common/error.h"
#include "common/tool_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Every test here uses this fixed usage: tool name "demo", plus the usage line and help text that
// help output and usage errors must reproduce exactly.
constexpr disc::ToolUsage kUsage{"demo", "demo [options] IN OUT", "Help text.\n"};

// parse() runs disc::parse_tool_arguments with four tool options and reduces the outcome to one
// string that a test can compare.
class ToolArguments : public ::testing::Test {
  protected:
    // Quiet mode is global state that -q or --quiet turns on while parsing, so each test turns it
    // off again before the next test checks it.
    void TearDown() override { disc::set_quiet(false); }

    // The file arguments, or "UsageError: message", or "stop" for help and version; `seen`
    // records the tool's own options as "name=value".
    std::string parse(const Args& args) {
        // Cleared on each call because the option callbacks only append, and OptionsAndFiles calls
        // parse many times on one fixture.
        seen_.clear();
        // Two options are long-only and two have short aliases, and one of each pair takes a
        // value. The lambdas capture the fixture by reference and log each call in the order the
        // parser makes it.
        const std::vector<disc::ToolOption> options{
            {"--threads", nullptr, true, [&](const std::string& v) { seen_ += "threads=" + v + ";"; }},
            {"--in-place", nullptr, false, [&](const std::string&) { seen_ += "in-place;"; }},
            {"--decode", "-d", false, [&](const std::string&) { seen_ += "decode;"; }},
            {"--level", "-l", true, [&](const std::string& v) { seen_ += "level=" + v + ";"; }},
        };
        try {
            // Stdout is captured around the parse so the tests can check that only help and
            // version print anything.
            testing::internal::CaptureStdout();
            const std::optional<Args> files = disc::parse_tool_arguments(kUsage, args, options);
            // Read before the result is checked, so the capture ends on the normal path and on the
            // "stop" path alike.
            stdout_ = testing::internal::GetCapturedStdout();
            // An empty optional means help or version was answered and the tool should go no
            // further.
            if (!files)
                return "stop";
            std::string joined;
            // Brackets make empty and adjacent names visible: files a and b give "[a][b]", and no
            // files give "".
            for (const std::string& file : *files)
                joined += "[" + file + "]";
            return joined;
        } catch (const disc::UsageError& error) {
            // The capture begun before parsing is closed on the error path as well.
            stdout_ = testing::internal::GetCapturedStdout();
            return std::string("UsageError: ") + error.what();
        }
    }

    std::string seen_;
    std::string stdout_;
};

TEST_F(ToolArguments, OptionsAndFiles) {
    // Each case holds the arguments, the expected bracketed files, the expected callback log, and
    // whether quiet is on afterwards.
    struct Case {
        Args args;
        const char* files;
        const char* seen;
        bool quiet;
    };
    // A value-taking letter swallows the rest of its cluster. In "-ldq" the l is followed by "dq",
    // so that becomes its value; neither d nor q runs, and quiet stays off.
    for (const Case& c : {
             Case{{"a", "b"}, "[a][b]", "", false},
             Case{{"-q", "a", "b"}, "[a][b]", "", true},
             Case{{"a", "--quiet", "b"}, "[a][b]", "", true},
             Case{{"--threads", "4", "a", "b"}, "[a][b]", "threads=4;", false},
             Case{{"a", "--threads=1", "b"}, "[a][b]", "threads=1;", false},
             Case{{"--threads=", "a"}, "[a]", "threads=;", false}, // the option judges its empty value
             Case{{"-d", "--in-place", "x", "x"}, "[x][x]", "decode;in-place;", false},
             Case{{"--decode", "x"}, "[x]", "decode;", false},
             Case{{"-", "out"}, "[-][out]", "", false},                 // "-" alone is a file
             Case{{"--", "-q", "--threads"}, "[-q][--threads]", "", false}, // "--" ends the options
             Case{{"--threads", "--", "a"}, "[a]", "threads=--;", false},   // a value is taken as it is
             Case{{}, "", "", false},
             // Short options combine as with getopt; one that takes a value ends its cluster.
             Case{{"-dq", "a"}, "[a]", "decode;", true},
             Case{{"a", "-qd"}, "[a]", "decode;", true},
             Case{{"-dl3", "a"}, "[a]", "decode;level=3;", false},
             Case{{"-dl", "3", "a"}, "[a]", "decode;level=3;", false},
             Case{{"-l-q", "a"}, "[a]", "level=-q;", false},
             Case{{"-ldq", "a"}, "[a]", "level=dq;", false},
         }) {
        // Reset for each case so that a case which sets quiet cannot satisfy or spoil the next
        // case's check.
        disc::set_quiet(false);
        // The arguments joined with spaces label any failing expectation.
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(parse(c.args), c.files) << shown;
        EXPECT_EQ(seen_, c.seen) << shown;
        EXPECT_EQ(disc::is_quiet(), c.quiet) << shown;
        // No case here asks for help or version, so nothing may reach stdout.
        EXPECT_EQ(stdout_, "") << shown;
    }
}

TEST_F(ToolArguments, WrongCommandLines) {
    // Each malformed command line must throw UsageError with exactly this message and print
    // nothing.
    struct Case {
        Args args;
        const char* message;
    };
    for (const Case& c : {
             Case{{"-x", "a", "b"}, "UsageError: unknown option -x"},
             Case{{"--frobnicate=3", "a"}, "UsageError: unknown option --frobnicate"},
             Case{{"a", "--threads"}, "UsageError: option --threads needs a value"},
             Case{{"--in-place=yes", "a"}, "UsageError: option --in-place takes no value"},
             Case{{"--quiet=1", "a"}, "UsageError: option --quiet takes no value"},
             Case{{"-dx", "a"}, "UsageError: unknown option -x (in -dx)"},
             Case{{"-threads", "4", "a"}, "UsageError: unknown option -t (in -threads)"},
             Case{{"a", "-dl"}, "UsageError: option -l needs a value"},
             Case{{"--help=1", "a"}, "UsageError: option --help takes no value"},
             Case{{"--version=", "a"}, "UsageError: option --version takes no value"},
             Case{{"-d=1", "a"}, "UsageError: unknown option -= (in -d=1)"},
             // An empty argument (an unfilled field) is never a file to read or write.
             Case{{"in.iso", ""}, "UsageError: file argument 2 is empty"},
             Case{{"", "out"}, "UsageError: file argument 1 is empty"},
             Case{{"-q", "--", "a", ""}, "UsageError: file argument 2 is empty"},
         }) {
        // Every case has at least one argument, so front() is valid as a failure label.
        EXPECT_EQ(parse(c.args), c.message) << c.args.front();
        EXPECT_EQ(stdout_, "") << c.args.front();
    }
}

TEST_F(ToolArguments, HelpAndVersionAnswerWhateverElseIsGiven) {
    // Help found anywhere before "--" wins over errors elsewhere. Alone, "-x" or "--help=1" would
    // be usage errors, yet with -h given the result is still the help text.
    for (const Args& args : {Args{"--help"}, Args{"-x", "-h"}, Args{"a", "--threads", "--help"}, Args{"-qh"},
                             Args{"-dh", "--help=1"}}) {
        EXPECT_EQ(parse(args), "stop");
        // Help prints "demo: usage: " and the usage line, a blank line, then the help text.
        EXPECT_EQ(stdout_, "demo: usage: demo [options] IN OUT\n\nHelp text.\n");
    }
    EXPECT_EQ(parse({"a", "--version", "b"}), "stop");
    // rfind at position 0 tests only a prefix: the version text must begin with the tool name and
    // a space.
    EXPECT_EQ(stdout_.rfind("demo ", 0), 0u) << stdout_;
    // After "--" they are file names.
    EXPECT_EQ(parse({"--", "--help", "-h"}), "[--help][-h]");
}

// A tool whose own option is named --version (ipbin set --version V1.001) gets the value; the
// standard --version still answers where the tool does not declare one.
TEST(ToolArgumentsOwnVersion, TheToolsOptionTakesThePlaceOfTheStandardOne) {
    std::string version;
    const std::vector<disc::ToolOption> options{
        {"--version", nullptr, true, [&](const std::string& v) { version = v; }}};
    testing::internal::CaptureStdout();
    // The tool declares --version with a value, so "V1.001" goes to its callback instead of the
    // standard version text being printed.
    const std::optional<Args> files = disc::parse_tool_arguments(kUsage, {"--version", "V1.001", "a"}, options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(*files, Args{"a"});
    EXPECT_EQ(version, "V1.001");
    // A trailing "--version" with no value is then a usage error, not a request for the version.
    EXPECT_THROW((void)disc::parse_tool_arguments(kUsage, {"a", "--version"}, options), disc::UsageError);
}

// require_file_count accepts exactly the given count; an error names the count it got and, when
// there are too many, the surplus argument.
TEST(ToolFileCount, ExactlyTheCountOrAUsageError) {
    struct Case {
        Args files;
        const char* message; // "" when accepted
    };
    for (const Case& c : {
             Case{{"a", "b"}, ""},
             Case{{}, "expected 2 arguments, got 0"},
             Case{{"a"}, "expected 2 arguments, got 1"},
             Case{{"a", "b", "c"}, "expected 2 arguments, got 3 (extra: c)"},
         }) {
        std::string message;
        try {
            // Accepted cases leave message empty, which matches their "".
            disc::require_file_count(c.files, 2);
        } catch (const disc::UsageError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << c.files.size();
    }
}

// IN OUT, or with --in-place one FILE (or the same file twice, under any spelling).
TEST(ToolInputOutputFiles, InOutOrOneFileInPlace) {
    namespace fs = std::filesystem;
    // The folder name includes gtest's random seed, so runs with different seeds use different
    // folders.
    const fs::path folder = fs::temp_directory_path() /
                            ("tarnwick-tool-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    const std::string file = (folder / "a.bin").string();
    // The same file reached through ".", so sameness must be judged on the file and not on the
    // string.
    const std::string other_spelling = (folder / "." / "a.bin").string();
    // The file must exist for the two spellings to be recognised as one file; the temporary stream
    // closes at the end of the statement.
    std::ofstream(file) << "a";
    struct Case {
        Args files;
        bool in_place;
        std::string outcome; // "IN>OUT", "usage: reason" or "error: message"
    };
    // With in_place, one file, or two naming the same file, gives that file as both input and
    // output. Without it, two names for one file raise disc::Error rather than a usage error.
    const std::vector<Case> cases{
        {{"in", "out"}, false, "in>out"},
        {{"f"}, true, "f>f"},
        {{"f", "f"}, true, "f>f"},
        {{file, other_spelling}, true, file + ">" + other_spelling},
        {{}, true, "usage: --in-place needs the file to replace"},
        {{}, false, "usage: expected 2 arguments, got 0"},
        {{"in"}, false, "usage: expected 2 arguments, got 1"},
        {{"f"}, false, "usage: expected 2 arguments, got 1"},
        {{"a", "b", "c"}, true, "usage: expected 2 arguments, got 3 (extra: c)"},
        {{"in", "out"}, true, "usage: --in-place takes one file (or the same file twice)"},
        {{"f", "f"}, false, "error: f: is the thing itself; use --in-place to replace it"},
        {{file, other_spelling}, false, "error: " + other_spelling + ": is the thing itself; use --in-place to replace it"},
    };
    for (const Case& c : cases) {
        std::string outcome;
        try {
            // "the thing" is the noun that the same-file error message quotes.
            const disc::InputOutputFiles taken = disc::take_input_output_files(c.files, c.in_place, "the thing");
            outcome = taken.input + ">" + taken.output;
        } catch (const disc::UsageError& error) {
            outcome = std::string("usage: ") + error.what();
        } catch (const disc::Error& error) {
            outcome = std::string("error: ") + error.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.files.size() << " files" << (c.in_place ? " in place" : "");
    }
    fs::remove_all(folder);
}

TEST(ToolNumberOption, DecimalWithinItsRange) {
    // Only plain decimal digits within the inclusive range are accepted, and leading zeros are
    // fine, so "007" is 7.
    EXPECT_EQ(disc::parse_number_option("--threads", "1", 1, 64), 1u);
    EXPECT_EQ(disc::parse_number_option("--threads", "64", 1, 64), 64u);
    EXPECT_EQ(disc::parse_number_option("--threads", "007", 1, 64), 7u);
    // Rejected here: values out of range, the empty string, signs, leading or trailing junk, and
    // numbers far too large. Each one gets the same message naming the option and its range.
    for (const char* bad : {"0", "65", "", "-1", "+2", "4x", " 4", "99999999999", "18446744073709551617"}) {
        try {
            (void)disc::parse_number_option("--threads", bad, 1, 64);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const disc::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "--threads " + std::string(bad) + ": expected a number from 1 to 64");
        }
    }
}

// run_tool with a body that throws what the tools throw.
struct RunResult {
    // The exit code that run_tool returned.
    int code;
    // Everything run_tool wrote to stderr during the call.
    std::string err;
};

// Runs run_tool with argc 1, so argv holds only the program name and the body receives no
// arguments; stderr is captured throughout.
RunResult run_with(const std::function<int(const Args&)>& body) {
    // argv needs mutable chars, so the name lives in a local array rather than a string literal.
    char name[] = "demo";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    const int code = disc::run_tool(kUsage, 1, argv, body);
    return {code, testing::internal::GetCapturedStderr()};
}

// A body's own return value passes through as the exit code. UsageError gives exit code 2 with the
// message followed by the usage line, and any other exception gives 1 with "demo: " and its
// message; bad_alloc prints "out of memory".
TEST(RunTool, ExitCodesAndMessages) {
    struct Case {
        const char* what;
        std::function<int(const Args&)> body;
        int code;
        const char* err;
    };
    for (const Case& c : {
             Case{"done", [](const Args&) { return 0; }, 0, ""},
             Case{"usage", [](const Args&) -> int { throw disc::UsageError("unknown option -x"); }, 2,
                  "demo: unknown option -x\ndemo: usage: demo [options] IN OUT\n"},
             Case{"file", [](const Args&) -> int { throw disc::file_error("in.iso", "No such file"); }, 1,
                  "demo: in.iso: No such file\n"},
             Case{"other", [](const Args&) -> int { throw std::runtime_error("broken"); }, 1, "demo: broken\n"},
             Case{"memory", [](const Args&) -> int { throw std::bad_alloc(); }, 1, "demo: out of memory\n"},
         }) {
        const RunResult result = run_with(c.body);
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
    }
}

// Quiet drops what write_info writes but keeps what write_stderr writes.
TEST(Quiet, LeavesErrorsAndWarningsOnly) {
    for (const bool quiet : {false, true}) {
        disc::set_quiet(quiet);
        testing::internal::CaptureStderr();
        disc::write_info("demo: wrote out\n");
        disc::write_stderr("demo: warning: odd\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  quiet ? "demo: warning: odd\n" : "demo: wrote out\ndemo: warning: odd\n");
    }
    // Turned off again so that later tests start with output shown.
    disc::set_quiet(false);
}

TEST(Progress, NothingWhenStderrIsNotATerminal) {
    testing::internal::CaptureStderr(); // stderr is now a file
    // Guards the premise; if stderr were still a terminal, the test would prove nothing about
    // Progress.
    ASSERT_FALSE(disc::stderr_is_terminal());
    {
        // From construction through destruction, Progress must write nothing, so only the later
        // line appears in the capture.
        disc::Progress progress("demo", "working", 100);
        progress.advance(50);
        progress.advance(50);
        progress.finish();
    }
    disc::write_stderr("demo: done\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "demo: done\n");
}

} // namespace
