// mkdisc -o IMAGE --ip IP.BIN --elf PROGRAM [--data FOLDER]... [--audio FILE]...: a self-booting
// CDI image in one command and one pass, the same image the chain of scramble, ipbin set,
// mkisofs and vorlix makes from the same inputs.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/boot_check.h"
#include "cd/layout_options.h"
#include "cd/verdict_lines.h"
#include "common/console.h"
#include "common/error.h"
#include "common/tool_main.h"
#include "command_line.h"
#include "make_disc.h"
#include "version.h"

namespace {

constexpr const char* kTool = "mkdisc";
constexpr const char* kSynopsis = "mkdisc [options] -o IMAGE --ip IP.BIN (--elf PROGRAM | --boot FILE)";
constexpr const char* kHelp =
    "Makes a self-booting two-session CDI disc image in one pass: the files of the disc, the\n"
    "boot file made from your program, the IP.BIN with the fields you give, and any music.\n"
    "No temporary file is made; the image appears only when complete.\n"
    "\n"
    "  -o, --output IMAGE   the CDI image to write\n"
    "  --ip FILE            your IP.BIN (required; none is shipped): read, never changed;\n"
    "                       the fields below change the copy on the disc only\n"
    "  --elf FILE           your program as the compiler wrote it: laid out and scrambled as\n"
    "                       scramble does, then put into the root under the IP.BIN's boot name\n"
    "  --boot FILE          a boot file that is ready, taken as it is (instead of --elf)\n"
    "  --plain              with --elf: do not scramble (for an emulator; a CD-R will not start it)\n"
    "  --boot-file NAME     the boot file's name, in the IP.BIN and in the root folder\n"
    "  --data FOLDER        its contents go into the root folder; repeat to merge folders\n"
    "  --file FILE          one file into the root folder; repeatable\n"
    "  --sort FILE          the order of the files' data, as mkisofs -sort takes it\n"
    "  --exclude GLOB       leave out files and folders that match (mkisofs -m); repeatable\n"
    "  --volume NAME        the volume name (default: the title, in upper case, as a volume name)\n"
    "  --audio FILE         an audio track: WAV, AIFF, FLAC or Ogg Vorbis (converted to CD audio\n"
    "                       unless it is 16-bit stereo at 44100 Hz), or raw CD audio named .raw\n"
    "                       or .pcm; repeat for tracks 1, 2, ... (at most 98)\n"
    "  --layout LAYOUT      audio-data (the default) or data-data\n"
    "  --capacity MINUTES   the CD-R to fit: 74, 80, 90 or 99 minutes (default 80, or --pad's)\n"
    "  --pad MINUTES        74 or 80: a zero-filled first file makes the image end at that\n"
    "                       disc's last sector, so the game's files lie at the outer edge\n"
    "  --iso FILE           also write the plain ISO image, from the same pass\n"
    "  --threads N          encode on N threads, 1 to 64 (default: one a processor);\n"
    "                       with 1, no thread is started, not even to read small files ahead\n"
    "  --strict             exit with code 3 when the image was written but will not boot\n"
    "\n"
    "The IP.BIN fields, as ipbin set takes them: --title, --company, --product, --version V1.000,\n"
    "--date, --areas, --vga, --windows-ce, --peripherals, --disc, --media, --logo PICTURE,\n"
    "--no-logo.\n"
    "\n"
    "  -q, --quiet          print only errors and warnings\n"
    "  -h, --help           show this text\n"
    "  --version            alone: show the version (with a value it is the IP.BIN's version)\n"
    "\n"
    "Exit code 0 when written (the last line says whether it will boot), 1 on an error,\n"
    "2 on a wrong command line, 3 with --strict when written but it will not boot.\n";
// The tool name, synopsis and help text together, handed to both parse_tool_arguments and
// run_tool.
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};
// Images below this many sectors (32 MB) are written too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;
// Upper bound for --threads, enforced by parse_number_option together with the lower bound of 1.
constexpr unsigned kMostThreads = 64;

