// mkisofs: makes an ISO 9660 image (Joliet, Rock Ridge, -l names) of folders and files, laid out
// for a later session of a multi-session disc. The whole command line and the output target are
// checked first; only then is an older file at -o removed, before the work starts, so that on a
// failure or interrupt of the build itself no image is left there.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "build_image.h"
#include "cd/boot_check.h"
#include "cd/boot_warnings.h"
#include "cd/ip_bin.h"
#include "command_line.h"
#include "common/console.h"
#include "common/error.h"
#include "common/file_io.h"
#include "common/tool_main.h"
#include "iso_constants.h"
#include "name_charset.h"
#include "standard_output.h"
#include "version.h"

namespace {

constexpr const char* kToolName = "mkisofs";
constexpr disc::ToolUsage kUsage{kToolName, disc::iso::kSynopsis, ""};
// Smaller images finish before a percentage would be worth reading.
constexpr std::uint64_t kQuietBelowBytes = std::uint64_t{16} << 20;
// Sectors on an 80-minute CD-R; an image ending beyond cannot be burned on one.
constexpr std::uint64_t kCdrSectors = 360000;
constexpr std::uint64_t kSystemAreaBytes = std::uint64_t{disc::iso::kSystemAreaSectors} * disc::iso::kSectorSize;

std::int64_t volume_date() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr)
        return disc::iso::parse_source_date_epoch(epoch);
    return static_cast<std::int64_t>(std::time(nullptr));
}

void say(const std::string& text) { disc::write_stderr(std::string(kToolName) + ": " + text + "\n"); }
void note(const std::string& text) { disc::write_info(std::string(kToolName) + ": " + text + "\n"); }

// -G: the first 16 sectors of the image, zero-padded (an IP.BIN fills them exactly).
std::vector<std::uint8_t> read_system_area(const std::string& path) {
    disc::InputFile file(path);
    const std::uint64_t size = file.size();
    if (size > kSystemAreaBytes)
        throw disc::file_error(path, "has " + disc::byte_count(size) + "; the system area (-G) holds " +
                                         std::to_string(kSystemAreaBytes) + " at most");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.read_exact(bytes);
    return bytes;
}

// The primary tree's names: -iso-level 4 gives ISO 9660:1999 names, levels 2 and 3 and -l give
// 31 characters, level 1 (the default) 8.3.
disc::iso::NameLength primary_names(const disc::iso::CommandLine& line) {
    using disc::iso::NameLength;
    if (line.iso_level == 4)
        return line.rock_ridge ? NameLength::iso1999_rock_ridge : NameLength::iso1999;
    return line.long_names || line.iso_level >= 2 ? NameLength::long_31 : NameLength::short_8_3;
}

disc::iso::LinkHandling link_handling(const disc::iso::CommandLine& line) {
    if (line.follow_links)
        return disc::iso::LinkHandling::follow;
    return line.rock_ridge ? disc::iso::LinkHandling::record : disc::iso::LinkHandling::leave_out;
}

// Reads everything the command line names besides the sources, and checks it all.
disc::iso::BuildRequest make_request(const disc::iso::CommandLine& line) {
    disc::iso::BuildRequest request;
    for (const std::string& pathspec : line.pathspecs)
        request.sources.push_back(disc::iso::parse_pathspec(pathspec, line.graft_points));
    request.source_options.excludes = line.excludes;
    for (const std::string& list : line.exclude_lists) {
        for (std::string& pattern : disc::iso::read_pattern_list(list))
            request.source_options.excludes.push_back(std::move(pattern));
        request.input_files.push_back(list);
    }
    request.source_options.rationalize = line.rationalize;
    request.source_options.overrides = line.overrides;
    request.source_options.links = link_handling(line);
    request.source_options.charset = line.charset;
    request.output = line.output;
    request.size_only = line.print_size;
    request.volume.name = line.volume_name;
    request.volume.date = volume_date();
    request.source_options.made_date = request.volume.date;
    request.volume.system_id = line.texts.system_id;
    request.volume.volume_set_id = line.texts.volume_set_id;
    request.volume.publisher_id = line.texts.publisher_id;
    request.volume.preparer_id = line.texts.preparer_id;
    if (line.texts.application_given)
        request.volume.application_id = line.texts.application_id;
    if (!line.system_area.empty()) {
        request.volume.system_area = read_system_area(line.system_area);
        request.input_files.push_back(line.system_area);
    }
    if (!line.sort_file.empty()) {
        request.sort = disc::iso::read_sort_file(line.sort_file);
        request.input_files.push_back(line.sort_file);
    }
    request.settings.session_start = line.session.start;
    request.settings.joliet = line.joliet;
    request.settings.rock_ridge = line.rock_ridge;
    request.settings.names = primary_names(line);
    if (line.joliet_long)
        request.settings.joliet_name_characters = disc::iso::kJolietLongMaxNameCharacters;
    request.settings.relocation.enabled = !line.no_relocation && line.iso_level != 4;
    if (line.hide_rr_moved)
        request.settings.relocation.folder_name = disc::iso::kHiddenRelocationFolderName;
    request.warn = [](const std::string& message) { say("warning: " + message); };
    disc::iso::check_request(request);
    return request;
}

using disc::count_of;

