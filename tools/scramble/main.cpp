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

namespace {

constexpr const char* kTool = "scramble";
constexpr const char* kSynopsis = "scramble [-d] [-q] IN OUT | scramble [-d] [-q] --in-place FILE";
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
    "  -q, --quiet       print only errors and warnings\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit code 0 when written, 1 on an error, 2 on a wrong command line.\n";
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};

struct Request {
    bool descramble = false;
    bool in_place = false;
    std::string input;
    std::string output;
};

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

// IN OUT, or with --in-place FILE (or the same file twice).
void take_files(const std::vector<std::string>& files, Request& request) {
    if (request.in_place && files.size() == 1) {
        request.input = request.output = files[0];
        return;
    }
    disc::require_file_count(files, 2);
    request.input = files[0];
    request.output = files[1];
    const bool same = request.input == request.output || disc::same_file(request.input, request.output);
    if (request.in_place && !same)
        throw disc::UsageError("--in-place takes one file (or the same file twice)");
    if (!request.in_place && same)
        throw disc::file_error(request.output, "is the input itself; use --in-place to replace it");
}

int run(const std::vector<std::string>& args) {
    Request request;
    const std::vector<disc::ToolOption> options{
        {"--descramble", "-d", false, [&request](const std::string&) { request.descramble = true; }},
        {"--in-place", nullptr, false, [&request](const std::string&) { request.in_place = true; }},
    };
    const std::optional<std::vector<std::string>> files = disc::parse_tool_arguments(kUsage, args, options);
    if (!files)
        return 0;
    take_files(*files, request);
    if (request.in_place)
        disc::check_output_destination(request.output);
    else
        disc::check_output_destination(request.output, {{request.input, "the input"}});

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
    disc::write_info(std::string(kTool) + ": wrote " + request.output + " (" + disc::byte_count(output.size()) +
                     ", " + (request.descramble ? "descrambled" : "scrambled") + ")\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
