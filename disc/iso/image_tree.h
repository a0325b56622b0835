// The two directory trees of an image, as recorded: the primary tree (ISO names, deep folders
// relocated under rr_moved) and the Joliet tree (UCS-2 names, the source's own shape).
// Directories are held in path-table order; each holds its entries in recorded order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "names.h"
#include "source_tree.h"

namespace disc::iso {

struct ImageDirectory;

enum class EntryRole {
    file,                // a file or a symbolic link: a record without data or with the file's data
    directory,           // a subdirectory in its place
    relocation_link,     // where a relocated directory stood: a file record with CL
    relocated_directory, // a relocated directory under rr_moved, with RE
};

struct ImageEntry {
    const SourceNode* source = nullptr; // null for rr_moved itself
    std::string identifier;             // bytes as recorded ("README.;1", or UCS-2 for Joliet)
    std::string own_name;               // the real name of an entry without a source (rr_moved)
    EntryRole role = EntryRole::file;
    ImageDirectory* directory = nullptr; // the directory named, for every role but file
    bool name_cut = false;      // the name lost characters to the length limit
    bool name_numbered = false; // a number keeps the name unique in its folder
};

struct ImageDirectory {
    const SourceNode* source = nullptr;        // null for rr_moved
    ImageDirectory* parent = nullptr;          // in the recorded tree; the root is its own parent
    ImageDirectory* original_parent = nullptr; // in the source tree (differs for relocated ones)
    std::vector<ImageEntry> entries;
    std::string identifier; // in the parent and the path table; "\0" for the root
    int level = 1;          // the root is level 1
    std::uint16_t number = 0; // 1-based position in the path table
    std::uint32_t extent = 0; // absolute sector, set by the layout
    std::uint32_t size = 0;   // bytes, a whole number of sectors, set by the layout
    // Subdirectories for the Rock Ridge link count: the source's (relocated ones count where
    // they stood) and rr_moved.
    std::uint32_t linked_subdirectories = 0;
};

// An entry whose recorded name is not its real one beyond the mapping of characters: cut to
// the length limit, or numbered to stay unique in its folder.
struct NameChange {
    const SourceNode* source = nullptr;
    std::string name;      // as the tree records it, in UTF-8, without ";1"
    bool numbered = false; // a number was put in (the name may have been cut as well)
};

struct ImageTree {
    std::vector<std::unique_ptr<ImageDirectory>> directories; // path-table order, root first
    std::vector<NameChange> name_changes;                     // in path-table order of their folders
    std::vector<const ImageDirectory*> relocated;             // folders moved under rr_moved, in moving order
    [[nodiscard]] ImageDirectory& root() const { return *directories.front(); }
};

// A tree ISO 9660 cannot number: the message still lacks the source folder's name.
class TooManyFolders : public Error {
  public:
    using Error::Error;
};

// The name of the folder that receives relocated directories (numbered when the source's
// root already holds one of that name); ".rr_moved" with -hide-rr-moved.
constexpr const char* kRelocationFolderName = "rr_moved";
constexpr const char* kHiddenRelocationFolderName = ".rr_moved";

// What becomes of folders deeper than ISO 9660's eight levels in the primary tree.
struct Relocation {
    bool enabled = true; // moved under a root folder; left in place with -D and at level 4
    std::string folder_name = kRelocationFolderName;
};

// The real name of an entry, also for those we add ourselves.
[[nodiscard]] const std::string& real_name(const ImageEntry& entry);

[[nodiscard]] ImageTree build_primary_tree(const SourceNode& root, NameLength length,
                                           const Relocation& relocation = {});
[[nodiscard]] ImageTree build_joliet_tree(const SourceNode& root,
                                          std::size_t max_characters = kJolietMaxNameCharacters);

} // namespace disc::iso
