// scramble IN OUT: writes a boot file in the order a console reading a CD-R expects it
// (scramble -d: back to the plain program). IN may also be the ELF file a compiler writes: its
// allocated sections are first laid out as the console loads the boot file (--plain: only that).
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cd/boot_file.h"
#include "cd/boot_file_stream.h"
#include "cd/elf_image.h"
#include "cd/scramble.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/tool_main.h"

namespace {

constexpr const char* kTool = "scramble";
constexpr const char* kSynopsis = "scramble [-q] [-d | --plain] IN OUT | scramble [-q] [-d] --in-place FILE";
constexpr const char* kHelp =
    "Scrambles a boot file (1ST_READ.BIN): a console reading a CD-R descrambles the boot file as\n"
    "it loads it, so a disc burnt on a CD-R needs it stored scrambled. Emulators accept both forms.\n"
    "\n"
    "  IN    the file to read: the plain program, or the ELF file your compiler wrote (32-bit\n"
    "        little-endian SH, linked at 0x8C010000): its allocated sections are laid out at\n"
    "        their load addresses as objcopy -O binary does, gaps and zero-filled sections as\n"
    "        zeros, note sections left out, then scrambled\n"
    "  OUT   the file to write; it appears only when complete, and an older one stays as it was\n"
    "        until then. It must not be IN (use --in-place for that) nor an ELF file\n"
    "\n"
    "A boot file is at most 16711680 bytes: the console loads it at 0x8C010000, and main memory\n"
    "ends at 0x8D000000. Warns, and still writes, when the file already looks scrambled (or, with\n"
    "-d, looks plain, or turns out to be an ELF file).\n"
    "\n"
    "  -d, --descramble  turn a scrambled file back into the plain program\n"
    "  --plain           lay an ELF file out as a boot file without scrambling it (for an emulator)\n"
    "  --in-place        replace FILE with its scrambled (or descrambled) form, keeping its\n"
    "                    permissions; a symbolic link's target is replaced, never the link\n"
    "  -q, --quiet       print only errors and warnings\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "Exit code 0 when written, 1 on an error, 2 on a wrong command line.\n";
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};

// lay_out_only is the --plain action: an ELF file laid out as a boot file without scrambling.
enum class Action { scramble, descramble, lay_out_only };

// Filled in order: action_of sets the action, then take_files sets input and output.
struct Request {
    Action action = Action::scramble;
    bool in_place = false;
    std::string input;
    std::string output;
};

void warn(const std::string& text) {
    disc::write_stderr(std::string(kTool) + ": warning: " + text + "\n");
}

// Whether the file at `path` exists and starts as an ELF file.
bool is_elf_path(const std::string& path) {
    // A path that is missing or a folder is rejected before any attempt to open it.
    if (!disc::file_identity(path) || disc::is_directory(path))
        return false;
    try {
        disc::InputFile file(path);
        std::array<std::uint8_t, 4> magic{};
        const auto head = std::span<std::uint8_t>(magic).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), magic.size())));
        file.read_at(0, head);
        return cd::is_elf_file(head);
    } catch (const disc::Error&) {
        // A read error here returns false rather than failing, leaving the later checks to report
        // the file.
        return false; // unreadable: the usual checks speak for it
    }
}

// IN OUT, or with --in-place FILE (or the same file twice). An ELF file is never OUT: a boot file
// written over the program it was made from (or over another program) loses the program.
void take_files(const std::vector<std::string>& files, Request& request) {
    // Only the two-file form is checked here, before take_input_output_files, so an ELF output
    // gets a specific message and hint instead of being overwritten.
    if (!request.in_place && files.size() == 2 && is_elf_path(files[1])) {
        // The spelling comparison covers identical paths; same_file also catches different
        // spellings of one file.
        if (files[0] == files[1] || disc::same_file(files[0], files[1]))
            throw disc::file_error(files[1],
                                   "is the input itself, an ELF file: write the boot file beside it "
                                   "(scramble " +
                                       files[0] + " 1ST_READ.BIN)");
        if (request.action == Action::descramble)
            throw disc::file_error(files[1], "is an ELF file; scramble does not replace one (write the "
                                             "descrambled file under another name)");
        // The hint swaps the two names, on the guess that IN and OUT were given the wrong way
        // round.
        throw disc::file_error(files[1],
                               "is an ELF file; scramble does not replace one (IN and OUT the wrong "
                               "way round? scramble " +
                                   files[1] + " " + files[0] + ")");
    }
    // Turns the file list into the input and output paths for either the in-place or the two-file
    // form.
    auto [input, output] = disc::take_input_output_files(files, request.in_place, "the input");
    request.input = std::move(input);
    request.output = std::move(output);
}

