/*
 * Checks the trees built from a scanned SourceNode hierarchy and their placement on disc.
 * build_primary_tree makes ISO 9660 names, numbers colliding names, relocates folders deeper than
 * eight levels under a made RR_MOVED and orders folders for the path tables. build_joliet_tree
 * keeps real names as UCS-2 and the tree's full depth. lay_out_image places both trees and the
 * file data at absolute sectors for a session. A reference of the first-free numbering rule is
 * compared against the trees over many generated folders.
 */
#include "image_tree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "directory_extent.h"
#include "image_layout.h"
#include "iso_constants.h"

namespace {

using disc::iso::EntryRole;
using disc::iso::ImageDirectory;
using disc::iso::NodeKind;
using disc::iso::SourceNode;

// The path is "src/" plus the name, so error messages about a file can be checked by that path.
SourceNode file(const std::string& name, std::uint64_t size = 0) {
    SourceNode node;
    node.name = name;
    node.path = std::string("src/").append(name);
    node.kind = NodeKind::file;
    node.size = size;
    return node;
}

SourceNode folder(const std::string& name, std::vector<SourceNode> children = {}) {
    SourceNode node;
    node.name = name;
    node.path = std::string("src/").append(name);
    node.kind = NodeKind::directory;
    node.children = std::move(children);
    return node;
}

// A chain of folders d1/d2/.../dN with one file at the bottom.
SourceNode chain(int depth) {
    // Built from the bottom up: dN holds a 3-byte f.txt, and each pass wraps the folder so far in
    // the next shallower one. Counting the unnamed root as level 1, dN ends at level N+1; chain(9)
    // puts d8 at level 9.
    SourceNode bottom = folder(std::string("d").append(std::to_string(depth)), {file("f.txt", 3)});
    for (int level = depth - 1; level >= 1; --level)
        bottom = folder(std::string("d").append(std::to_string(level)), {bottom});
    return folder("", {bottom});
}

std::vector<std::string> identifiers(const ImageDirectory& directory) {
    std::vector<std::string> out;
    for (const auto& entry : directory.entries)
        out.push_back(entry.identifier);
    return out;
}

// "readme.txt", "README.TXT" and "Readme.txt" all map to README.TXT. The folder "readme.txt" maps
// to README_TXT, with no version. "a b" sorts before "a+b" in bytes (space is below '+'), so it
// keeps A_B.;1 and "a+b" gets A_B1.;1. The entries come out in identifier order.
TEST(PrimaryTree, CollidingNamesGetNumberedInRealNameOrder) {
    const SourceNode root = folder("", {file("readme.txt"), file("README.TXT"), file("Readme.txt"),
                                        folder("readme.txt"), file("a+b"), file("a b")});
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    EXPECT_EQ(identifiers(tree.root()),
              (std::vector<std::string>{"A_B.;1", "A_B1.;1", "README.TXT;1", "README1.TXT;1", "README2.TXT;1",
                                        "README_TXT"}));
    // "README.TXT" < "Readme.txt" < "readme.txt" in bytes: the first keeps the plain name.
    for (const auto& entry : tree.root().entries)
        if (entry.identifier == "README.TXT;1") {
            EXPECT_EQ(entry.source->name, "README.TXT");
        }
}

// The plain rule a named tree must follow: in real-name order, each entry takes its mapped
// name or else the first numbered alternative (counting from 1) that no earlier entry holds.
template <typename Map, typename Number, typename Identifier>
std::map<std::string, std::string> first_free_names(const SourceNode& root, Map map, Number number,
                                                    Identifier identifier) {
    // The children are stable-sorted by real name in bytes, so ties keep their scan order, and
    // numbering follows that order.
    std::vector<const SourceNode*> order;
    for (const SourceNode& child : root.children)
        order.push_back(&child);
    std::stable_sort(order.begin(), order.end(), [](const SourceNode* a, const SourceNode* b) { return a->name < b->name; });
    using Name = decltype(map(*order.front()));
    std::unordered_set<Name> taken;
    std::unordered_map<Name, std::size_t> last_number;
    std::map<std::string, std::string> names;
    for (const SourceNode* node : order) {
        const Name mapped = map(*node);
        Name candidate = mapped;
        // Numbers below the last one this mapped name took are taken: no need to try them again.
        std::size_t& n = last_number[mapped];
        while (taken.count(candidate) != 0)
            candidate = number(mapped, ++n, node->kind != NodeKind::directory);
        taken.insert(candidate);
        // The result is keyed by real name, so the generated folders must not repeat a real name.
        names[node->name] = identifier(candidate, node->kind != NodeKind::directory);
    }
    return names;
}

// Directories and files map by different rules, and only files get the ";1" version in the final
// identifier.
std::map<std::string, std::string> first_free_primary_names(const SourceNode& root,
                                                            disc::iso::NameLength length) {
    return first_free_names(
        root,
        [&](const SourceNode& node) {
            return node.kind == NodeKind::directory ? disc::iso::primary_directory_name(node.name, length)
                                                    : disc::iso::primary_file_name(node.name, length);
        },
        [&](const std::string& mapped, std::size_t n, bool is_file) {
            return disc::iso::numbered_primary_name(mapped, n, is_file, length);
        },
        [](const std::string& name, bool is_file) { return is_file ? name + ";1" : name; });
}

// Joliet identifiers are compared in the big-endian UCS-2 bytes the tree stores.
std::map<std::string, std::string> first_free_joliet_names(const SourceNode& root) {
    return first_free_names(
        root, [](const SourceNode& node) { return disc::iso::joliet_name(node.name); },
        [](const std::u16string& mapped, std::size_t n, bool) {
            return disc::iso::numbered_joliet_name(mapped, n);
        },
        [](const std::u16string& name, bool) { return disc::iso::ucs2_big_endian(name); });
}

void expect_names(const disc::iso::ImageTree& tree, const SourceNode& root,
                  const std::map<std::string, std::string>& expected, const std::string& label) {
    std::set<std::string> seen;
    ASSERT_EQ(tree.root().entries.size(), root.children.size()) << label;
    int wrong = 0;
    for (const auto& entry : tree.root().entries) {
        if (entry.identifier != expected.at(entry.source->name) && ++wrong <= 5)
            ADD_FAILURE() << label << ": " << entry.source->name;
        EXPECT_TRUE(seen.insert(entry.identifier).second) << label << ": " << entry.source->name;
    }
    EXPECT_EQ(wrong, 0) << label;
}

// Folders of names that map alike in many ways, among names that look like each other's
// numbered forms: the numbering must give exactly what the first-free rule gives, in every view.
TEST(NamedTrees, NumberByTheFirstFreeRule) {
    struct Shape {
        const char* label;
        std::vector<std::string> names;
        int folders; // how many of the names (every n-th) are folders
    };
    std::vector<Shape> shapes;
    const auto numbered = [](int count, const auto& name) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(name(i));
        return names;
    };
    // Pads to five digits, e.g. 42 becomes "00042", so the names sort in number order.
    const auto five_digits = [](int i) {
        std::string digits = std::to_string(i);
        return std::string(5 - digits.size(), '0') + digits;
    };
    // Ten names map to each cut name, whose numbered forms are other entries' plain names.
    shapes.push_back({"8.3 cut", numbered(400, [&](int i) { return "file" + five_digits(i) + ".bin"; }), 7});
    // 23 x, five digits and ".bin" make 32 characters, one past the 31 of -l, so every name is
    // cut.
    shapes.push_back(
        {"31 cut", numbered(400, [&](int i) { return std::string(23, 'x') + five_digits(i) + ".bin"; }), 0});
    // 60 x and five digits make 65 characters, one past Joliet's 64, so names clash in that view
    // too.
    shapes.push_back(
        {"64 cut", numbered(400, [&](int i) { return std::string(60, 'x') + five_digits(i); }), 5});
    // One name that everything maps to, and names that look like its numbered forms.
    const std::string prefix = "a_rather_long_shared_name_prefix_";
    // Besides the 400 long names sharing one prefix, names are added that match forms the
    // numbering would produce, plus 40 folders, so plain names and numbered ones compete.
    Shape shared{"one prefix", numbered(400, [&](int i) { return prefix + std::to_string(i) + ".dat"; }), 0};
    for (const char* name : {"A_RATHER1.DAT", "A_RATHER_LONG_SHARED_NAME_12.DAT", "a_rather10.dat", "A_RATH100.DAT"})
        shared.names.push_back(name);
    for (int i = 0; i < 40; ++i)
        shared.names.push_back(prefix + "folder_" + std::to_string(i));
    shapes.push_back(shared);
    // Short random names of digits and a few letters, many of them cut alike.
    std::mt19937 random(18);
    std::set<std::string> drawn;
    const std::string alphabet = "x10x9x.";
    while (drawn.size() < 600) {
        std::string name(std::uniform_int_distribution<int>(1, 12)(random), 'x');
        for (char& c : name)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        if (name.size() > 6)
            name.insert(0, std::string(58, 'x')); // cut in the Joliet view too
        drawn.insert(name);
    }
    shapes.push_back({"random", std::vector<std::string>(drawn.begin(), drawn.end()), 3});

