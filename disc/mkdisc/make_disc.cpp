#include "make_disc.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <thread>

#include "cd/boot_check.h"
#include "cd/ip_bin.h"
#include "common/error.h"
#include "common/file_io.h"
#include "generated_files.h"
#include "image_layout.h"
#include "image_output.h"
#include "image_writer.h"
#include "ipbin/field_rules.h"
#include "sort_weights.h"
#include "source_set.h"
#include "tree_scan.h"
#include "volume_descriptor.h"

namespace mkdisc {

namespace {

using disc::iso::SourceNode;

// Files made here are recorded as -r records every file: owned by 0, readable by all, read-only.
constexpr std::uint32_t kMadeFileMode = disc::iso::kModeRegular | 0444;

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string upper_case(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The outputs: never one of the inputs, never inside a folder that goes onto the disc, never each other.
void check_outputs(const DiscRequest& request) {
    std::vector<disc::ToolInput> inputs{{request.ip_bin, "the IP.BIN"}, {request.boot_path, "the boot file's source"}};
    for (const cd::AudioFile& audio : request.disc.audio)
        inputs.push_back({audio.path, "an audio track's file"});
    for (const std::string& file : request.files)
        inputs.push_back({file, "a file for the disc"});
    if (request.sort_file)
        inputs.push_back({*request.sort_file, "the sort file"});
    if (request.fields.logo_file)
        inputs.push_back({*request.fields.logo_file, "the logo picture"});
    std::vector<std::string> outputs{request.output};
    if (request.iso_output) {
        if (*request.iso_output == request.output || disc::same_file(*request.iso_output, request.output))
            throw disc::UsageError("--iso " + *request.iso_output + ": is the CDI image itself; name another file");
        outputs.push_back(*request.iso_output);
    }
    for (const std::string& output : outputs) {
        disc::check_output_destination(output, inputs);
        disc::check_output_folder(output);
        const std::string folder = disc::parent_folder(output);
        for (const std::string& data : request.data_folders)
            if (disc::same_file(folder, data) || disc::is_inside_folder(folder, data))
                throw disc::file_error(output, "is inside the data folder " + data +
                                                   ", whose contents go onto the disc; write it outside that folder");
    }
}

// The name the console loads, as the IP.BIN on the disc gives it.
std::string boot_file_name(std::span<const std::uint8_t> ip_bin, const std::string& ip_path) {
    const std::string name = trimmed(cd::header_text(ip_bin, cd::kBootFileField));
    try {
        return ipbin::boot_file_value(name);
    } catch (const disc::Error& error) {
        throw disc::file_error(ip_path, "names the boot file \"" + name + "\", which cannot go onto the disc as it is (" +
                                            error.what() + "); give its name with --boot-file NAME");
    }
}

SourceNode made_file(const std::string& name, std::shared_ptr<const disc::iso::GeneratedContent> content) {
    SourceNode node;
    node.name = name;
    node.path = name; // as the chain's command line names a file in the root (for -sort)
    node.kind = disc::iso::NodeKind::file;
    node.size = content->size();
    node.modified = content->modified();
    node.posix = {kMadeFileMode, 0, 0};
    node.content = std::move(content);
    return node;
}

// Puts a file of ours into the root; a file of that name in the data (in any case: the names on
// the disc are upper case) is an error naming both.
void add_to_root(SourceNode& root, SourceNode node, const std::string& what) {
    for (const SourceNode& child : root.children)
        if (upper_case(child.name) == upper_case(node.name))
            throw disc::file_error(child.path, "is in the data, where " + what + " goes (" + node.name +
                                                   " in the root folder); rename it or leave it out (--exclude)");
    const auto at = std::lower_bound(root.children.begin(), root.children.end(), node.name,
                                     [](const SourceNode& child, const std::string& name) { return child.name < name; });
    root.children.insert(at, std::move(node));
}

SourceNode* root_file(SourceNode& root, const std::string& name) {
    for (SourceNode& child : root.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

// As mkisofs -r -J -l lays out the homebrew line's image.
disc::iso::ImageSettings image_settings(std::uint32_t session_start) {
    disc::iso::ImageSettings settings;
    settings.session_start = session_start;
    settings.joliet = true;
    settings.rock_ridge = true;
    settings.names = disc::iso::NameLength::long_31;
    settings.relocation.enabled = true;
    return settings;
}

// Sizes the padding file so that the data track ends at the disc's last sector it may use.
disc::iso::ImageLayout padded_layout(SourceNode& root, const disc::iso::ImageSettings& settings,
                                     const DiscRequest& request, std::uint64_t most_sectors, std::uint64_t& pad_bytes) {
    SourceNode& pad = *root_file(root, kPaddingFileName);
    const auto resize = [&](std::uint64_t bytes) {
        pad.size = bytes;
        pad.content = zero_file(bytes, request.date);
    };
    resize(0);
    disc::iso::ImageLayout layout = disc::iso::lay_out_image(root, settings);
    if (layout.total_sectors > most_sectors)
        throw disc::file_error(request.output,
                               "--pad " + std::to_string(request.pad_to->minutes) + ": the disc's files take " +
                                   std::to_string(layout.total_sectors) + " sectors, more than the " +
                                   std::to_string(most_sectors) + " the data track has on " +
                                   cd::disc_name(*request.pad_to) + "; no padding fits (leave --pad out" +
                                   (request.pad_to->minutes < cd::kDiscCapacities.back().minutes
                                        ? ", or pad for a larger disc)"
                                        : ")"));
    // The file's records do not grow with its size, so one more layout lands on the sector.
    for (int attempt = 0; attempt < 3 && layout.total_sectors != most_sectors; ++attempt) {
        resize(pad.size + (most_sectors - layout.total_sectors) * disc::iso::kSectorSize);
        layout = disc::iso::lay_out_image(root, settings);
        if (layout.total_sectors > most_sectors)
            throw disc::Error("internal error: the padding file overshoots the disc");
    }
    pad_bytes = pad.size;
    return layout;
}

// The ISO's bytes go into the CDI writer and, with --iso, into the plain ISO file too.
class DiscSink final : public disc::iso::ImageSink {
  public:
    DiscSink(cd::CdiImageWriter& cdi, disc::AtomicOutputFile* iso) : cdi_(cdi), iso_(iso) {}
    void write(std::span<const std::uint8_t> bytes) override {
        cdi_.write_iso(bytes);
        if (iso_ != nullptr)
            iso_->write(bytes);
    }
    // Without a plain ISO to write as well, the image is made straight in the data track
    // encoder's buffer (the ISO file takes the builder's large writes).
    std::span<std::uint8_t> lent_space() override {
        return iso_ != nullptr ? std::span<std::uint8_t>() : cdi_.iso_space();
    }
    void commit(std::size_t count) override { cdi_.commit_iso(count); }
    // A large file's bytes are read by the thread that encodes them.
    bool defer(const std::shared_ptr<disc::DeferredBytes>& source, std::uint64_t offset,
               std::size_t count) override {
        return cdi_.defer_iso(source, offset, count);
    }

  private:
    cd::CdiImageWriter& cdi_;
    disc::AtomicOutputFile* iso_;
};

} // namespace

std::string volume_from_title(const std::string& title) {
    std::string volume;
    for (const char c : upper_case(trimmed(title))) {
        if (volume.size() == disc::iso::kVolumeIdLength)
            break;
        volume += (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : '_';
    }
    return volume.empty() ? "DISC" : volume;
}

DiscSummary make_disc(DiscRequest& request) {
    cd::ConversionOptions& options = request.disc;
    if (options.layout == cd::DiscLayout::data_data && !options.audio.empty())
        throw disc::UsageError("--audio: the data/data layout has no audio tracks");
    if (request.pad_to && request.pad_to->sectors > options.capacity.sectors)
        throw disc::UsageError("--pad " + std::to_string(request.pad_to->minutes) + " pads past the end of " +
                               cd::disc_name(options.capacity) + " (--capacity " +
                               std::to_string(options.capacity.minutes) + ")");
    for (const std::string& folder : request.data_folders)
        if (!disc::is_directory(folder))
            throw disc::file_error(folder, "is not a folder: --data takes a folder whose contents go into the root "
                                           "(--file puts one file there)");
    check_outputs(request);

    // The IP.BIN on the disc: the one given, with the fields changed in memory.
    const std::vector<std::uint8_t> given = ipbin::read_ip_bin_file(request.ip_bin);
    const std::vector<std::uint8_t> ip_bin =
        ipbin::changed_ip_bin(given, request.ip_bin, request.fields, "mkdisc", request.warn);
    const std::string boot_name = boot_file_name(ip_bin, request.ip_bin);
    const std::string volume =
        request.volume ? *request.volume : volume_from_title(cd::header_text(ip_bin, cd::kSoftwareNameField));
    const std::string volume_id = trimmed(disc::iso::primary_volume_id(volume));
    const std::uint32_t start = cd::iso_session_start(options.layout, options.audio, options.capacity);

    // The tree: the data, the files, the boot file and any padding.
    std::vector<disc::iso::Pathspec> sources;
    for (const std::string& folder : request.data_folders)
        sources.push_back({{}, {}, folder});
    for (const std::string& file : request.files)
        sources.push_back({{}, {}, file});
    disc::iso::SourceSetOptions source_options;
    source_options.excludes = request.excludes;
    source_options.output = request.output;
    source_options.links = disc::iso::LinkHandling::record;
    source_options.rationalize = true;
    // The folders are listed on one thread a processor too (at most four), unless told to use one.
    source_options.scan_threads =
        options.threads == 1 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    source_options.made_date = request.date;
    source_options.warn = request.warn;
    SourceNode root = disc::iso::gather_sources(sources, source_options);

    DiscSummary summary;
    summary.boot_file_name = boot_name;
    if (request.boot_kind == BootKind::elf) {
        auto boot = elf_boot_file(request.boot_path, !request.plain, request.date, request.warn,
                                  request.note ? request.note : [](const std::string&) {});
        summary.boot_described = described(*boot);
        add_to_root(root, made_file(boot_name, std::move(boot)), "the boot file made from " + request.boot_path);
    } else {
        SourceNode boot = disc::iso::scan_file(request.boot_path);
        boot.name = boot_name;
        boot.posix = {disc::iso::rationalized_mode(boot.posix.mode), 0, 0};
        add_to_root(root, std::move(boot), "the boot file " + request.boot_path);
    }
    if (request.pad_to)
        add_to_root(root, made_file(kPaddingFileName, zero_file(0, request.date)), "the padding file (--pad)");

    disc::iso::ImageSettings settings = image_settings(start);
    disc::iso::SortWeights sort;
    if (request.sort_file)
        sort = disc::iso::read_sort_file(*request.sort_file);
    if (!sort.empty() || request.pad_to)
        settings.data_weight = [&sort](const SourceNode& node) {
            if (node.content && node.path == kPaddingFileName)
                return std::int32_t{INT32_MAX};
            return sort.empty() ? 0 : sort.weight_of(node.path);
        };
    const cd::IsoPlace place = cd::iso_place(options, start);
    const disc::iso::ImageLayout layout =
        request.pad_to
            ? padded_layout(root, settings, request, request.pad_to->max_iso_sectors(place.other_sectors),
                            summary.pad_bytes)
            : disc::iso::lay_out_image(root, settings);
    cd::check_fits_on_disc(request.output, layout.total_sectors, options.capacity, place);
    summary.files = layout.file_count;
    summary.directories = layout.directory_count;

    disc::iso::VolumeInfo info;
    info.name = volume;
    info.date = request.date;
    info.system_area = ip_bin;
    const cd::CdiDisc planned = cd::plan_cdi_disc(options, layout.total_sectors, base_name(request.output), volume_id);

    std::optional<disc::AtomicOutputFile> iso_file;
    if (request.iso_output)
        iso_file.emplace(*request.iso_output);
    disc::AtomicOutputFile cdi_file(request.output);
    cd::CdiImageWriter writer(cdi_file, planned, options);
    writer.write_leading_tracks();
    DiscSink sink(writer, iso_file ? &*iso_file : nullptr);
    // The small files of the data are read on a thread of their own, unless told to use one thread.
    disc::iso::write_image(layout, info, sink, {}, {.read_small_files_ahead = options.threads != 1});
    writer.finish(request.output);

    // Judged as a console reads the disc: from the image just written.
    const cd::CdiTrack& boot_track = planned.sessions.back().tracks.front();
    summary.result = cd::describe_disc(planned, options, cdi_file.position());
    summary.result.boot = cd::check_boot_session(cd::written_image_reader(cdi_file, planned), boot_track.start_lba);
    if (iso_file)
        iso_file->commit();
    cdi_file.commit();
    return summary;
}

} // namespace mkdisc
