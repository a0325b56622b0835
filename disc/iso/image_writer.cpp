/*
 * Writes the image in one forward pass over a sink, in the order the layout gave sectors: the
 * system area padded to 16 sectors, the volume descriptors, both byte orders of each path table,
 * the primary directories and then their continuation areas, the Joliet directories, every file's
 * data, and finally the trailing zero sectors. Before each part, expect_at compares the output
 * position with the sector the layout assigned, so any drift between the two passes ends the run.
 * A file's bytes come from the read-ahead when it is enabled, from generated content, from a sink
 * that takes them by reference through DeferredFile, or from direct reads into the output's free
 * space.
 */
#include "image_writer.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "common/error.h"
#include "directory_record.h"
#include "file_read_ahead.h"
#include "image_output.h"
#include "iso_constants.h"
#include "volume_descriptor.h"

namespace disc::iso {

namespace {

// A file the sink takes by where its bytes are: they are read where they are encoded, and the
// read that completes the file checks it is still what the scan saw.
class DeferredFile final : public DeferredBytes {
  public:
    // The stamp taken at scan time is kept so that the final read can be compared against it.
    DeferredFile(const SourceNode& node, InputFile input)
        : path_(node.path), scanned_(scanned_stamp(node)), input_(std::move(input)) {}

    // A short read means the file shrank since the scan. Bytes fetched are summed over all calls,
    // and the call that brings the sum to the scanned size also compares the current stamp with
    // the scanned one. For example, a 10000-byte file fetched as 4096, 4096 and 1808 bytes is
    // checked on the third call, when fetch_add returns 8192.
    void fetch(std::uint64_t offset, std::uint8_t* first, std::size_t count, std::size_t piece,
               std::size_t stride) override {
        const std::size_t bytes = count * piece;
        if (input_.read_pieces_at(offset, first, count, piece, stride) != bytes)
            throw changed_file_error(path_);
        if (fetched_.fetch_add(bytes) + bytes == scanned_.size && input_.stamp() != scanned_)
            throw changed_file_error(path_);
    }

  private:
    const std::string path_;
    const FileStamp scanned_;
    InputFile input_;
    // Atomic, so that fetches made from different threads still add up to the right total.
    std::atomic<std::uint64_t> fetched_{0};
};

// Holds the layout and an ImageOutput over the sink; write_image builds one for each image it
// writes.
class ImageWriter {
  public:
    ImageWriter(const ImageLayout& layout, ImageSink& sink) : layout_(layout), output_(sink) {}

    void write(const VolumeInfo& volume, const DataProgress& progress, const WriteOptions& options) {
        // This is 16 sectors of 2048 bytes, or 32768 bytes, filled with the given system area and
        // then zeros.
        constexpr std::uint64_t kSystemAreaBytes = std::uint64_t{kSystemAreaSectors} * kSectorSize;
        if (volume.system_area.size() > kSystemAreaBytes)
            throw Error("internal error: a system area larger than 16 sectors");
        // Reading ahead starts now, while the descriptors and folders are written.
        std::optional<FileReadAhead> ahead;
        // Without the option, `ahead` stays empty and every file below goes through copy_file.
        if (options.read_small_files_ahead)
            ahead.emplace(layout_.data_files);
        output_.write(volume.system_area);
        output_.write_zeros(kSystemAreaBytes - volume.system_area.size());
        write_descriptors(volume);
        write_path_table(layout_.primary_path_table);
        if (layout_.joliet)
            write_path_table(layout_.joliet_path_table);

        // Continuation areas are collected from the layout's continuation sector onwards while the
        // primary directories are encoded, and are then written in one piece. Their sector count
        // must match what the layout reserved, or the Joliet directories and the files after them
        // would land off their sectors.
        ContinuationAreas areas(layout_.continuation_sector);
        write_directories(layout_.primary,
                          {layout_.settings.rock_ridge, &layout_.data_extents, &areas, &layout_.shared_names});
        expect_at(layout_.continuation_sector, "continuation areas");
        if (areas.sector_count() != layout_.continuation_sectors)
            throw Error("internal error: continuation areas differ from the layout");
        output_.write(areas.bytes());
        if (layout_.joliet)
            write_directories(*layout_.joliet, {false, &layout_.data_extents, nullptr, nullptr});

        // Files are written in layout order, and each must start at the extent assigned to it.
        for (const SourceNode* node : layout_.data_files) {
            expect_at(layout_.data_extents.at(node), node->path);
            // A non-null result from the read-ahead is this file's data, written whole and padded.
            // Otherwise the file is copied here, with `ahead` passed on so that it learns how much
            // was copied.
            if (const std::vector<std::uint8_t>* bytes = ahead ? ahead->next() : nullptr) {
                output_.write(*bytes);
                output_.pad_to_sector();
                if (progress)
                    progress(bytes->size());
                continue;
            }
            copy_file(*node, progress, ahead ? &*ahead : nullptr);
        }
        // The trailing zero sectors count in the volume size, so the end check comes after them.
        output_.write_zeros(std::uint64_t{kTrailingPadSectors} * kSectorSize);
        expect_at(layout_.settings.session_start + layout_.total_sectors, "end of image");
        output_.flush();
    }

