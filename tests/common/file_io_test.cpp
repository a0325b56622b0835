#include "common/error.h"
#include "common/file_io.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

class AtomicOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("tarnwick-file-io-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string read_all(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_;
};

TEST_F(AtomicOutput, CommittedFileReplacesTheOldOneAndLeavesNothingBeside) {
    const fs::path target = folder_ / "out.bin";
    std::ofstream(target) << "old";
    {
        disc::AtomicOutputFile out(target.string());
        const std::vector<std::uint8_t> data{'n', 'e', 'w'};
        out.write(data);
        out.write_zeros(2);
        EXPECT_EQ(read_all(target), "old"); // nothing visible before commit
        out.commit();
    }
    EXPECT_EQ(read_all(target), std::string("new\0\0", 5));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(AtomicOutput, AbandonedFileLeavesTheOldOneIntact) {
    const fs::path target = folder_ / "out.bin";
    std::ofstream(target) << "old";
    {
        disc::AtomicOutputFile out(target.string());
        out.write_zeros(1000);
    }
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

#ifndef _WIN32
TEST_F(AtomicOutput, InterruptRemovesThePartialFileAndStillEndsTheProcess) {
    const fs::path target = folder_ / "out.bin";
    std::ofstream(target) << "old";
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                disc::AtomicOutputFile out(target.string());
                out.write_zeros(1000);
                std::raise(signal_number);
            },
            ::testing::KilledBySignal(signal_number), "")
            << "signal " << signal_number;
        EXPECT_EQ(read_all(target), "old") << "signal " << signal_number;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
            << "signal " << signal_number << ": the partial file is left";
    }
}
#endif

TEST_F(AtomicOutput, MissingFolderIsNamedInTheError) {
    const std::string target = (folder_ / "missing" / "out.bin").string();
    try {
        disc::AtomicOutputFile out(target);
        FAIL() << "expected an error";
    } catch (const disc::Error& error) {
        EXPECT_NE(std::string(error.what()).find("does not exist"), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).rfind(target, 0), 0u) << error.what();
    }
}

TEST_F(AtomicOutput, InputFileReportsMissingFileAndShortRead) {
    EXPECT_THROW(disc::InputFile((folder_ / "nope").string()), disc::Error);
    std::ofstream(folder_ / "short") << "abc";
    disc::InputFile in((folder_ / "short").string());
    EXPECT_EQ(in.size(), 3u);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_THROW(in.read_at(0, buffer), disc::Error);
}

} // namespace
