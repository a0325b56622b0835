/*
 * Builds the bytes of one directory's extent, record by record, with Rock Ridge entries when the
 * context asks for them. ExtentBuilder appends each record, first padding to the next sector when
 * the record would not fit in the sector's rest, and pads the end to whole sectors. The "." record
 * carries the directory's own attributes, with SP and ER on the root; ".." points to the
 * directory's current parent but describes its original one. Data extents and hard-link counts
 * come from the context's maps, so the same tree yields the same sizes however the addresses are
 * filled.
 */
#include "directory_extent.h"

#include <algorithm>
#include <array>
#include <string>

#include "directory_record.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

struct Attributes {
    PosixAttributes posix;
    std::int64_t modified = 0;
};

// rr_moved has no source folder: it is read-only and dated like the root.
Attributes attributes_of(const ImageDirectory& directory) {
    // A directory with no source (the relocation folder) takes its owners and time from its
    // parent's source, which must exist, and gets a read-only mode 0555.
    if (directory.source != nullptr)
        return {directory.source->posix, directory.source->modified};
    const SourceNode& root = *directory.parent->source;
    return {{kModeDirectory | 0555u, root.posix.uid, root.posix.gid}, root.modified};
}

Attributes attributes_of(const SourceNode& node) { return {node.posix, node.modified}; }

void append_all(std::vector<SystemUseEntry>& to, std::vector<SystemUseEntry> more) {
    for (SystemUseEntry& entry : more)
        to.push_back(std::move(entry));
}

std::vector<SystemUseEntry> common_entries(const Attributes& attributes, std::uint32_t links) {
    std::vector<SystemUseEntry> entries;
    entries.push_back(px_entry(attributes.posix, links));
    entries.push_back(tf_entry(attributes.modified));
    return entries;
}

class ExtentBuilder {
  public:
    explicit ExtentBuilder(const ExtentContext& context) : context_(context) {}

    void add(DirectoryRecordFields fields, const std::vector<SystemUseEntry>& system_use) {
        std::vector<std::uint8_t> placed;
        // place_system_use is given the room this identifier leaves in the record and the
        // context's continuation areas; without Rock Ridge the fields' own, empty, system use
        // stays.
        if (context_.rock_ridge) {
            placed = place_system_use(system_use, system_use_room(fields.identifier.size()), *context_.continuation);
            fields.system_use = placed;
        }
        const std::size_t length = directory_record_length(fields.identifier.size(), fields.system_use.size());
        // A record must not cross a sector: with 20 bytes left in the sector and a 40-byte record,
        // the 20 bytes are zero-padded and the record starts the next sector.
        const std::size_t used_in_sector = bytes_.size() % kSectorSize;
        if (used_in_sector + length > kSectorSize)
            bytes_.resize(bytes_.size() + (kSectorSize - used_in_sector), 0);
        const std::size_t at = bytes_.size();
        bytes_.resize(at + length, 0);
        put_directory_record(bytes_.data() + at, fields);
    }

    std::vector<std::uint8_t> finish() {
        // Rounds up to whole sectors; directory_extent always adds "." and "..", so an extent is
        // at least one sector.
        bytes_.resize((bytes_.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
        return std::move(bytes_);
    }

  private:
    const ExtentContext& context_;
    std::vector<std::uint8_t> bytes_;
};

std::uint32_t data_extent_of(const ExtentContext& context, const SourceNode* node) {
    // context.data must be set; a node not in the map gets extent 0.
    const auto found = context.data->find(node);
    return found == context.data->end() ? 0 : found->second;
}

std::uint32_t names_of(const ExtentContext& context, const SourceNode* node) {
    // Without a shared-names map, or for a node not listed, a file has one name.
    if (context.shared == nullptr)
        return 1;
    const auto found = context.shared->find(node);
    return found == context.shared->end() ? 1 : found->second;
}

} // namespace

std::uint32_t directory_links(const ImageDirectory& directory) {
    // The sourceless relocation folder counts every entry as a subdirectory; other directories use
    // their linked_subdirectories count.
    if (directory.source == nullptr)
        return 2 + static_cast<std::uint32_t>(directory.entries.size());
    return 2 + directory.linked_subdirectories;
}

std::vector<std::uint8_t> directory_extent(const ImageDirectory& directory, const ExtentContext& context) {
    ExtentBuilder builder(context);
    // Only the root is its own parent.
    const bool is_root = directory.parent == &directory;
    const Attributes own = attributes_of(directory);

    std::vector<SystemUseEntry> self_entries;
    // On the root's "." record, SP comes first and ER after PX and TF.
    if (is_root)
        self_entries.push_back(sp_entry());
    append_all(self_entries, common_entries(own, directory_links(directory)));
    if (is_root)
        self_entries.push_back(er_entry());
    builder.add({directory.extent, directory.size, own.modified, true, kSelfIdentifier, {}}, self_entries);

    const ImageDirectory& parent = *directory.parent;
    const ImageDirectory& original_parent = *directory.original_parent;
    // For a relocated directory, ".." holds the extent of the parent it now sits in, while its PX
    // and TF describe the original parent and PL gives that parent's extent.
    const Attributes parent_attributes = attributes_of(original_parent);
    std::vector<SystemUseEntry> parent_entries = common_entries(parent_attributes, directory_links(original_parent));
    if (&parent != &original_parent)
        parent_entries.push_back(pl_entry(original_parent.extent));
    builder.add({parent.extent, parent.size, parent_attributes.modified, true, kParentIdentifier, {}}, parent_entries);

    for (const ImageEntry& entry : directory.entries) {
        const std::string& name = real_name(entry);
        std::vector<SystemUseEntry> entries;
        DirectoryRecordFields fields;
        fields.identifier = entry.identifier;
        if (entry.role == EntryRole::file) {
            const SourceNode& node = *entry.source;
            const Attributes attributes = attributes_of(node);
            fields.extent = data_extent_of(context, &node);
            // Only regular files have a data length; a symbolic link or other node records 0.
            fields.data_length = node.kind == NodeKind::file ? static_cast<std::uint32_t>(node.size) : 0;
            fields.recorded = attributes.modified;
            // The PX link count of a file is the number of names sharing its data.
            entries = common_entries(attributes, names_of(context, &node));
            append_all(entries, nm_entries(name));
            if (node.kind == NodeKind::symlink)
                append_all(entries, sl_entries(node.link_target));
        } else {
            const ImageDirectory& child = *entry.directory;
            const Attributes attributes = attributes_of(child);
            fields.extent = child.extent;
            // The relocation link stands where the deep directory was: it is written as a
            // zero-length non-directory with CL pointing to the directory's new extent, and the
            // moved directory itself carries RE.
            fields.data_length = entry.role == EntryRole::relocation_link ? 0 : child.size;
            fields.directory = entry.role != EntryRole::relocation_link;
            fields.recorded = attributes.modified;
            entries = common_entries(attributes, directory_links(child));
            append_all(entries, nm_entries(name));
            if (entry.role == EntryRole::relocation_link)
                entries.push_back(cl_entry(child.extent));
            if (entry.role == EntryRole::relocated_directory)
                entries.push_back(re_entry());
        }
        builder.add(fields, entries);
    }
    return builder.finish();
}

} // namespace disc::iso
