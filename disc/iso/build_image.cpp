#include "build_image.h"

#include "common/error.h"
#include "common/file_io.h"
#include "iso_constants.h"
#include "image_writer.h"
#include "tree_scan.h"
#include "volume_descriptor.h"

namespace disc::iso {

namespace {

std::string primary_path(const ImageDirectory& directory) {
    if (directory.parent == &directory)
        return {};
    return primary_path(*directory.parent) + "/" + directory.identifier;
}

void note_renames(const ImageTree& tree, TreeView view, std::vector<RenamedEntry>& renamed) {
    for (const NameChange& change : tree.name_changes)
        renamed.push_back({change.source->path, change.name, view, change.numbered});
}

} // namespace

BuildSummary build_image(const BuildRequest& request) {
    // Cheap checks first, before a long scan of the source.
    (void)primary_volume_id(request.volume_name);
    if (is_directory(request.output))
        throw file_error(request.output, "is a folder, not a file");
    const std::string output_folder = parent_folder(request.output);
    if (!is_directory(output_folder))
        throw file_error(request.output, "the folder " + output_folder + " does not exist");

    const SourceNode root = scan_tree(request.source, {request.output, request.warn});
    const ImageLayout layout = [&] {
        try {
            return lay_out_image(root, request.settings);
        } catch (const TooManyFolders& error) {
            throw file_error(request.source, error.what());
        } catch (const ImageTooLarge& error) {
            throw file_error(request.output, error.what());
        }
    }();

    AtomicOutputFile file(request.output);
    write_image(layout, {request.volume_name, request.volume_date}, file, [&](std::uint64_t bytes) {
        if (request.progress)
            request.progress(bytes, layout.data_bytes);
    });
    file.commit();

    BuildSummary summary;
    summary.sectors = layout.total_sectors;
    summary.bytes = std::uint64_t{layout.total_sectors} * kSectorSize;
    summary.files = layout.file_count;
    summary.directories = layout.directory_count;
    summary.session_start = request.settings.session_start;
    note_renames(layout.primary, TreeView::primary, summary.renamed);
    if (layout.joliet)
        note_renames(*layout.joliet, TreeView::joliet, summary.renamed);
    for (const ImageDirectory* directory : layout.primary.relocated)
        summary.moved.push_back({directory->source->path, primary_path(*directory)});
    return summary;
}

} // namespace disc::iso