// With SOURCE_DATE_EPOCH set, its parsed value is used, so two runs on the same inputs record the
// same date; without it the date is the current time in seconds.
std::int64_t disc_date() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr)
        return disc::iso::parse_source_date_epoch(epoch);
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Used for this file's own warnings and also handed to make_disc through request.warn, so every
// warning carries the same "mkdisc: warning:" prefix.
void warn(const std::string& text) { disc::write_stderr(std::string(kTool) + ": warning: " + text + "\n"); }

// --pad accepts only 74 and 80; other values parse_capacity might take (90, 99) are refused here
// as a usage error.
cd::DiscCapacity parse_pad(const std::string& value) {
    if (value != "74" && value != "80")
        throw disc::UsageError("--pad " + value + ": expected 74 or 80 (minutes)");
    return cd::parse_capacity(value);
}

// Holds what the options collect before check_command_line turns it into the request; the values
// kept here rather than in the request are the ones that must be cross-checked or chosen between
// first.
struct CommandLine {
    mkdisc::DiscRequest request;
    // Exactly one of elf and boot must end up set; check_command_line enforces this.
    std::optional<std::string> elf;
    std::optional<std::string> boot;
    // Left empty when --capacity is not given, so check_command_line can fall back to --pad's disc
    // or the default.
    std::optional<cd::DiscCapacity> capacity;
    std::vector<std::string> audio;
    bool layout_given = false;
    bool strict = false;
};

// The option callbacks capture references into `line`, so `line` must outlive the parsing that
// calls them. The IP.BIN field options come first and write into r.fields.
std::vector<disc::ToolOption> options_of(CommandLine& line) {
    mkdisc::DiscRequest& r = line.request;
    // Builds an option that takes one non-empty value and rejects a second occurrence; used for
    // single paths.
    const auto once = [](const char* name, std::optional<std::string>& into) {
        return disc::ToolOption{name, nullptr, true, [name, &into](const std::string& v) {
                                    if (into)
                                        throw disc::UsageError(std::string(name) + " given twice");
                                    if (v.empty())
                                        throw disc::UsageError(std::string(name) + " needs a file name");
                                    into = v;
                                }};
    };
    // Builds a repeatable option whose values are appended in command-line order; for --audio that
    // order gives the track numbers.
    const auto each = [](const char* name, std::vector<std::string>& into) {
        return disc::ToolOption{name, nullptr, true, [name, &into](const std::string& v) {
                                    if (v.empty())
                                        throw disc::UsageError(std::string(name) + " needs a value");
                                    into.push_back(v);
                                }};
    };
    std::vector<disc::ToolOption> options = ipbin::field_options(r.fields);
    std::optional<std::string> output;
    // The request keeps -o and --ip as plain strings, with empty meaning "not given", so an empty
    // value is refused to keep that meaning.
    options.push_back({"--output", "-o", true, [&r](const std::string& v) {
                           if (!r.output.empty())
                               throw disc::UsageError("-o given twice");
                           if (v.empty())
                               throw disc::UsageError("-o needs a file name");
                           r.output = v;
                       }});
    options.push_back({"--ip", nullptr, true, [&r](const std::string& v) {
                           if (!r.ip_bin.empty())
                               throw disc::UsageError("--ip given twice");
                           if (v.empty())
                               throw disc::UsageError("--ip needs a file name");
                           r.ip_bin = v;
                       }});
    options.push_back(once("--elf", line.elf));
    options.push_back(once("--boot", line.boot));
    options.push_back(once("--sort", r.sort_file));
    options.push_back(once("--iso", r.iso_output));
    // --volume may be repeated; the last value wins.
    options.push_back({"--volume", nullptr, true, [&r](const std::string& v) { r.volume = v; }});
    options.push_back({"--plain", nullptr, false, [&r](const std::string&) { r.plain = true; }});
    options.push_back(each("--data", r.data_folders));
    options.push_back(each("--file", r.files));
    options.push_back(each("--exclude", r.excludes));
    options.push_back(each("--audio", line.audio));
    options.push_back({"--layout", nullptr, true, [&line](const std::string& v) {
                           // The layout goes straight into the request; whether it fits with
                           // --audio is checked later, once all options are read.
                           line.request.disc.layout = cd::parse_layout(v);
                           line.layout_given = true;
                       }});
    options.push_back(
        {"--capacity", nullptr, true, [&line](const std::string& v) { line.capacity = cd::parse_capacity(v); }});
    // A later --pad replaces an earlier one.
    options.push_back({"--pad", nullptr, true, [&r](const std::string& v) { r.pad_to = parse_pad(v); }});
    options.push_back({"--threads", nullptr, true, [&r](const std::string& v) {
                           r.disc.threads = disc::parse_number_option("--threads", v, 1, kMostThreads);
                       }});
    options.push_back({"--strict", nullptr, false, [&line](const std::string&) { line.strict = true; }});
    return options;
}