    for (const Shape& shape : shapes) {
        SourceNode root = folder("");
        for (std::size_t i = 0; i < shape.names.size(); ++i)
            root.children.push_back(shape.folders != 0 && i % static_cast<std::size_t>(shape.folders) == 0
                                        ? folder(shape.names[i])
                                        : file(shape.names[i]));
        // Each shape is checked in both primary name lengths and in the Joliet view.
        for (const auto length : {disc::iso::NameLength::short_8_3, disc::iso::NameLength::long_31})
            expect_names(disc::iso::build_primary_tree(root, length), root,
                         first_free_primary_names(root, length),
                         std::string(shape.label) + (length == disc::iso::NameLength::long_31 ? " -l" : ""));
        expect_names(disc::iso::build_joliet_tree(root), root, first_free_joliet_names(root),
                     std::string(shape.label) + " Joliet");
    }
}

// Rock Ridge counts a folder's subfolders: a relocated folder where it stood, rr_moved in the root.
TEST(PrimaryTree, LinkCountsCountRelocatedFoldersWhereTheyStood) {
    SourceNode root = chain(9);
    root.children.push_back(folder("other"));
    root.children.push_back(file("f.txt"));
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    // Keyed by identifier; the root's identifier is a single zero byte.
    std::map<std::string, std::uint32_t> links;
    for (const auto& directory : tree.directories)
        links[directory->identifier] = disc::iso::directory_links(*directory);
    EXPECT_EQ(links[std::string(1, '\0')], 5u); // d1, other and rr_moved
    EXPECT_EQ(links["RR_MOVED"], 3u);           // d8
    EXPECT_EQ(links["D7"], 3u);                 // d8, moved away
    EXPECT_EQ(links["D8"], 3u);                 // d9
    EXPECT_EQ(links["D9"], 2u);
    EXPECT_EQ(links["OTHER"], 2u);
}