  private:
    // Every part starts exactly where the layout put it; anything else is our own bug.
    void expect_at(std::uint64_t absolute_sector, const std::string& what) {
        // Positions count bytes since the session's start, while the layout counts absolute
        // sectors. For example, session_start 0 and 34816 bytes written give sector 17. A position
        // inside a sector fails as well.
        const std::uint64_t here = layout_.settings.session_start + output_.position() / kSectorSize;
        if (output_.position() % kSectorSize != 0 || here != absolute_sector)
            throw Error("internal error: " + what + " written at sector " + std::to_string(here) + " instead of " +
                        std::to_string(absolute_sector));
    }

    // This is the 34-byte root record that each volume descriptor embeds: the root's own extent
    // and size with the self identifier. The root's source must be set.
    std::array<std::uint8_t, kRootRecordLength> root_record(const ImageTree& tree) const {
        std::array<std::uint8_t, kRootRecordLength> record{};
        const ImageDirectory& root = tree.root();
        put_directory_record(record.data(), {root.extent, root.size, root.source->modified, true, kSelfIdentifier, {}});
        return record;
    }

    void write_descriptors(const VolumeInfo& volume) {
        VolumeDescriptorFields primary;
        primary.kind = DescriptorKind::primary;
        primary.volume_id = primary_volume_id(volume.name);
        primary.volume_space_size = layout_.total_sectors;
        primary.path_table_size = layout_.primary_path_table.size;
        primary.l_path_table = layout_.primary_path_table.l_sector;
        primary.m_path_table = layout_.primary_path_table.m_sector;
        primary.root_record = root_record(layout_.primary);
        primary.created = volume.date;
        primary.system_id = volume.system_id;
        primary.volume_set_id = volume.volume_set_id;
        primary.publisher_id = volume.publisher_id;
        primary.preparer_id = volume.preparer_id;
        primary.application_id = volume.application_id;
        output_.write(volume_descriptor(primary));
        // The enhanced descriptor copies the primary one, with only its kind changed.
        if (has_enhanced_descriptor(layout_.settings)) {
            VolumeDescriptorFields enhanced = primary;
            enhanced.kind = DescriptorKind::enhanced;
            output_.write(volume_descriptor(enhanced));
        }
        if (layout_.joliet) {
            VolumeDescriptorFields joliet = primary;
            joliet.kind = DescriptorKind::joliet;
            // Joliet takes the volume name as given, whereas the primary descriptor uses
            // primary_volume_id's form of it. Joliet also points at its own path tables and root.
            joliet.volume_id = volume.name;
            joliet.path_table_size = layout_.joliet_path_table.size;
            joliet.l_path_table = layout_.joliet_path_table.l_sector;
            joliet.m_path_table = layout_.joliet_path_table.m_sector;
            joliet.root_record = root_record(*layout_.joliet);
            output_.write(volume_descriptor(joliet));
        }
        // The descriptor set always ends with a terminator.
        output_.write(terminator_descriptor());
    }

    // Each table is written twice, little-endian (L) and then big-endian (M). Each copy is padded
    // to a sector boundary and checked against its own sector.
    void write_path_table(const PathTablePlace& place) {
        expect_at(place.l_sector, "path table");
        output_.write(path_table_bytes(place.entries, ByteOrder::little));
        output_.pad_to_sector();
        expect_at(place.m_sector, "path table");
        output_.write(path_table_bytes(place.entries, ByteOrder::big));
        output_.pad_to_sector();
    }

