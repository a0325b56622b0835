// scramble IN OUT: writes a boot file in the order a console reading a CD-R expects it
// (scramble -d: back to the plain program).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cd/scramble.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/tool_main.h"
#include "file_identity.h"

namespace {

constexpr const char* kTool = "scramble";
constexpr const char* kUsage = "usage: scramble [-d] [-q] IN OUT | scramble [-d] [-q] --in-place FILE\n";
constexpr const char* kHelp =
    "Scrambles a boot file (1ST_READ.BIN): a console reading a CD-R descrambles the boot file as\n"
    "it loads it, so a disc burnt on a CD-R needs it stored scrambled. Emulators accept both forms.\n"
    "\n"
    "  IN    the file to read\n"
    "  OUT   the file to write; it appears only when complete, and an older one stays as it was\n"
    "        until then. It must not be IN (use --in-place for that)\n"
    "\n"
    "Warns, and still writes, when the file already looks scrambled (or, with -d, looks plain).\n"
    "\n"
    "  -d, --descramble  turn a scrambled file back into the plain program\n"
    "  --in-place        replace FILE with its scrambled (or descrambled) form\n"
    "  -q, --quiet       print nothing but warnings and errors\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n";

struct Request {
    bool descramble = false;
    bool in_place = false;
    bool quiet = false;
    std::string input;
    std::string output;
};

// Takes out the options of this tool; what is left goes to the standard handling.
std::vector<std::string> take_own_options(const std::vector<std::string>& args, Request& request) {
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        if (arg == "-d" || arg == "--descramble")
            request.descramble = true;
        else if (arg == "--in-place")
            request.in_place = true;
        else if (arg == "-q" || arg == "--quiet")
            request.quiet = true;
        else
            rest.push_back(arg);
    }
    return rest;
}

std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    disc::InputFile file(path);
    const std::uint64_t size = file.size();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read_exact(bytes);
    return bytes;
}

void warn(const std::string& text) { disc::write_stderr(std::string(kTool) + ": warning: " + text + "\n"); }

void warn_about_input(const Request& request, const std::vector<std::uint8_t>& input) {
    const auto head = std::span<const std::uint8_t>(input).first(std::min(input.size(), cd::kScrambleProbeBytes));
    const cd::ScrambleState state = cd::detect_scramble_state(head, input.size());
    if (!request.descramble && state == cd::ScrambleState::scrambled)
        warn(request.input + ": already looks scrambled; scrambling it again");
    if (request.descramble && state == cd::ScrambleState::not_scrambled)
        warn(request.input + ": looks plain (not scrambled); descrambling it anyway");
}

int run(const std::vector<std::string>& args) {
    Request request;
    const std::vector<std::string> files = take_own_options(args, request);
    const std::size_t expected = request.in_place && files.size() == 1 ? 1 : 2;
    if (const std::optional<int> stop = disc::handle_standard_arguments({kTool, kUsage, kHelp}, files, expected))
        return *stop;
    request.input = files[0];
    request.output = files[expected - 1];

    if (request.in_place && expected == 2 && !scramble_tool::same_file(request.input, request.output) &&
        request.input != request.output) {
        disc::write_stderr(std::string(kTool) + ": --in-place takes one file (or the same file twice)\n" + kUsage);
        return disc::kUsageExitCode;
    }
    if (!request.in_place && (request.input == request.output || scramble_tool::same_file(request.input, request.output)))
        throw disc::file_error(request.output,
                               "is the input file; name another output, or use --in-place to replace it");
    scramble_tool::check_output_destination(request.output);

    const std::vector<std::uint8_t> input = read_whole_file(request.input);
    warn_about_input(request, input);
    std::vector<std::uint8_t> output(input.size());
    if (request.descramble)
        cd::descramble(input, output);
    else
        cd::scramble(input, output);

    disc::AtomicOutputFile file(request.output);
    file.write(output);
    file.commit();
    if (!request.quiet)
        disc::write_stderr(std::string(kTool) + ": wrote " + request.output + " (" + std::to_string(output.size()) +
                           " bytes, " + (request.descramble ? "descrambled" : "scrambled") + ")\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kTool, argc, argv, run);
}
