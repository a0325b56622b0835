#include "image_tree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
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

// The plain rule the named tree must follow: in real-name order, each entry takes its mapped
// name or else the first numbered alternative no earlier entry holds.
std::map<std::string, std::string> first_free_names(const SourceNode& root, disc::iso::NameLength length) {
    std::vector<const SourceNode*> order;
    for (const SourceNode& child : root.children)
        order.push_back(&child);
    std::stable_sort(order.begin(), order.end(), [](const SourceNode* a, const SourceNode* b) { return a->name < b->name; });
    std::set<std::string> taken;
    std::map<std::string, std::string> names;
    for (const SourceNode* node : order) {
        const bool is_file = node->kind != NodeKind::directory;
        const std::string mapped = is_file ? disc::iso::primary_file_name(node->name, length)
                                           : disc::iso::primary_directory_name(node->name, length);
        std::string candidate = mapped;
        for (std::size_t n = 1; taken.count(candidate) != 0; ++n)
            candidate = disc::iso::numbered_primary_name(mapped, n, is_file, length);
        taken.insert(candidate);
        names[node->name] = is_file ? candidate + ";1" : candidate;
    }
    return names;
}

// Many names that map alike, among names that look like their numbered forms: the fast
// numbering must give exactly what the first-free rule gives.
TEST(PrimaryTree, ManyNamesSharingAPrefixAreNumberedByTheFirstFreeRule) {
    SourceNode root = folder("");
    const std::string prefix = "a_rather_long_shared_name_prefix_";
    for (int i = 0; i < 1200; ++i)
        root.children.push_back(file(prefix + std::to_string(i) + ".dat"));
    for (const char* name : {"A_RATHER1.DAT", "A_RATHER_LONG_SHARED_NAME_12.DAT", "a_rather10.dat", "A_RATH100.DAT"})
        root.children.push_back(file(name));
    for (int i = 0; i < 40; ++i)
        root.children.push_back(folder(prefix + "folder_" + std::to_string(i)));
    for (const auto length : {disc::iso::NameLength::short_8_3, disc::iso::NameLength::long_31}) {
        const auto expected = first_free_names(root, length);
        const auto tree = disc::iso::build_primary_tree(root, length);
        std::set<std::string> seen;
        ASSERT_EQ(tree.root().entries.size(), root.children.size());
        for (const auto& entry : tree.root().entries) {
            EXPECT_EQ(entry.identifier, expected.at(entry.source->name)) << entry.source->name;
            EXPECT_TRUE(seen.insert(entry.identifier).second) << entry.identifier;
        }
    }
}

// Rock Ridge counts a folder's subfolders: a relocated folder where it stood, rr_moved in the root.
TEST(PrimaryTree, LinkCountsCountRelocatedFoldersWhereTheyStood) {
    SourceNode root = chain(9);
    root.children.push_back(folder("other"));
    root.children.push_back(file("f.txt"));
    const auto tree = disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31);
    std::map<std::string, std::uint32_t> links;
    for (const auto& directory : tree.directories)
        links[directory->identifier] = disc::iso::directory_links(*directory);
    EXPECT_EQ(links[std::string(1, '\0')], 5u); // d1, other and rr_moved
    EXPECT_EQ(links["RR_MOVED"], 3u);            // d8
    EXPECT_EQ(links["D7"], 3u);                  // d8, moved away
    EXPECT_EQ(links["D8"], 3u); // d9
    EXPECT_EQ(links["D9"], 2u);
    EXPECT_EQ(links["OTHER"], 2u);
}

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
    EXPECT_EQ(tree.relocated[0]->source->name, "d8");
    EXPECT_EQ(tree.relocated[0]->parent->identifier, "RR_MOVED");

    const auto joliet = disc::iso::build_joliet_tree(
        folder("", {file(std::string(70, 'x') + "1"), file(std::string(70, 'x') + "2"), file("ok.txt")}));
    changes.clear();
    for (const auto& change : joliet.name_changes)
        changes.push_back(change.name + (change.numbered ? " numbered" : " cut"));
    // In recorded order: '1' sorts before 'x'.
    EXPECT_EQ(changes, (std::vector<std::string>{std::string(63, 'x') + "1 numbered", std::string(64, 'x') + " cut"}));
    EXPECT_TRUE(joliet.relocated.empty());
}

TEST(JolietTree, KeepsRealNamesAndShape) {
    const SourceNode root = chain(10);
    const auto tree = disc::iso::build_joliet_tree(root);
    EXPECT_EQ(tree.directories.size(), 11u);
    EXPECT_EQ(tree.directories.back()->level, 11);
    EXPECT_EQ(tree.root().entries[0].identifier, std::string("\0d\0001", 4));
}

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

TEST(PrimaryTree, PathTablesNumberAtMost65535Folders) {
    SourceNode root = folder("");
    for (int i = 0; i < 65534; ++i)
        root.children.push_back(folder(std::string("f").append(std::to_string(i))));
    EXPECT_EQ(disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31).directories.size(), 65535u);
    root.children.push_back(folder("one too many"));
    EXPECT_THROW((void)disc::iso::build_primary_tree(root, disc::iso::NameLength::long_31), disc::iso::TooManyFolders);
}

TEST(Layout, AddressesAreAbsoluteForTheSession) {
    const SourceNode root = folder("", {file("a.bin", 5000), file("empty"), folder("sub", {file("b.bin", 1)})});
    disc::iso::ImageSettings settings{11702, true, true, disc::iso::NameLength::long_31, {}};
    const auto layout = disc::iso::lay_out_image(root, settings);
    EXPECT_EQ(layout.primary_path_table.l_sector, 11702u + 16 + 3);
    EXPECT_GT(layout.primary.root().extent, layout.joliet_path_table.m_sector);
    EXPECT_GT(layout.joliet->root().extent, layout.primary.root().extent);
    ASSERT_EQ(layout.data_files.size(), 2u);
    const std::uint32_t a = layout.data_extents.at(layout.data_files[0]);
    const std::uint32_t b = layout.data_extents.at(layout.data_files[1]);
    EXPECT_EQ(b, a + 3); // 5000 bytes take three sectors
    EXPECT_EQ(layout.total_sectors, b + 1 + disc::iso::kTrailingPadSectors - 11702);
    EXPECT_EQ(layout.data_bytes, 5001u);
    EXPECT_EQ(layout.file_count, 3u);
    EXPECT_EQ(layout.directory_count, 2u);
}

TEST(Layout, RefusesWhatIsoCannotAddress) {
    const SourceNode big = folder("", {folder("sub", {file("huge.bin", std::uint64_t{1} << 32)})});
    disc::iso::ImageSettings settings{11702, true, true, disc::iso::NameLength::long_31, {}};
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