    // Directories go in path-table order, and each must start at its extent. Each encoded extent
    // must be exactly the size the layout gave it, since the next part's position depends on it.
    void write_directories(const ImageTree& tree, const ExtentContext& context) {
        for (const auto& directory : tree.directories) {
            expect_at(directory->extent, "directory");
            const std::vector<std::uint8_t> bytes = directory_extent(*directory, context);
            if (bytes.size() != directory->size)
                throw Error("internal error: a directory's size differs from the layout");
            output_.write(bytes);
        }
    }

    // The image must hold what the folder held when it was read: a file that is no longer a
    // plain file (InputFile refuses it), or whose size or time differs before or after the copy,
    // ends the run. The bytes copied are reported to `ahead`, when files are read ahead.
    void copy_file(const SourceNode& node, const DataProgress& progress, FileReadAhead* ahead) {
        // Reports each chunk to the caller's progress and, when files are read ahead, to the
        // read-ahead.
        const auto copied = [&](std::size_t count) {
            if (progress)
                progress(count);
            if (ahead != nullptr)
                ahead->copied(count);
        };
        // Generated content has no file to open or stamp.
        if (node.content) {
            copy_generated(node, *node.content, copied);
            return;
        }
        // Opening refuses anything that is no longer a plain file, and the opened file's stamp
        // must still match the scan.
        InputFile input(node.path, path_to_open(node), InputFile::ScannedAsFile{});
        refuse_if_changed(node, input.opened_stamp());
        // A sink that lends its buffers gets the file through DeferredFile, which makes its own
        // final stamp check.
        if (output_.sink_lends()) {
            copy_deferred(std::make_shared<DeferredFile>(node, std::move(input)), node.size, copied);
            return;
        }
        std::uint64_t left = node.size;
        while (left > 0) {
            const std::span<std::uint8_t> space = output_.free_space();
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), left));
            // A zero-byte read before the scanned size is reached means the file shrank.
            const std::size_t got = input.read_some(space.first(want));
            if (got == 0)
                throw changed_file_error(node.path);
            output_.commit(got);
            left -= got;
            copied(got);
        }
        // Checked again after the last byte, to catch a change made during the copy.
        refuse_if_changed(node, input.stamp());
        output_.pad_to_sector();
    }

    // Into a sink's own buffer: by where the bytes are, where the sink takes them so, otherwise
    // read here.
    template <typename Copied>
    void copy_deferred(const std::shared_ptr<DeferredFile>& file, std::uint64_t size, const Copied& copied) {
        // Each step fills at most the output's current free space. A range the sink refuses to
        // defer is read here instead, as a single piece of `want` bytes.
        for (std::uint64_t at = 0; at < size;) {
            const std::span<std::uint8_t> space = output_.free_space();
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), size - at));
            if (!output_.defer(file, at, want)) {
                file->fetch(at, space.data(), 1, want, want);
                output_.commit(want);
            }
            at += want;
            copied(want);
        }
        output_.pad_to_sector();
    }

    // The generator's chunks must add up to exactly the laid-out size. A chunk that would go past
    // it is refused at once, and a shortfall is caught at the end.
    template <typename Copied>
    void copy_generated(const SourceNode& node, const GeneratedContent& content, const Copied& copied) {
        std::uint64_t written = 0;
        content.write_to([&](std::span<const std::uint8_t> bytes) {
            if (bytes.size() > node.size - written)
                throw Error("internal error: " + node.path + " made larger than laid out");
            output_.write(bytes);
            written += bytes.size();
            copied(bytes.size());
        });
        if (written != node.size)
            throw Error("internal error: " + node.path + " made smaller than laid out");
        output_.pad_to_sector();
    }

    const ImageLayout& layout_;
    ImageOutput output_;
};

} // namespace

// Builds a writer for this layout and sink and runs its single write.
void write_image(const ImageLayout& layout, const VolumeInfo& volume, ImageSink& sink, const DataProgress& progress,
                 const WriteOptions& options) {
    ImageWriter(layout, sink).write(volume, progress, options);
}

} // namespace disc::iso