// In 8.3 form, "a long name.text" is cut to A_LONG_N.TEX. "README.TXT" sorts before "readme.txt"
// and keeps the plain name, so only "readme.txt" is recorded as numbered. Names that fit are not
// recorded.
TEST(PrimaryTree, RecordsEveryNameCutOrNumberedAndEveryFolderMoved) {
    SourceNode root = chain(9);
    root.children.push_back(file("readme.txt"));
    root.children.push_back(file("README.TXT"));
    root.children.push_back(file("a long name.text"));
    root.children.push_back(file("short.txt"));
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::short_8_3);
    std::vector<std::string> changes;
    for (const auto& change : tree.name_changes)
        changes.push_back(change.source->name + " -> " + change.name + (change.numbered ? " numbered" : " cut"));
    EXPECT_EQ(changes, (std::vector<std::string>{"a long name.text -> A_LONG_N.TEX cut", "readme.txt -> README1.TXT numbered"}));
    ASSERT_EQ(tree.relocated.size(), 1u);
    // Only d8 is relocated: d9 moves with it, and under RR_MOVED it sits well within eight levels.
    EXPECT_EQ(tree.relocated[0]->source->name, "d8");
    EXPECT_EQ(tree.relocated[0]->parent->identifier, "RR_MOVED");

    // Both 71-character names cut to the same 64 x. The "…1" name sorts first and keeps the cut
    // form, while "…2" becomes 63 x plus "1". Joliet never relocates.
    const auto joliet = disc::iso::build_joliet_tree(
        folder("", {file(std::string(70, 'x') + "1"), file(std::string(70, 'x') + "2"), file("ok.txt")}));
    changes.clear();
    for (const auto& change : joliet.name_changes)
        changes.push_back(change.name + (change.numbered ? " numbered" : " cut"));
    // In recorded order: '1' sorts before 'x'.
    EXPECT_EQ(changes, (std::vector<std::string>{std::string(63, 'x') + "1 numbered", std::string(64, 'x') + " cut"}));
    EXPECT_TRUE(joliet.relocated.empty());
}

