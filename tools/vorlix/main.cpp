// vorlix ISO DEST: writes an ISO image as a self-booting two-session CDI disc image.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cd/cd_layout.h"
#include "check_command.h"
#include "verdict.h"
#include "cd/cdi_converter.h"
#include "common/console.h"
#include "common/tool_main.h"

namespace {

constexpr const char* kTool = "vorlix";
constexpr const char* kUsage = "usage: vorlix ISO DEST\n       vorlix --check IMAGE [--quiet]\n";
constexpr const char* kHelp =
    "Writes an ISO 9660 image as a self-booting CDI disc image: a silent audio track in\n"
    "session 1 and the ISO as a mode 2 data track at sector 11702 in session 2.\n"
    "\n"
    "  ISO   built with mkisofs -C 0,11702 and holding an IP.BIN (see bexil)\n"
    "  DEST  the image to write; it appears only when complete\n"
    "\n"
    "  --check IMAGE  read a CDI image as a console does, verify the error codes of every\n"
    "                 data sector and say whether it boots (exit code 0 only if it does)\n"
    "  -q, --quiet    with --check: print only the last line\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n";
// Images below this many sectors (32 MB) convert too fast to need a progress line.
constexpr std::uint64_t kProgressFromSectors = 16384;

std::string megabytes(std::uint64_t bytes) {
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// vorlix --check IMAGE [--quiet] [--threads N]
int run_check_arguments(const std::vector<std::string>& args) {
    vorlix::CheckCommand command;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help" || arg == "--version")
            return *disc::handle_standard_arguments({kTool, kUsage, kHelp}, {arg}, 0);
        if (arg == "--check")
            continue;
        if (arg == "-q" || arg == "--quiet") {
            command.quiet = true;
        } else if (arg == "--threads" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(value) == 0) {
                disc::write_stderr(std::string(kTool) + ": --threads " + value + ": expected a number from 1 to 99\n" +
                                   kUsage);
                return disc::kUsageExitCode;
            }
            command.threads = static_cast<unsigned>(std::stoul(value));
        } else if (arg.size() > 1 && arg[0] == '-') {
            disc::write_stderr(std::string(kTool) + ": unknown option " + arg + "\n" + kUsage);
            return disc::kUsageExitCode;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        disc::write_stderr(kUsage);
        return disc::kUsageExitCode;
    }
    command.image = files[0];
    return vorlix::run_check(command);
}

int run(const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--check") != args.end())
        return run_check_arguments(args);
    if (const std::optional<int> stop = disc::handle_standard_arguments({kTool, kUsage, kHelp}, args, 2))
        return *stop;

    std::uint64_t total = 0;
    cd::ConversionOptions options;
    std::unique_ptr<disc::Progress> shown;
    options.progress = [&](std::uint64_t done, std::uint64_t all) {
        if (!shown)
            shown = std::make_unique<disc::Progress>(kTool, "converting", all, kProgressFromSectors);
        shown->advance(done - total);
        total = done;
    };
    const cd::ConversionResult result = cd::convert_iso_to_cdi(args[0], args[1], options);
    if (shown)
        shown->finish();
    const vorlix::VerdictLines verdict = vorlix::verdict_lines(args[1], result.boot);
    for (const std::string& warning : verdict.warnings_first)
        disc::write_stderr(std::string(kTool) + ": warning: " + warning + "\n");
    disc::write_stdout(std::string(kTool) + ": wrote " + args[1] + " (" + megabytes(result.image_bytes) +
                       "): session 1 audio, session 2 data track of " + std::to_string(result.iso_sectors) +
                       " sectors at " + std::to_string(cd::kBootSessionLba) + ", volume \"" +
                       result.volume_id + "\"" + verdict.summary_ending + "\n");
    if (!verdict.last_warning.empty())
        disc::write_stderr(std::string(kTool) + ": warning: " + verdict.last_warning + "\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kTool, argc, argv, run);
}
