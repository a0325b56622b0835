#include "common/error.h"
#include "common/file_io.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// What was written can be read back before the commit (to judge it), and writing goes on at the end.
TEST_F(AtomicOutput, ReadsBackWhatWasWrittenAndWritesOnAtTheEnd) {
    const fs::path target = folder_ / "out.bin";
    disc::AtomicOutputFile out(target.string());
    const std::vector<std::uint8_t> first{'a', 'b', 'c', 'd', 'e'};
    out.write(first);
    std::vector<std::uint8_t> back(3);
    out.read_at(1, back);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{'b', 'c', 'd'}));
    const std::vector<std::uint8_t> more{'f', 'g'};
    out.write(more);
    out.read_at(4, back);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{'e', 'f', 'g'}));
    std::vector<std::uint8_t> past(2);
    EXPECT_THROW(out.read_at(6, past), disc::Error); // only what was written
    out.commit();
    EXPECT_EQ(read_all(target), "abcdefg");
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

// The folder an output goes into: missing, or a file where a folder should be, named as it is.
TEST_F(AtomicOutput, FolderThatIsNotThereOrNotAFolderIsNamedInTheError) {
    std::ofstream(folder_ / "boot.bin") << "a file";
    const std::string missing = (folder_ / "missing").string();
    const std::string boot = (folder_ / "boot.bin").string();
    struct Case {
        fs::path target;
        std::string reason;
    };
    for (const Case& c : {
             Case{folder_ / "missing" / "out.bin", "the folder " + missing + " does not exist"},
             Case{folder_ / "missing" / "deeper" / "out.bin",
                  "the folder " + (folder_ / "missing" / "deeper").string() + " does not exist"},
             Case{folder_ / "boot.bin" / "out.bin", boot + " is a file, not a folder"},
             Case{folder_ / "boot.bin" / "sub" / "out.bin", boot + " is a file, not a folder"},
         }) {
        const std::string target = c.target.string();
        try {
            disc::AtomicOutputFile out(target);
            ADD_FAILURE() << "no error for " << target;
        } catch (const disc::Error& error) {
            EXPECT_EQ(std::string(error.what()), target + ": " + c.reason);
        }
        EXPECT_THROW(disc::check_output_folder(target), disc::Error) << target;
    }
    EXPECT_NO_THROW(disc::check_output_folder((folder_ / "new.bin").string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// Removing an older output: gone when it is there, silence when there is nothing to remove, even
// for a name that cannot exist, and a folder is never removed.
TEST_F(AtomicOutput, RemovingWhatIsNotThereSaysNothing) {
    std::ofstream(folder_ / "old.iso") << "older";
    fs::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "boot.bin") << "a file";
    disc::remove_file_if_present((folder_ / "old.iso").string());
    EXPECT_FALSE(fs::exists(folder_ / "old.iso"));
    for (const fs::path& absent : {folder_ / "never.iso", folder_ / "missing" / "x.iso", folder_ / "boot.bin" / "x.iso",
                                   folder_ / std::string(300, 'n')}) {
        EXPECT_NO_THROW(disc::remove_file_if_present(absent.string())) << absent.string().size();
    }
    EXPECT_NO_THROW(disc::remove_file_if_present((folder_ / "sub").string()));
    EXPECT_TRUE(fs::is_directory(folder_ / "sub"));
}

TEST_F(AtomicOutput, InputFileReportsMissingFileAndShortRead) {
    EXPECT_THROW(disc::InputFile((folder_ / "nope").string()), disc::Error);
    std::ofstream(folder_ / "short") << "abc";
    disc::InputFile in((folder_ / "short").string());
    EXPECT_EQ(in.size(), 3u);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_THROW(in.read_at(0, buffer), disc::Error);
}

// Each destination as the tools would be given it: refused with its reason, or allowed (nullopt).
TEST_F(AtomicOutput, DestinationCheckRefusesWhatWouldBeLostOrReplaced) {
    std::ofstream(folder_ / "in.iso") << "the user's ISO";
    std::ofstream(folder_ / "old.cdi") << "an older image";
    fs::create_directories(folder_ / "sub");
    const std::string in = (folder_ / "in.iso").string();
    struct Case {
        std::string label;
        std::string destination;
        std::optional<std::string> reason;
        std::string input{}; // "in.iso" when empty
    };
    std::vector<Case> cases{
        {"missing", (folder_ / "new.cdi").string(), std::nullopt},
        {"an older output", (folder_ / "old.cdi").string(), std::nullopt},
        {"a folder", (folder_ / "sub").string(), "is a folder, not a file"},
        {"the input, same spelling", in, "is the ISO itself (" + in + ")"},
        {"the input by ./", (folder_ / "." / "in.iso").string(), "is the ISO itself"},
        {"the input by ..", (folder_ / "sub" / ".." / "in.iso").string(), "is the ISO itself"},
    };
#ifdef _WIN32
    std::string upper = in;
    for (std::size_t i = upper.size() - 6; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    cases.push_back({"the input in other case", upper, "is the ISO itself"});
    std::ofstream(folder_ / "a long file name.iso") << "long";
    std::wstring short_name(MAX_PATH, L'\0');
    const std::wstring long_name = (folder_ / "a long file name.iso").wstring();
    short_name.resize(GetShortPathNameW(long_name.c_str(), short_name.data(), MAX_PATH));
    if (!short_name.empty() && short_name != long_name)
        cases.push_back({"the input by its short name", fs::path(short_name).string(), "is the ISO itself",
                         fs::path(long_name).string()});
    else
        std::cout << "no short name on this volume; that case is not run\n";
#else
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_directory_symlink(folder_, folder_ / "link");
    cases.push_back({"a FIFO", (folder_ / "fifo").string(), "is a FIFO (named pipe), not a file"});
    cases.push_back({"a device", "/dev/null", "is a device, not a file"});
    cases.push_back({"the input through a linked folder", (folder_ / "link" / "in.iso").string(), "is the ISO itself"});
#endif
    for (const Case& c : cases) {
        const std::vector<disc::ToolInput> inputs{{c.input.empty() ? in : c.input, "the ISO"}};
        try {
            disc::check_output_destination(c.destination, inputs);
            EXPECT_FALSE(c.reason) << c.label << ": allowed";
        } catch (const disc::Error& error) {
            const std::string text = error.what();
            ASSERT_TRUE(c.reason) << c.label << ": " << text;
            EXPECT_EQ(text.rfind(c.destination + ": ", 0), 0u) << c.label << ": " << text;
            EXPECT_NE(text.find(*c.reason), std::string::npos) << c.label << ": " << text;
        }
    }
    // Refused before anything is created: the AtomicOutputFile makes the same check.
    EXPECT_THROW(disc::AtomicOutputFile((folder_ / "sub").string()), disc::Error);
    EXPECT_EQ(std::ifstream(in).get(), 't');
}

TEST_F(AtomicOutput, PartialFileHasAShortNameOfItsOwnSoLongOutputNamesWork) {
    // 255 bytes, the longest name most file systems allow: no room for a suffix.
    const fs::path target = folder_ / (std::string(251, 'n') + ".iso");
    {
        disc::AtomicOutputFile out(target.string());
        out.write_zeros(10);
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(folder_))
            others.push_back(entry.path().filename().string());
        ASSERT_EQ(others.size(), 1u);
        EXPECT_TRUE(disc::is_partial_output_name(others[0])) << others[0];
        EXPECT_LT(others[0].size(), 32u) << others[0];
        out.commit();
    }
    EXPECT_EQ(fs::file_size(target), 10u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST(PartialOutputName, OnlyOurOwnFormMatches) {
    const std::vector<std::pair<std::string, bool>> cases{
        {".~part-1234-1", true},       {".~part-4294967295-12", true}, {".~part-1234-", false},
        {".~part--1", false},          {".~part-12a4-1", false},       {".~part-1234-1.iso", false},
        {"~part-1234-1", false},       {".game.iso.partial", false},   {"", false},
        {".~part-12345678901-1", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(disc::is_partial_output_name(name), expected) << name;
}

TEST_F(AtomicOutput, InsideFolderFollowsIdentityNotSpelling) {
    fs::create_directories(folder_ / "src" / "deep");
    fs::create_directories(folder_ / "other");
    const std::string src = (folder_ / "src").string();
    struct Case {
        fs::path path;
        bool inside;
    };
    std::vector<Case> cases{
        {folder_ / "src" / "out.iso", true},
        {folder_ / "src" / "deep" / "out.iso", true},
        {folder_ / "src" / "deep" / ".." / "out.iso", true},
        {folder_ / "other" / ".." / "src" / "out.iso", true},
        {folder_ / "other" / "out.iso", false},
        {folder_ / "out.iso", false},
        {folder_ / "missing" / "out.iso", false},
    };
#ifndef _WIN32
    fs::create_directory_symlink(folder_ / "src", folder_ / "link");
    cases.push_back({folder_ / "link" / "out.iso", true});
#endif
    for (const Case& c : cases)
        EXPECT_EQ(disc::is_inside_folder(c.path.string(), src), c.inside) << c.path;
    EXPECT_TRUE(disc::is_inside_folder((folder_ / "src" / "deep" / "x").string(), (folder_ / "src" / "." ).string()));
    EXPECT_FALSE(disc::is_inside_folder((folder_ / "src" / "x").string(), (folder_ / "src" / "deep").string()));
}

#ifndef _WIN32
// Inputs that are not regular files are refused at once; a FIFO must not wait for a writer.
TEST_F(AtomicOutput, InputThatIsNotAFileIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_directories(folder_ / "dir");
    const std::vector<std::pair<std::string, std::string>> cases{
        {(folder_ / "fifo").string(), "is a FIFO (named pipe), not a file"},
        {(folder_ / "dir").string(), "is a folder, not a file"},
        {"/dev/null", "is a device, not a file"},
    };
    ::alarm(30); // a blocking open ends the test instead of hanging it
    for (const auto& [path, reason] : cases) {
        for (const bool update : {false, true}) {
            try {
                if (update)
                    disc::UpdateFile file(path);
                else
                    disc::InputFile file(path);
                ADD_FAILURE() << path << ": opened";
            } catch (const disc::Error& error) {
                EXPECT_EQ(std::string(error.what()), path + ": " + reason);
            }
        }
    }
    ::alarm(0);
}
#endif

TEST_F(AtomicOutput, StampFollowsSizeAndModificationTime) {
    const fs::path path = folder_ / "a.bin";
    std::ofstream(path) << "abc";
    const disc::FileStamp before = disc::InputFile(path.string()).stamp();
    EXPECT_EQ(before.size, 3u);
    std::ofstream(path, std::ios::app) << "d";
    EXPECT_NE(disc::InputFile(path.string()).stamp(), before);
    fs::resize_file(path, 3);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    const disc::FileStamp touched = disc::InputFile(path.string()).stamp();
    EXPECT_EQ(touched.size, 3u);
    EXPECT_NE(touched, before);
}

} // namespace