// chain(10) gives 10 folders plus the root, and the deepest stays at level 11, since Joliet keeps
// the full depth. The first identifier is d1 as two big-endian 16-bit units.
TEST(JolietTree, KeepsRealNamesAndShape) {
    const SourceNode root = chain(10);
    const auto tree = disc::iso::build_joliet_tree(root);
    EXPECT_EQ(tree.directories.size(), 11u);
    EXPECT_EQ(tree.directories.back()->level, 11);
    EXPECT_EQ(tree.root().entries[0].identifier, std::string("\0d\0001", 4));
}

// Folders are ordered by level, then parent number, then identifier. Root is 1, A is 2 and B is 3,
// so Z (under A) comes before C (under B). The root counts as its own parent, numbered 1.
TEST(PrimaryTree, PathTableOrderIsLevelThenParentThenName) {
    const SourceNode root = folder("", {folder("b", {folder("c")}), folder("a", {folder("z")}), file("x")});
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    std::vector<std::string> order;
    std::vector<int> parents;
    for (const auto& directory : tree.directories) {
        order.push_back(directory->identifier);
        parents.push_back(directory->parent->number);
    }
    EXPECT_EQ(order, (std::vector<std::string>{std::string(1, '\0'), "A", "B", "Z", "C"}));
    EXPECT_EQ(parents, (std::vector<int>{1, 1, 1, 2, 3}));
}

// Checks the path table rules: no level past the limit, each level one below its parent's, levels
// never going back, and parent numbers never going back within a level.
void expect_within_eight_levels(const disc::iso::ImageTree& tree) {
    int previous_level = 1;
    int previous_parent = 0;
    for (const auto& directory : tree.directories) {
        EXPECT_LE(directory->level, disc::iso::kMaxDirectoryLevels) << directory->identifier;
        EXPECT_EQ(directory->level, directory.get() == &tree.root() ? 1 : directory->parent->level + 1);
        if (directory->level == previous_level) {
            EXPECT_GE(directory->parent->number, previous_parent);
        }
        EXPECT_GE(directory->level, previous_level);
        previous_level = directory->level;
        previous_parent = directory->parent->number;
    }
}

// d8 would sit at level 9, so it moves under RR_MOVED at level 3. d7 keeps a relocation_link entry
// to it, and original_parent still points to d7.
TEST(PrimaryTree, NineLevelsRelocateTheDeepestFolderUnderRrMoved) {
    const SourceNode root = chain(9);
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    expect_within_eight_levels(tree);
    EXPECT_EQ(identifiers(tree.root()), (std::vector<std::string>{"D1", "RR_MOVED"}));
    const ImageDirectory* d7 = nullptr;
    for (const auto& directory : tree.directories)
        if (directory->identifier == "D7")
            d7 = directory.get();
    ASSERT_NE(d7, nullptr);
    ASSERT_EQ(d7->entries.size(), 1u);
    EXPECT_EQ(d7->entries[0].role, EntryRole::relocation_link);
    const ImageDirectory& moved = *d7->entries[0].directory;
    EXPECT_EQ(moved.identifier, "D8");
    EXPECT_EQ(moved.parent->identifier, "RR_MOVED");
    EXPECT_EQ(moved.original_parent, d7);
    EXPECT_EQ(moved.level, 3);
}

// The real rr_moved folder keeps RR_MOVED. The made folder takes the next numbered name, has no
// source node, and still reports a real name.
TEST(PrimaryTree, RelocationFolderAvoidsARealRrMoved) {
    SourceNode root = chain(9);
    root.children.push_back(folder("rr_moved"));
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    std::vector<std::string> real_names;
    for (const auto& entry : tree.root().entries)
        real_names.push_back(disc::iso::real_name(entry));
    EXPECT_EQ(identifiers(tree.root()), (std::vector<std::string>{"D1", "RR_MOVED", "RR_MOVED1"}));
    EXPECT_EQ(real_names, (std::vector<std::string>{"d1", "rr_moved", "rr_moved1"}));
    EXPECT_EQ(tree.root().entries[2].source, nullptr);
}

