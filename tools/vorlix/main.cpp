// vorlix ISO DEST: writes an ISO image as a self-booting two-session CDI disc image and says
// whether it will boot; vorlix --check IMAGE reads any CDI image as a console does.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/cd_layout.h"
#include "cd/cdi_converter.h"
#include "check_command.h"
#include "common/console.h"
#include "common/error.h"
#include "common/tool_main.h"
#include "verdict.h"

namespace {

constexpr const char* kTool = "vorlix";
constexpr const char* kSynopsis = "vorlix [options] ISO DEST, or vorlix --check [-q] IMAGE";
constexpr const char* kHelp =
    "Writes an ISO 9660 image as a self-booting CDI disc image: a silent audio track in\n"
    "session 1 and the ISO as a mode 2 data track at sector 11702 in session 2.\n"
    "\n"
    "  ISO   built with mkisofs -C 0,11702 and holding an IP.BIN (see bexil)\n"
    "  DEST  the image to write; it appears only when complete\n"
    "\n"
    "  --check IMAGE       read a CDI image as a console does, verify the error codes of\n"
    "                      every data sector and say whether it boots (exit code 0 only\n"
    "                      if it does, 1 if not); with -q only the last line\n"
    "  --capacity MINUTES  the CD-R to fit: 74, 80, 90 or 99 minutes (default 80)\n"
    "  --threads N         encode (or check) on N threads, 1 to 64; 1 starts no thread at all\n"
    "                      (default: one more than the processors)\n"
    "  --strict            exit with code 3 when the image was written but will not boot\n"
    "  -q, --quiet         print only errors and warnings\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Exit code 0 when written (the last line says whether it will boot), 1 on an error,\n"
    "2 on a wrong command line, 3 with --strict when written but it will not boot.\n";
constexpr disc::ToolUsage kUsage{kTool, kSynopsis, kHelp};
// Images below this many sectors (32 MB) convert too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;
constexpr unsigned kMostThreads = 64;

std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

cd::DiscCapacity parse_capacity(const std::string& value) {
    std::string choices;
    for (const cd::DiscCapacity& capacity : cd::kDiscCapacities) {
        if (std::to_string(capacity.minutes) == value)
            return capacity;
        const bool last = &capacity == &cd::kDiscCapacities.back();
        choices += (choices.empty() ? "" : last ? " or " : ", ") + std::to_string(capacity.minutes);
    }
    throw disc::UsageError("--capacity " + value + ": expected " + choices + " (minutes)");
}

int run(const std::vector<std::string>& args) {
    cd::ConversionOptions options;
    bool check = false;
    bool strict = false;
    const std::vector<disc::ToolOption> own_options{
        {"--check", nullptr, false, [&](const std::string&) { check = true; }},
        // With --check the exit code already says whether the image boots.
        {"--strict", nullptr, false, [&](const std::string&) { strict = true; }},
        {"--capacity", nullptr, true, [&](const std::string& value) { options.capacity = parse_capacity(value); }},
        {"--threads", nullptr, true,
         [&](const std::string& value) {
             options.threads = disc::parse_number_option("--threads", value, 1, kMostThreads);
         }},
    };
    const std::optional<std::vector<std::string>> files = disc::parse_tool_arguments(kUsage, args, own_options);
    if (!files)
        return 0;
    if (check) {
        disc::require_file_count(*files, 1);
        return vorlix::run_check({(*files)[0], disc::is_quiet(), options.threads});
    }
    disc::require_file_count(*files, 2);
    const std::string& iso = (*files)[0];
    const std::string& dest = (*files)[1];

    std::uint64_t total = 0;
    std::unique_ptr<disc::Progress> shown;
    options.progress = [&](std::uint64_t done, std::uint64_t all) {
        if (!shown)
            shown = std::make_unique<disc::Progress>(kTool, "converting", all, kProgressFromSectors);
        shown->advance(done - total);
        total = done;
    };
    const cd::ConversionResult result = cd::convert_iso_to_cdi(iso, dest, options);
    if (shown)
        shown->finish();
    const vorlix::VerdictLines verdict = vorlix::verdict_lines(dest, result.boot);
    for (const std::string& warning : verdict.warnings_first)
        disc::write_stderr(std::string(kTool) + ": warning: " + warning + "\n");
    disc::write_info(std::string(kTool) + ": wrote " + dest + " (" + megabytes(result.image_bytes) +
                     "): session 1 audio, session 2 data track of " + std::to_string(result.iso_sectors) +
                     " sectors at " + std::to_string(cd::kBootSessionLba) + ", volume \"" + result.volume_id +
                     "\"" + verdict.summary_ending + "\n");
    if (!verdict.last_warning.empty())
        disc::write_stderr(std::string(kTool) + ": warning: " + verdict.last_warning + "\n");
    return strict && verdict.will_not_boot() ? disc::kWillNotBootExitCode : 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, run);
}
