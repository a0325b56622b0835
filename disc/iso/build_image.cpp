#include "build_image.h"

#include <filesystem>
#include <system_error>

#include "common/error.h"
#include "common/file_io.h"
#include "iso_constants.h"
#include "image_writer.h"
#include "tree_scan.h"
#include "volume_descriptor.h"

namespace disc::iso {

namespace {

std::filesystem::path native_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

// Whether the existing file `file` lies somewhere below the folder `folder` (links followed).
bool lies_inside(const std::string& file, const std::string& folder) {
    std::error_code error;
    std::filesystem::path here = std::filesystem::weakly_canonical(native_path(file), error);
    if (error)
        return false;
    const std::filesystem::path target = native_path(folder);
    while (here.has_relative_path()) {
        here = here.parent_path();
        if (same_file(here, target))
            return true;
    }
    return false;
}

// The output target, once the rest of the command line is known to be right.
// TODO(safety): the shared output-target check of file_io (devices, FIFOs, one file under two
// names) takes the place of the folder test and the same-file test here once it is in.
void check_output(const BuildRequest& request) {
    const std::string& output = request.output;
    if (is_directory(output))
        throw file_error(output, "is a folder, not a file");
    const std::string output_folder = parent_folder(output);
    if (!is_directory(output_folder))
        throw file_error(output, "the folder " + output_folder + " does not exist");
    if (!is_regular_file(output))
        return;
    for (const Pathspec& source : request.sources) {
        if (is_directory(source.disk_path)) {
            if (lies_inside(output, source.disk_path))
                throw file_error(output, "is a file inside the source folder " + source.disk_path +
                                             "; it is not replaced (name an output outside the source, "
                                             "or delete the file first)");
        } else if (same_file(native_path(output), native_path(source.disk_path))) {
            throw file_error(output, "is also a source file; it is not replaced");
        }
    }
    for (const std::string& input : request.input_files)
        if (same_file(native_path(output), native_path(input)))
            throw file_error(output, "is also read as " + input + "; it is not replaced");
}

bool looks_like_disc_image(const std::string& name) {
    const auto ends_with = [&](std::string_view suffix) {
        if (name.size() < suffix.size())
            return false;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = name[name.size() - suffix.size() + i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i])
                return false;
        }
        return true;
    };
    return ends_with(".iso") || ends_with(".cdi");
}

// Images of earlier runs kept in the source go into the new one: say so, once per file.
void warn_about_images(const SourceNode& node, const BuildRequest& request) {
    for (const SourceNode& child : node.children) {
        if (child.kind == NodeKind::file && looks_like_disc_image(child.name) && request.warn)
            request.warn(child.path + ": a disc image inside the source (from an earlier run?) goes into this image too");
        if (child.kind == NodeKind::directory)
            warn_about_images(child, request);
    }
}

std::string upper_ascii(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void record_name_changes(const ImageTree& primary, BuildSummary& summary) {
    for (const auto& directory : primary.directories) {
        for (const ImageEntry& entry : directory->entries) {
            if (entry.source == nullptr)
                continue;
            const std::string& real = real_name(entry);
            const std::string& from = entry.source->path.empty() ? real : entry.source->path;
            if (entry.role == EntryRole::relocated_directory) {
                summary.relocated.push_back(from);
                continue;
            }
            std::string recorded = entry.identifier;
            if (entry.role == EntryRole::file) {
                recorded.resize(recorded.size() - 2); // ";1"
                if (!recorded.empty() && recorded.back() == '.' && real.find('.') == std::string::npos)
                    recorded.pop_back();
            }
            if (recorded != upper_ascii(real))
                summary.renamed.push_back({from, entry.identifier});
        }
    }
}

} // namespace

void check_request(const BuildRequest& request) {
    (void)primary_volume_id(request.volume.name);
    check_descriptor_text("-sysid", request.volume.system_id, kSystemIdLength);
    check_descriptor_text("-volset", request.volume.volume_set_id, kLongIdLength);
    check_descriptor_text("-publisher", request.volume.publisher_id, kLongIdLength);
    check_descriptor_text("-preparer", request.volume.preparer_id, kLongIdLength);
    if (request.volume.application_id)
        check_descriptor_text("-A", *request.volume.application_id, kLongIdLength);
    for (const Pathspec& source : request.sources)
        if (!is_directory(source.disk_path))
            (void)scan_file(source.disk_path); // names a missing or special file
    if (!request.size_only)
        check_output(request);
}

BuildSummary build_image(const BuildRequest& request) {
    SourceSetOptions options = request.source_options;
    options.output = request.output;
    options.warn = request.warn;
    const SourceNode root = gather_sources(request.sources, options);
    warn_about_images(root, request);

    ImageSettings settings = request.settings;
    if (!request.sort.empty())
        settings.data_weight = [&](const SourceNode& node) { return request.sort.weight_of(node.path); };
    const std::string first_source = request.sources.empty() ? std::string() : request.sources.front().disk_path;
    const ImageLayout layout = [&] {
        try {
            return lay_out_image(root, settings);
        } catch (const TooManyFolders& error) {
            throw file_error(first_source, error.what());
        } catch (const ImageTooLarge& error) {
            throw file_error(request.size_only ? first_source : request.output, error.what());
        }
    }();

    BuildSummary summary;
    summary.sectors = layout.total_sectors;
    summary.bytes = std::uint64_t{layout.total_sectors} * kSectorSize;
    summary.files = layout.file_count;
    summary.directories = layout.directory_count;
    summary.session_start = request.settings.session_start;
    record_name_changes(layout.primary, summary);
    if (request.size_only)
        return summary;

    AtomicOutputFile file(request.output);
    write_image(layout, request.volume, file, [&](std::uint64_t bytes) {
        if (request.progress)
            request.progress(bytes, layout.data_bytes);
    });
    file.commit();
    return summary;
}

} // namespace disc::iso