// What the options ask for; combinations that cannot work are wrong command lines.
Action action_of(bool descramble, bool plain, bool in_place) {
    // Impossible combinations are refused before any file is opened.
    if (descramble && plain)
        throw disc::UsageError(
            "-d and --plain do not go together: --plain lays out an ELF file, -d descrambles "
            "a boot file");
    if (plain && in_place)
        throw disc::UsageError("--plain writes a new file from an ELF file; it does not take --in-place");
    // After the checks above, descramble and plain never both hold, so this order picks the single
    // requested action.
    return descramble ? Action::descramble : plain ? Action::lay_out_only : Action::scramble;
}

// Warnings about a plain program or a scrambled one, judged by its first chunk.
void warn_about_state(const Request& request, disc::InputFile& input, std::uint64_t size) {
    // Reads at most kScrambleProbeBytes; cd::detect_scramble_state is also given the total size.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, cd::kScrambleProbeBytes)));
    input.read_at(0, head);
    const cd::ScrambleState state = cd::detect_scramble_state(head, size);
    if (request.action == Action::scramble && state == cd::ScrambleState::scrambled)
        warn(request.input + ": already looks scrambled; scrambling it again");
    if (request.action == Action::descramble && state == cd::ScrambleState::not_scrambled)
        warn(request.input + ": looks plain (not scrambled); descrambling it anyway");
}

// What one run writes: the boot file's bytes, from the input as it is or from an ELF file's segments.
struct Source {
    std::uint64_t size = 0;
    cd::StreamReader read;
    std::string described; // for the summary: "3000 bytes" or "...from 4 ELF sections"
};

// An ELF input is refused for -d and for --in-place; each message suggests writing the boot file
// beside it instead.
Source elf_source(const Request& request, disc::InputFile& input, std::uint64_t file_size) {
    if (request.action == Action::descramble)
        throw disc::UsageError(request.input +
                               " is an ELF file, not a scrambled boot file: -d does not take it "
                               "(make the boot file with: scramble " +
                               request.input + " 1ST_READ.BIN)");
    if (request.in_place)
        throw disc::UsageError(request.input +
                               " is an ELF file: --in-place would replace it with the boot file "
                               "made of it; write the boot file beside it (scramble " +
                               request.input + " 1ST_READ.BIN)");
    // The layout code gets two callbacks: warn for warnings and an info-line printer for notes.
    cd::BootStream stream = cd::elf_boot_stream(input, file_size, warn, [](const std::string& line) {
        disc::write_info(std::string(kTool) + ": " + line + "\n");
    });
    return Source{stream.size, std::move(stream.read), std::move(stream.described)};
}

Source plain_source(const Request& request, disc::InputFile& input, std::uint64_t size) {
    if (request.action == Action::lay_out_only)
        throw disc::UsageError(request.input +
                               " is not an ELF file: --plain lays out an ELF file as a boot file, "
                               "and this one is a boot file already");
    // Size limit is checked before any bytes are read.
    if (size > cd::kLargestBootFile)
        throw disc::file_error(request.input, "is " + disc::byte_count(size) +
                                                  ", too large for a boot file: the console "
                                                  "loads it at " +
                                                  cd::address_text(cd::kBootFileAddress) +
                                                  ", and main memory ends at " +
                                                  cd::address_text(cd::kMainMemoryEnd) + " (at most " +
                                                  disc::byte_count(cd::kLargestBootFile) + ")");
    warn_about_state(request, input, size);
    // warn_about_state has just read the head, so the file is rewound before the sequential
    // read_exact calls.
    input.seek(0);
    Source source;
    source.size = size;
    // The callback keeps a reference to `input`, so that file must stay open until the stream is
    // finished.
    source.read = [&input](std::span<std::uint8_t> next) { input.read_exact(next); };
    source.described = disc::byte_count(size);
    return source;
}