// What must be on every command line, and what does not go together.
void check_command_line(CommandLine& line) {
    mkdisc::DiscRequest& r = line.request;
    // Required options are checked before the exclusions, so a bare command line gets the message
    // about what is missing.
    if (r.ip_bin.empty())
        throw disc::UsageError("--ip IP.BIN is needed: the disc starts with your IP.BIN, and none is shipped "
                               "(your development kit or game project makes one; docs/ip-bin.md says more)");
    if (r.output.empty())
        throw disc::UsageError("-o IMAGE is needed: the CDI image to write");
    if (line.elf && line.boot)
        throw disc::UsageError("--elf and --boot exclude each other: give the program (--elf) or a boot file that "
                               "is ready (--boot)");
    if (!line.elf && !line.boot)
        throw disc::UsageError("--elf PROGRAM or --boot FILE is needed: the program the disc starts");
    if (r.plain && line.boot)
        throw disc::UsageError("--plain goes with --elf: a boot file given with --boot is taken as it is");
    // Checked only after all options are parsed, so --audio given before --layout data-data is
    // still caught.
    if (r.disc.layout == cd::DiscLayout::data_data && !line.audio.empty())
        throw disc::UsageError("--audio: the data/data layout has no audio tracks");
    if (line.audio.size() > cd::kMostAudioTracks)
        throw disc::UsageError("--audio given " + std::to_string(line.audio.size()) + " times: at most " +
                               std::to_string(cd::kMostAudioTracks) + " audio tracks (99 tracks on a disc)");
    ipbin::check_field_options(r.fields);
    // By now exactly one of elf and boot is set, so both lines always read a value.
    r.boot_kind = line.elf ? mkdisc::BootKind::elf : mkdisc::BootKind::ready;
    r.boot_path = line.elf ? *line.elf : *line.boot;
    // Precedence is --capacity, then --pad's disc, then the default. For example, --pad 74 alone
    // gives a 74-minute capacity, while --capacity 80 --pad 74 keeps 80.
    r.disc.capacity = line.capacity ? *line.capacity : r.pad_to ? *r.pad_to : cd::kDefaultDiscCapacity;
}