// After d8 lands at level 3, d9 to d13 fill levels 4 to 8, so d14 would reach 9 and moves too.
// Likewise d20 after d15 to d19.
TEST(PrimaryTree, VeryDeepTreesRelocateAgain) {
    const auto tree = disc::iso::build_primary_tree(chain(20), disc::iso::NameLength::long_31);
    expect_within_eight_levels(tree);
    EXPECT_EQ(tree.directories.size(), 22u); // 20 folders, the root and rr_moved
    int relocated = 0;
    for (const auto& directory : tree.directories)
        for (const auto& entry : directory->entries)
            relocated += entry.role == EntryRole::relocation_link ? 1 : 0;
    EXPECT_EQ(relocated, 3); // d8 -> level 3, d14 -> level 3, d20 -> level 3
}

// 65534 folders plus the root make 65535, the most that 16-bit path table parent numbers can hold.
// One more throws TooManyFolders.
TEST(PrimaryTree, PathTablesNumberAtMost65535Folders) {
    SourceNode root = folder("");
    for (int i = 0; i < 65534; ++i)
        root.children.push_back(folder(std::string("f").append(std::to_string(i))));
    EXPECT_EQ(disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31).directories.size(), 65535u);
    root.children.push_back(folder("one too many"));
    EXPECT_THROW((void)disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31), disc::iso::TooManyFolders);
}

// -C 0,11702 -J -R -l
disc::iso::ImageSettings homebrew_settings() {
    disc::iso::ImageSettings settings;
    settings.session_start = 11702;
    settings.joliet = true;
    settings.rock_ridge = true;
    settings.names = disc::iso::NameLength::long_31;
    return settings;
}

// The primary L path table follows 16 system-area sectors and three descriptor sectors after the
// session start. The empty file gets no data extent, so data_files holds two files while
// file_count counts three.
TEST(Layout, AddressesAreAbsoluteForTheSession) {
    const SourceNode root = folder("", {file("a.bin", 5000), file("empty"), folder("sub", {file("b.bin", 1)})});
    disc::iso::ImageSettings settings = homebrew_settings();
    const auto layout = disc::iso::lay_out_image(root, settings);
    EXPECT_EQ(layout.primary_path_table.l_sector, 11702u + 16 + 3);
    EXPECT_GT(layout.primary.root().extent, layout.joliet_path_table.m_sector);
    EXPECT_GT(layout.joliet->root().extent, layout.primary.root().extent);
    ASSERT_EQ(layout.data_files.size(), 2u);
    const std::uint32_t a = layout.data_extents.at(layout.data_files[0]);
    const std::uint32_t b = layout.data_extents.at(layout.data_files[1]);
    EXPECT_EQ(b, a + 3); // 5000 bytes take three sectors
    // total_sectors counts from the session start: up to b's last sector plus the trailing pad.
    EXPECT_EQ(layout.total_sectors, b + 1 + disc::iso::kTrailingPadSectors - 11702);
    EXPECT_EQ(layout.data_bytes, 5001u);
    EXPECT_EQ(layout.file_count, 3u);
    EXPECT_EQ(layout.directory_count, 2u);
}

// A file of 2^32 bytes does not fit the 32-bit size field and is refused by its path, while
// 0xFFFFFFFF bytes fits. A session start near the top of the 32-bit sector range pushes that same
// file's sectors past it, which is refused too.
TEST(Layout, RefusesWhatIsoCannotAddress) {
    const SourceNode big = folder("", {folder("sub", {file("huge.bin", std::uint64_t{1} << 32)})});
    disc::iso::ImageSettings settings = homebrew_settings();
    try {
        (void)disc::iso::lay_out_image(big, settings);
        ADD_FAILURE() << "a 4 GiB file accepted";
    } catch (const disc::Error& error) {
        EXPECT_NE(std::string(error.what()).find("src/huge.bin"), std::string::npos) << error.what();
    }
    const SourceNode largest = folder("", {file("just.bin", 0xFFFFFFFFull)});
    EXPECT_NO_THROW((void)disc::iso::lay_out_image(largest, settings));

    settings.session_start = 0xFFFFFF00u;
    EXPECT_THROW((void)disc::iso::lay_out_image(largest, settings), disc::Error);
}

} // namespace