// The same line whether the image is written or only measured.
void warn_if_past_cdr(const disc::iso::BuildSummary& summary) {
    const std::uint64_t end = std::uint64_t{summary.session_start} + summary.sectors;
    if (end > kCdrSectors)
        say("warning: the image ends at sector " + std::to_string(end) +
            ", past the 360000 sectors of an 80-minute CD-R");
}

void report(const disc::iso::CommandLine& line, const disc::iso::BuildSummary& summary) {
    std::size_t shortened = 0;
    std::size_t numbered = 0;
    for (const disc::iso::RenamedEntry& entry : summary.renamed) {
        ++(entry.numbered ? numbered : shortened);
        if (line.verbose > 0)
            note(entry.path + ": recorded as " + entry.name +
                 (entry.view == disc::iso::TreeView::joliet ? " in the Joliet tree" : "") +
                 (entry.numbered ? " (numbered: another name in its folder maps to the same)" : " (shortened)"));
    }
    if (line.verbose > 0)
        for (const disc::iso::MovedFolder& folder : summary.moved)
            note(folder.path + ": moved to " + folder.moved_to + " in the ISO 9660 tree (deeper than 8 levels)");
    const std::string destination =
        line.output == disc::iso::kStandardOutputName ? disc::iso::kStandardOutputShown : line.output;
    std::string text = destination + ": " + std::to_string(summary.sectors) + " sectors (" +
                       disc::byte_count(summary.bytes) + "), " + count_of(summary.files, "file", "files") + ", " +
                       count_of(summary.directories, "folder", "folders");
    if (summary.links > 0)
        text += ", " + count_of(summary.links, "symbolic link", "symbolic links");
    text += ", session at sector " + std::to_string(summary.session_start);
    if (summary.names_sharing > 0)
        text += ", " + count_of(summary.names_sharing, "name shares", "names share") + " the data of another (" +
                (line.follow_links ? "hard links, links followed" : "hard links") + ")";
    if (shortened > 0)
        text += ", " + count_of(shortened, "name shortened", "names shortened");
    if (numbered > 0)
        text += ", " + count_of(numbered, "name numbered", "names numbered");
    if (!summary.moved.empty())
        text += ", " + count_of(summary.moved.size(), "folder moved to rr_moved", "folders moved to rr_moved");
    note(text);
    warn_if_past_cdr(summary);
}

// -G with an IP.BIN: the image is read back as a console reads it, and what keeps it from
// starting is said as bexil says it. Returns whether the disc will not boot.
bool check_boot(const disc::iso::CommandLine& line, const std::vector<std::uint8_t>& system_area) {
    if (!cd::starts_with_hardware_id(system_area) || line.output == "-")
        return false; // a system area for something else, or an image that cannot be read back
    disc::InputFile file(line.output);
    const cd::IsoSource iso{line.output, file.size(), [&file](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                                file.read_at(offset, buffer);
                            }};
    const cd::BootWarnings warnings =
        cd::boot_warnings(cd::check_iso_boot(iso, line.session.start), line.output, line.system_area);
    for (const std::string& warning : warnings.lines)
        say("warning: " + warning);
    return warnings.will_not_boot;
}

int make_image(const disc::iso::CommandLine& line, disc::iso::BuildRequest& request) {
    std::unique_ptr<disc::Progress> progress;
    request.progress = [&](std::uint64_t bytes, std::uint64_t total) {
        if (!progress)
            progress = std::make_unique<disc::Progress>(kToolName, "of the file data written", total, kQuietBelowBytes);
        progress->advance(bytes);
    };
    disc::iso::BuildSummary summary;
    try {
        summary = disc::iso::build_image(request);
    } catch (...) {
        if (progress)
            progress->finish(); // the error message starts on a line of its own
        throw;
    }
    if (progress)
        progress->finish();
    if (line.print_size) {
        disc::write_stdout(std::to_string(summary.sectors) + "\n");
        warn_if_past_cdr(summary);
        return 0;
    }
    report(line, summary);
    const bool will_not_boot = !line.system_area.empty() && check_boot(line, request.volume.system_area);
    return line.strict && will_not_boot ? disc::kWillNotBootExitCode : 0;
}

} // namespace

int main(int argc, char** argv) {
    return disc::run_tool(kUsage, argc, argv, [&](const std::vector<std::string>& arguments) {
        const disc::iso::CommandLine line = disc::iso::parse_command_line(arguments);
        if (line.help) {
            disc::write_stdout(disc::usage_line(kUsage) + "\n" + disc::iso::usage_text());
            return 0;
        }
        if (line.version) {
            // Whose mkisofs this is: a build file may find another one of that name first.
            disc::write_stdout(std::string(kToolName) + " " TARNWICK_VERSION_STRING " (" TARNWICK_PRODUCT_NAME ")\n");
            return 0;
        }
        disc::set_quiet(line.quiet);
        // Nothing is touched until the whole command line and the output target are known good.
        disc::iso::BuildRequest request = make_request(line);
        // The next tools of the build script run whatever happens here, even when this run is
        // interrupted: an older image must be gone before the long work starts.
        if (!line.print_size && line.output != disc::iso::kStandardOutputName)
            disc::remove_file_if_present(line.output);
        return make_image(line, request);
    });
}