// Prints the summary in a fixed order: boot file, padding, ISO, the verdict's leading warnings,
// the --plain warning, the "wrote" line, and finally the verdict's last warning.
void report(const mkdisc::DiscRequest& request, const mkdisc::DiscSummary& summary, const cd::VerdictLines& verdict) {
    // An empty description means the boot file was taken as given (--boot), so its path is shown
    // instead.
    const std::string boot = summary.boot_described.empty() ? request.boot_path + " as it is"
                                                            : summary.boot_described;
    disc::write_info(std::string(kTool) + ": boot file " + summary.boot_file_name + ": " + boot + "; " +
                     disc::count_of(summary.files, "file", "files") + ", " +
                     disc::count_of(summary.directories, "folder", "folders") + " on the disc\n");
    if (request.pad_to)
        disc::write_info(std::string(kTool) + ": padding: " + mkdisc::kPaddingFileName + " of " +
                         disc::megabytes(summary.pad_bytes) + " first in the data track, so that the image ends at "
                         "the last sector of " + cd::disc_name(*request.pad_to) + "\n");
    if (request.iso_output)
        disc::write_info(std::string(kTool) + ": wrote " + *request.iso_output + " (" +
                         std::to_string(summary.result.iso_sectors) + " sectors, for a session at sector " +
                         std::to_string(summary.result.iso_start) + ")\n");
    // With --plain we know what the verdict may not tell from the bytes, and the remedy is ours.
    const std::string plain_warning = request.output + ": " + cd::plain_boot_file_warning(summary.boot_file_name);
    // With --plain, the verdict's generic warning is skipped only when it matches exactly the text
    // cd::plain_boot_file_warning builds, because the more specific warning below replaces it.
    for (const std::string& warning : verdict.warnings_first)
        if (!request.plain || warning != plain_warning)
            warn(warning);
    if (request.plain)
        warn(request.output + ": the boot file " + summary.boot_file_name +
             " is not scrambled (--plain): a console reading a CD-R will not start it (emulators will); leave out "
             "--plain for a disc to burn");
    disc::write_info(std::string(kTool) + ": wrote " + request.output + " (" +
                     disc::megabytes(summary.result.image_bytes) + "): " + cd::layout_summary(summary.result) +
                     ", volume \"" + summary.result.volume_id + "\"" + verdict.summary_ending + "\n");
    // Printed after the "wrote" line so it is the last thing the user sees.
    if (!verdict.last_warning.empty())
        warn(verdict.last_warning);
}

int run(const std::vector<std::string>& args) {
    // --version is also the IP.BIN's version field; alone, it asks for this tool's.
    if (args.size() == 1 && args[0] == "--version") {
        disc::write_stdout(std::string(kTool) + " " TARNWICK_VERSION_STRING "\n");
        return 0;
    }
    CommandLine line;
    const std::optional<std::vector<std::string>> files = disc::parse_tool_arguments(kUsage, args, options_of(line));
    // With no file list, the run ends with code 0 and no disc is made.
    if (!files)
        return 0;
    // Any positional argument is refused, since every input comes through an option.
    if (!files->empty())
        throw disc::UsageError(files->front() + ": mkdisc takes no file names but in its options (-o IMAGE, --data "
                                                "FOLDER, --file FILE ...)");
    // The whole command line is checked before any date, audio file or disc work is touched.
    check_command_line(line);
    mkdisc::DiscRequest& request = line.request;
    request.date = disc_date();
    request.warn = warn;
    request.note = [](const std::string& text) { disc::write_info(std::string(kTool) + ": " + text + "\n"); };
    // Audio files are inspected only after the command line has passed its checks.
    request.disc.audio = cd::inspect_audio(kTool, line.audio);

    std::uint64_t total = 0;
    std::unique_ptr<disc::Progress> shown;
    // The callback receives a running total, but Progress::advance takes an increment, so the
    // difference from the last total is passed. For example, calls with 100 then 250 advance by
    // 100 and then 150. The Progress object is created on the first call, using `all` and
    // kProgressFromSectors.
    request.disc.progress = [&](std::uint64_t done, std::uint64_t all) {
        if (!shown)
            shown = std::make_unique<disc::Progress>(kTool, "writing", all, kProgressFromSectors);
        shown->advance(done - total);
        total = done;
    };
    mkdisc::DiscSummary summary;
    try {
        summary = mkdisc::make_disc(request);
    } catch (...) {
        if (shown)
            shown->finish(); // the error message starts on a line of its own
        throw;
    }
    if (shown)
        shown->finish();
    const cd::VerdictLines verdict = cd::verdict_lines(request.output, summary.result.boot);
    report(request, summary, verdict);
    // Exit code kWillNotBootExitCode is returned only with --strict and a verdict of will not
    // boot; otherwise a written image exits with 0.
    return line.strict && verdict.will_not_boot() ? disc::kWillNotBootExitCode : 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
