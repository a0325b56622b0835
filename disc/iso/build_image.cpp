/*
 * Validates a build request and turns it into an image. check_request runs the checks that need
 * nothing written: the volume texts, that each file source can be scanned, and the output target
 * or standard output. build_image gathers and merges the sources, warns about disc images found in
 * them, lays the image out and fills a BuildSummary from the layout; with size_only it stops
 * there. Otherwise it writes straight to standard output, or to an AtomicOutputFile that is
 * committed only after write_image returns.
 */
#include "build_image.h"

#include <span>
#include <vector>

#include "cd/iso_volume.h"
#include "common/error.h"
#include "common/file_io.h"
#include "iso_constants.h"
#include "image_writer.h"
#include "standard_output.h"
#include "tree_scan.h"
#include "volume_descriptor.h"

namespace disc::iso {

namespace {

bool is_standard_output(const std::string& output) { return output == kStandardOutputName; }

// An ISO 9660 image: a primary volume descriptor at sector 16, and the root folder where the
// layout it describes puts it. At the output path, that is the image of an earlier run.
bool is_iso_image(const std::string& path) {
    // Any Error while opening, reading or parsing counts as no image, so check_output refuses such
    // a file instead of passing the error on.
    try {
        InputFile file(path);
        const cd::IsoSource source{path, file.size(), [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
                                       file.read_at(offset, buffer);
                                   }};
        return cd::find_session_start(source, cd::read_primary_volume(source)).has_value();
    } catch (const Error&) {
        return false;
    }
}

// The output target, once the rest of the command line is known to be right: what file_io checks
// for every tool (not a folder, device or FIFO; not one of the inputs under any spelling), and
// for us, no file of the user's inside a source folder (removing it would take it from the
// source) unless it is an image of an earlier run.
void check_output(const BuildRequest& request) {
    const std::string& output = request.output;
    // Only non-folder sources go in the list, since a folder cannot be the same file as the
    // output.
    std::vector<ToolInput> inputs;
    for (const Pathspec& source : request.sources)
        if (!is_directory(source.disk_path))
            inputs.push_back({source.disk_path, "a source file"});
    for (const std::string& input : request.input_files)
        inputs.push_back({input, "an input"});
    check_output_destination(output, inputs);
    check_output_folder(output);
    // With no regular file at the output, nothing of the user's would be replaced, so the
    // source-folder rule has nothing to check.
    if (!is_regular_file(output))
        return;
    // is_iso_image is reached only for a folder that contains the output, so the file is read at
    // most once for each such folder.
    for (const Pathspec& source : request.sources)
        if (is_directory(source.disk_path) && is_inside_folder(output, source.disk_path) && !is_iso_image(output))
            throw file_error(output, "is a file inside the source folder " + source.disk_path +
                                         " and no ISO image of an earlier run; it is not replaced (name an output "
                                         "outside the source, or delete the file first)");
}

bool looks_like_disc_image(const std::string& name) {
    // Compares the last bytes folded to lower case, so "GAME.ISO" and "game.cdi" both match; the
    // suffixes must be given in lower case.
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
    // Walks the whole tree depth first. Each file node is visited once, and nothing is said when
    // request.warn is empty.
    for (const SourceNode& child : node.children) {
        if (child.kind == NodeKind::file && looks_like_disc_image(child.name) && request.warn)
            request.warn(child.path + ": a disc image inside the source (from an earlier run?) goes into this image too");
        if (child.kind == NodeKind::directory)
            warn_about_images(child, request);
    }
}

std::string primary_path(const ImageDirectory& directory) {
    // The root is its own parent and gives the empty string, so a folder B under A gives "/A/B".
    if (directory.parent == &directory)
        return {};
    return primary_path(*directory.parent) + "/" + directory.identifier;
}

// A node with an empty path is shown by its name.
std::string source_path(const SourceNode& node) { return node.path.empty() ? node.name : node.path; }

void note_renames(const ImageTree& tree, TreeView view, std::vector<RenamedEntry>& renamed) {
    for (const NameChange& change : tree.name_changes)
        renamed.push_back({source_path(*change.source), change.name, view, change.numbered});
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
    // A size-only run writes nothing, so the output is not checked.
    if (request.size_only)
        return;
    if (!is_standard_output(request.output))
        check_output(request);
    else if (stdout_is_terminal())
        throw Error("-o -: standard output is a terminal, where an image has no place; send it to a file or a "
                    "pipe (mkisofs ... -o - > game.iso)");
}

BuildSummary build_image(const BuildRequest& request) {
    SourceSetOptions options = request.source_options;
    // The request's own output and warn replace those in source_options; standard output is passed
    // as an empty name.
    options.output = is_standard_output(request.output) ? std::string() : request.output;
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
            throw file_error(request.size_only ? first_source
                             : is_standard_output(request.output) ? kStandardOutputShown
                                                                  : request.output,
                             error.what());
        }
    }();

    BuildSummary summary;
    summary.sectors = layout.total_sectors;
    // Widened before the multiply, so a large sector count cannot overflow 32 bits.
    summary.bytes = std::uint64_t{layout.total_sectors} * kSectorSize;
    summary.files = layout.file_count;
    summary.directories = layout.directory_count;
    summary.links = layout.link_count;
    summary.names_sharing = layout.names_sharing;
    summary.session_start = request.settings.session_start;
    note_renames(layout.primary, TreeView::primary, summary.renamed);
    if (layout.joliet)
        note_renames(*layout.joliet, TreeView::joliet, summary.renamed);
    // Each relocated folder is reported by its source path and its new path in the primary tree.
    for (const ImageDirectory* directory : layout.primary.relocated)
        summary.moved.push_back({source_path(*directory->source), primary_path(*directory)});
    if (request.size_only)
        return summary;

    // Reports bytes written against layout.data_bytes and does nothing when there is no callback.
    const DataProgress progress = [&](std::uint64_t bytes) {
        if (request.progress)
            request.progress(bytes, layout.data_bytes);
    };
    if (is_standard_output(request.output)) {
        StandardOutputSink sink;
        write_image(layout, request.volume, sink, progress);
        return summary;
    }
    AtomicOutputFile file(request.output);
    FileSink sink(file);
    write_image(layout, request.volume, sink, progress);
    // Only reached when write_image has returned; an exception from it skips the commit.
    file.commit();
    return summary;
}

} // namespace disc::iso
