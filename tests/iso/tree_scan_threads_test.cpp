// A folder scan on several threads gives what a scan on one gives: the same tree, the same
// warnings in the same order, and the same error when there are several.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/error.h"
#include "tree_scan.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using disc::iso::SourceNode;

class ScanThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("tarnwick-scan-threads-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void file(const std::string& path, std::size_t size) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream((root_ / path).string(), std::ios::binary) << std::string(size, 'x');
    }

    // Every node on a line of its own, depth first: what a scan found, and in which order.
    static void describe(const SourceNode& node, std::vector<std::string>& lines) {
        lines.push_back(node.path + " " + std::to_string(static_cast<int>(node.kind)) + " " +
                        std::to_string(node.size) + " " + node.link_target);
        for (const SourceNode& child : node.children)
            describe(child, lines);
    }

    struct Outcome {
        std::vector<std::string> tree;
        std::vector<std::string> warnings;
        std::string error;
    };

    Outcome scan(unsigned threads, disc::iso::LinkHandling links = disc::iso::LinkHandling::record) const {
        Outcome outcome;
        disc::iso::ScanOptions options;
        options.threads = threads;
        options.links = links;
        options.warn = [&outcome](const std::string& line) { outcome.warnings.push_back(line); };
        options.leave_out = [](const std::string& name, const std::string&) { return name == "left-out"; };
        try {
            describe(disc::iso::scan_tree(root_.string(), options), outcome.tree);
        } catch (const disc::Error& error) {
            outcome.error = error.what();
        }
        return outcome;
    }

    void expect_as_on_one_thread(const char* label,
                                 disc::iso::LinkHandling links = disc::iso::LinkHandling::record) const {
        const Outcome one = scan(1, links);
        for (const unsigned threads : {2u, 3u, 8u}) {
            const Outcome many = scan(threads, links);
            EXPECT_EQ(many.tree, one.tree) << label << ", " << threads << " threads";
            EXPECT_EQ(many.warnings, one.warnings) << label << ", " << threads << " threads";
            EXPECT_EQ(many.error, one.error) << label << ", " << threads << " threads";
        }
    }

    fs::path root_;
};

TEST_F(ScanThreads, TheTreeIsTheOneThreadsTree) {
    // One folder on the way down, then many side by side, of every depth; a folder left out.
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < a + 1; ++b)
            file("only/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(a * 10 + b),
                 a + b);
    file("only/top.bin", 7);
    file("only/d2/left-out/hidden.bin", 1);
    fs::create_directories(root_ / "only" / "empty");
    const Outcome one = scan(1);
    ASSERT_TRUE(one.error.empty()) << one.error;
    ASSERT_EQ(one.tree.size(), 1u + 1u + 1u + 5u + 15u + 15u + 1u); // root, only, empty, d*, e*, f*, top.bin
    expect_as_on_one_thread("plain folders");
}

#ifndef _WIN32
// Warnings from every folder, in the order of the walk.
TEST_F(ScanThreads, WarningsComeInTheOrderOfTheWalk) {
    for (const char* folder : {"a", "b", "c", "d"}) {
        file(std::string(folder) + "/data.bin", 3);
        fs::create_symlink("data.bin", root_ / folder / "link");
        ASSERT_EQ(::mkfifo((root_ / folder / "pipe").c_str(), 0600), 0);
        fs::create_directories(root_ / folder / "deeper");
        fs::create_symlink("../data.bin", root_ / folder / "deeper" / "link");
    }
    const Outcome one = scan(1);
    ASSERT_EQ(one.warnings.size(), 12u);
    expect_as_on_one_thread("links and pipes");
}

// With links followed: a link back up to a folder on the way is refused also when the walk of
// that folder began on another thread, and of two errors the first in the walk's order is the
// one reported, whichever thread meets it first.
TEST_F(ScanThreads, TheFirstErrorOfTheWalkIsTheOneReported) {
    for (const char* folder : {"a", "b", "c"})
        file(std::string(folder) + "/x/data.bin", 3);
    fs::create_directory_symlink("../..", root_ / "b" / "x" / "up");
    expect_as_on_one_thread("a loop", disc::iso::LinkHandling::follow);
    EXPECT_NE(scan(2, disc::iso::LinkHandling::follow).error.find("a folder it lies in"), std::string::npos);

    fs::create_symlink("nowhere", root_ / "c" / "x" / "dangling");
    const Outcome both = scan(3, disc::iso::LinkHandling::follow);
    EXPECT_NE(both.error.find((root_ / "b" / "x" / "up").string()), std::string::npos) << both.error;
    expect_as_on_one_thread("two errors", disc::iso::LinkHandling::follow);
}
#endif

} // namespace
