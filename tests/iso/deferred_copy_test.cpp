// An image made in a sink's own buffer that takes the large files by where their bytes are: once
// fetched, the same bytes as copied ones; a file that changes before its bytes are fetched is
// refused by the fetch that meets the change.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "image_layout.h"
#include "image_output.h"
#include "image_writer.h"
#include "tree_scan.h"

namespace {

namespace fs = std::filesystem;
using disc::iso::SourceNode;

// Keeps the image in memory; the sinks that lend room lend it 64 KiB at a time.
class MemorySink final : public disc::iso::ImageSink {
  public:
    enum class Kind { copies, lends, defers };
    // `refused`: deferrals refused first (the writer then reads those bytes itself).
    explicit MemorySink(Kind kind, int refused = 0) : kind_(kind), refused_(refused) {}

    void write(std::span<const std::uint8_t> bytes) override {
        image_.insert(image_.end(), bytes.begin(), bytes.end());
    }
    std::span<std::uint8_t> lent_space() override {
        if (kind_ == Kind::copies)
            return {};
        if (used_ == room_.size())
            hand_on();
        return std::span<std::uint8_t>(room_).subspan(used_);
    }
    void commit(std::size_t count) override { used_ += count; }
    bool defer(const std::shared_ptr<disc::DeferredBytes>& source, std::uint64_t offset,
               std::size_t count) override {
        if (kind_ != Kind::defers || refused_-- > 0)
            return false;
        deferred_.push_back({source, offset, image_.size() + used_, count});
        used_ += count;
        return true;
    }

    // The image, with the deferred bytes fetched now.
    std::vector<std::uint8_t> finish() {
        hand_on();
        for (const Deferred& range : deferred_)
            range.source->fetch(range.offset, image_.data() + range.at, 1, range.count, range.count);
        return image_;
    }
    [[nodiscard]] std::size_t deferred_ranges() const { return deferred_.size(); }

  private:
    struct Deferred {
        std::shared_ptr<disc::DeferredBytes> source;
        std::uint64_t offset;
        std::size_t at;
        std::size_t count;
    };
    void hand_on() {
        image_.insert(image_.end(), room_.begin(), room_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ = 0;
    }

    const Kind kind_;
    int refused_;
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> room_ = std::vector<std::uint8_t>(64 * 1024);
    std::size_t used_ = 0;
    std::vector<Deferred> deferred_;
};

class DeferredCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tarnwick-deferred-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        make_files();
        settings_.session_start = 11702;
        settings_.rock_ridge = true;
        volume_.name = "DEFERRED";
        volume_.date = 1700000000;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The files, as the scan sees them (a layout made before is no longer valid).
    void make_files() {
        root_ = SourceNode{};
        root_.kind = disc::iso::NodeKind::directory;
        add("a.bin", 300 * 1024 + 5, 'a');
        add("b.bin", 10, 'b');
        add("c.bin", 700 * 1024, 'c');
        add("empty.bin", 0, 'e');
    }

    void add(const std::string& name, std::size_t size, char seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + static_cast<char>(i % 239));
        std::ofstream((folder_ / name).string(), std::ios::binary) << bytes;
        SourceNode node = disc::iso::scan_file((folder_ / name).string());
        node.name = name;
        root_.children.push_back(std::move(node));
    }

    std::vector<std::uint8_t> image(MemorySink& sink, const disc::iso::ImageLayout& layout) {
        disc::iso::write_image(layout, volume_, sink, {}, {});
        return sink.finish();
    }

    fs::path folder_;
    SourceNode root_;
    disc::iso::ImageSettings settings_;
    disc::iso::VolumeInfo volume_;
};

TEST_F(DeferredCopy, FetchedBytesMakeTheImageCopiedOnesMake) {
    const disc::iso::ImageLayout layout = disc::iso::lay_out_image(root_, settings_);
    MemorySink copying(MemorySink::Kind::copies);
    const std::vector<std::uint8_t> want = image(copying, layout);
    struct Case {
        const char* label;
        MemorySink::Kind kind;
        int refused;
    };
    for (const Case& c :
         {Case{"lent room", MemorySink::Kind::lends, 0}, Case{"deferred", MemorySink::Kind::defers, 0},
          Case{"the first pieces refused", MemorySink::Kind::defers, 3}}) {
        MemorySink sink(c.kind, c.refused);
        EXPECT_TRUE(image(sink, layout) == want) << c.label;
        if (c.kind == MemorySink::Kind::defers) {
            EXPECT_GT(sink.deferred_ranges(), 0u) << c.label;
        }
    }
}

// The check after the copy moves to the fetch that completes the file: a file grown or cut short
// after the writer moved on is refused, by name, when its bytes are fetched.
TEST_F(DeferredCopy, AFileChangedBeforeItsBytesAreFetchedIsRefused) {
    struct Case {
        const char* label;
        const char* file;
        void (*change)(const fs::path&);
    };
    for (const Case& c :
         {Case{"grown", "c.bin", [](const fs::path& path) { std::ofstream(path, std::ios::app) << "x"; }},
          Case{"cut short", "a.bin", [](const fs::path& path) { fs::resize_file(path, 1000); }}}) {
        make_files();
        const disc::iso::ImageLayout layout = disc::iso::lay_out_image(root_, settings_);
        MemorySink sink(MemorySink::Kind::defers);
        disc::iso::write_image(layout, volume_, sink, {}, {});
        c.change(folder_ / c.file);
        try {
            (void)sink.finish();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const disc::Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      (folder_ / c.file).string() +
                          ": changed while the image was being made; run again when it "
                          "is final")
                << c.label;
        }
    }
}

} // namespace
