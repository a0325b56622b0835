// The small files of an image read on a thread of their own: the bytes in order, the files left
// to the writer, each error at its file's turn, and never more than the window ahead.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "file_read_ahead.h"
#include "tree_scan.h"

namespace {

namespace fs = std::filesystem;
using disc::iso::FileReadAhead;
using disc::iso::SourceNode;

class ReadAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("tarnwick-read-ahead-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string contents(std::size_t size, char seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + static_cast<char>(i % 251));
        return bytes;
    }

    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Writes the file and adds it as the scan would see it.
    void add(const std::string& name, const std::string& bytes) {
        write(folder_ / name, bytes);
        nodes_.push_back(disc::iso::scan_file((folder_ / name).string()));
    }

    [[nodiscard]] std::vector<const SourceNode*> order() const {
        std::vector<const SourceNode*> files;
        for (const SourceNode& node : nodes_)
            files.push_back(&node);
        return files;
    }

    static std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    static std::string numbered(std::string name, int number) {
        name += std::to_string(number);
        return name;
    }

    fs::path folder_;
    std::vector<SourceNode> nodes_;
};

class MadeBytes final : public disc::iso::GeneratedContent {
  public:
    [[nodiscard]] std::uint64_t size() const override { return 3; }
    [[nodiscard]] std::int64_t modified() const override { return 0; }
    void write_to(const std::function<void(std::span<const std::uint8_t>)>& sink) const override {
        const std::uint8_t bytes[] = {1, 2, 3};
        sink(bytes);
    }
};

TEST_F(ReadAhead, SmallFilesComeInOrderAndTheOthersAreLeftToTheWriter) {
    const std::size_t large = FileReadAhead::kLargestFileAhead + 1;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) { // many batches through a window of a few files
        expected.push_back(contents(static_cast<std::size_t>(1 + i * 37 % 5000), static_cast<char>(i)));
        add(numbered("f", i), expected.back());
        if (i == 100) {
            add("large", contents(large, 'L'));
            expected.emplace_back();
        }
        if (i == 200) {
            SourceNode made;
            made.path = "MADE.BIN";
            made.size = 3;
            made.content = std::make_shared<MadeBytes>();
            nodes_.push_back(made);
            expected.emplace_back();
        }
    }
    add("empty", "");
    expected.emplace_back();
    const std::vector<const SourceNode*> files = order();
    for (const unsigned readers : {1u, 2u, 3u}) {
        FileReadAhead ahead(files, 16 * 1024, readers);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::vector<std::uint8_t>* bytes = ahead.next();
            const bool by_writer = files[i]->size > FileReadAhead::kLargestFileAhead || files[i]->content;
            ASSERT_EQ(bytes == nullptr, by_writer) << files[i]->path << " with " << readers << " readers";
            if (bytes != nullptr)
                EXPECT_EQ(text(*bytes), expected[i]) << files[i]->path << " with " << readers << " readers";
            else
                ahead.copied(files[i]->size);
        }
    }
}

TEST_F(ReadAhead, EachErrorComesAtItsFilesTurn) {
    struct Case {
        const char* label;
        void (*change)(const fs::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"removed after the scan", [](const fs::path& path) { fs::remove(path); }, nullptr},
        {"grown after the scan", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "more"; },
         "changed while the image was being made; run again when it is final"},
        {"a folder now",
         [](const fs::path& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        nodes_.clear();
        for (int i = 0; i < 5; ++i)
            add(numbered(c.label, i), contents(100, 'a'));
        c.change(nodes_[3].path);
        const std::vector<const SourceNode*> files = order();
        FileReadAhead ahead(files, FileReadAhead::kDefaultWindow, 3); // the files after it are read too
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(ahead.next(), nullptr) << c.label;
        try {
            (void)ahead.next();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const disc::Error& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(nodes_[3].path + ": ", 0), 0u) << message;
            if (c.reason != nullptr) {
                EXPECT_EQ(message, nodes_[3].path + ": " + c.reason);
            }
        }
        fs::remove_all(nodes_[3].path);
    }
}

// A small file after a large one is not read until the writer is within the window of it: a change
// made while the large file is copied is seen.
TEST_F(ReadAhead, StaysWithinTheWindowOfTheWriter) {
    const std::size_t large = 4 * FileReadAhead::kLargestFileAhead;
    add("large", contents(large, 'L'));
    add("late", "before");
    const std::vector<const SourceNode*> files = order();
    FileReadAhead ahead(files, FileReadAhead::kLargestFileAhead);
    ASSERT_EQ(ahead.next(), nullptr);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(100)); // time to read "late" too early, were it allowed
    write(folder_ / "late", "after!");   // same size; only the time may tell, so compare the bytes
    ahead.copied(large);
    try {
        const std::vector<std::uint8_t>* bytes = ahead.next();
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(text(*bytes), "after!"); // read after the change (its time may equal the scan's)
    } catch (const disc::Error& error) {
        EXPECT_NE(std::string(error.what()).find("changed while the image was being made"),
                  std::string::npos);
    }
}

TEST_F(ReadAhead, StopsWhenTheWriterGivesUpHalfWay) {
    for (int i = 0; i < 200; ++i)
        add(numbered("f", i), contents(4000, 'x'));
    const std::vector<const SourceNode*> files = order();
    FileReadAhead ahead(files, 8192);
    ASSERT_NE(ahead.next(), nullptr);
    // Destroyed with the reader waiting for the writer: the test ends.
}

} // namespace