Source open_source(const Request& request, disc::InputFile& input) {
    const std::uint64_t size = input.size();
    std::array<std::uint8_t, 4> magic{};
    const auto head =
        std::span<std::uint8_t>(magic).first(static_cast<std::size_t>(std::min<std::uint64_t>(size, 4)));
    input.read_at(0, head);
    // The first 4 bytes choose the path; an empty or short file gets a shorter span and goes to
    // plain_source.
    return cd::is_elf_file(head) ? elf_source(request, input, size) : plain_source(request, input, size);
}

int run(const std::vector<std::string>& args) {
    Request request;
    bool descramble = false;
    bool plain = false;
    const std::vector<disc::ToolOption> options{
        {"--descramble", "-d", false, [&descramble](const std::string&) { descramble = true; }},
        {"--plain", nullptr, false, [&plain](const std::string&) { plain = true; }},
        {"--in-place", nullptr, false, [&request](const std::string&) { request.in_place = true; }},
    };
    const std::optional<std::vector<std::string>> files = disc::parse_tool_arguments(kUsage, args, options);
    if (!files)
        return 0;
    // The action is decided before the files are examined, so option conflicts are reported first.
    request.action = action_of(descramble, plain, request.in_place);
    take_files(*files, request);
    // In place, the output is the input itself, so no clash with the input is listed; otherwise
    // the output must not be the input.
    if (request.in_place)
        disc::check_output_destination(request.output);
    else
        disc::check_output_destination(request.output, {{request.input, "the input"}});

    // Kept in an optional so it can be closed explicitly before the output is committed.
    std::optional<disc::InputFile> input(std::in_place, request.input);
    const Source source = open_source(request, *input);
    // Bytes go to an atomic output that replaces the destination only at commit; in-place mode
    // keeps the existing file's permissions.
    disc::AtomicOutputFile file(request.output,
                                request.in_place ? disc::ReplaceMode::in_place : disc::ReplaceMode::new_file);
    // The first bytes written: a descrambled file that starts as an ELF file was an ELF file scrambled as it
    // was.
    std::array<std::uint8_t, 4> first_written{};
    std::size_t first_count = 0;
    // Keeps the first 4 bytes written across however many chunks they arrive in. For chunks of 2
    // and then 3 bytes, it copies 2, then min(2, 3) = 2, and nothing after that.
    const cd::StreamWriter write = [&](std::span<const std::uint8_t> next) {
        const std::size_t more = std::min(first_written.size() - first_count, next.size());
        std::copy_n(next.begin(), more, first_written.begin() + static_cast<std::ptrdiff_t>(first_count));
        first_count += more;
        file.write(next);
    };
    switch (request.action) {
    case Action::scramble:
        cd::scramble_stream(source.size, source.read, write);
        break;
    case Action::descramble:
        cd::descramble_stream(source.size, source.read, write);
        break;
    case Action::lay_out_only:
        cd::copy_stream(source.size, source.read, write);
        break;
    }
    input.reset(); // closed before the output takes its name: it may be the same file
    file.commit();
    // Checked after commit, so the file is still written and this is only a warning.
    if (request.action == Action::descramble && cd::is_elf_file(std::span(first_written).first(first_count)))
        warn(request.output +
             ": the descrambled file is an ELF file: it was scrambled as it was, which no console "
             "starts; make the boot file from the ELF file (scramble " +
             request.output + " 1ST_READ.BIN)");
    // This word ends the summary line: "scrambled", "descrambled" or "not scrambled" for --plain.
    const char* done = request.action == Action::scramble     ? "scrambled"
                       : request.action == Action::descramble ? "descrambled"
                                                              : "not scrambled";
    disc::write_info(std::string(kTool) + ": wrote " + request.output + " (" + source.described + ", " +
                     done + ")\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
