/*
 * Tests the file helpers used to write disc images. AtomicOutputFile writes to a partial file with
 * a short name of its own and puts it at the target only on commit; the partial file disappears
 * when the object is abandoned or the process gets SIGINT, SIGTERM or SIGHUP. OutputFileSet
 * brackets each commit with committing and committed in a fixed order, and removes what a failed
 * run made until keep is called. InputFile and UpdateFile refuse non-regular files at once. The
 * path checks refuse destinations that are folders, devices, FIFOs or the input itself, however it
 * is spelled.
 */
#include "common/error.h"
#include "common/file_io.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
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
        // The random seed and the test name keep concurrent or repeated runs apart; remove_all
        // first clears anything a killed earlier run left behind.
        folder_ = fs::temp_directory_path() /
                  ("tarnwick-file-io-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Reads the file as text; a missing file gives an empty string.
    static std::string read_all(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_;
};

// Writes "new" plus 2 zero bytes. The target keeps "old" until commit and then holds exactly 5
// bytes. The folder holds one entry, so no partial file is left beside it.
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
    // Built with an explicit length of 5, because the zero bytes would otherwise end the literal.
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
    // Reads back bytes 1..3 of "abcde"; reading does not move where later writes go.
    out.read_at(1, back);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{'b', 'c', 'd'}));
    const std::vector<std::uint8_t> more{'f', 'g'};
    out.write(more);
    // Bytes 4..6 span both writes: 'e' from the first and "fg" from the second.
    out.read_at(4, back);
    EXPECT_EQ(back, (std::vector<std::uint8_t>{'e', 'f', 'g'}));
    std::vector<std::uint8_t> past(2);
    // Offset 6 plus 2 bytes needs byte 7, but only bytes 0..6 exist.
    EXPECT_THROW(out.read_at(6, past), disc::Error); // only what was written
    out.commit();
    EXPECT_EQ(read_all(target), "abcdefg");
}

// The object ends without commit: the old file stays and the partial one is gone.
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
// EXPECT_EXIT runs the block in a child process. The child must still die by the same signal, and
// the old target and a single directory entry must remain afterwards.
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

// The files of a run of several into one folder: all kept, or none, with the folder when the run made it.
class OutputSet : public AtomicOutput {
  protected:
    // Writes the first `finished` of three files through the set (and the next one half-way), in a
    // new folder or one holding a user's file; keeps them when asked.
    void run(const fs::path& folder, std::size_t finished, bool keep) {
        std::vector<std::string> paths;
        for (const char* name : {"track01.raw", "track02.raw", "track03.iso"})
            paths.push_back((folder / name).string());
        // The set gets the folder and the ordered list of its files; make_folder runs before any
        // file is opened in it.
        disc::OutputFileSet set(folder.string(), paths);
        set.make_folder();
        for (std::size_t i = 0; i < finished; ++i) {
            disc::AtomicOutputFile out(paths[i]);
            out.write_zeros(100);
            // committing names the file about to be committed and committed confirms it.
            // TheNextFileOnly shows that committing accepts only the next path in the list.
            set.committing(paths[i]);
            out.commit();
            set.committed();
        }
        // An optional keeps the half-written file alive to the end of run, where the raise happens
        // while its partial file still exists.
        std::optional<disc::AtomicOutputFile> partial;
        if (finished < paths.size()) {
            partial.emplace(paths[finished]);
            partial->write_zeros(100);
        }
        // After keep, the files belong to the user and are no longer removed.
        if (keep)
            set.keep();
        // Raised last, so the handlers face finished files, a partial file and perhaps a folder
        // the run made.
        if (interrupt_with_)
            std::raise(interrupt_with_);
    }

    // Zero means run returns normally without raising.
    int interrupt_with_ = 0;
};

TEST_F(OutputSet, KeptOrRemovedWithTheFolderTheRunMade) {
    // A user's file that must survive every case.
    std::ofstream(folder_ / "mine.txt") << "mine";
    struct Case {
        const char* what;
        bool new_folder;
        std::size_t finished;
        bool keep;
        // The names expected in the folder afterwards, sorted. An empty list for a new folder
        // means the folder itself must be gone.
        std::vector<std::string> left; // in the folder afterwards; empty: no folder (a new one)
    };
    for (const Case& c : {
             Case{"kept, new folder", true, 3, true, {"track01.raw", "track02.raw", "track03.iso"}},
             Case{"kept, the user's folder", false, 3, true, {"mine.txt", "track01.raw", "track02.raw", "track03.iso"}},
             Case{"failed after two, new folder", true, 2, false, {}},
             Case{"failed after two, the user's folder", false, 2, false, {"mine.txt"}},
             Case{"failed before any, new folder", true, 0, false, {}},
         }) {
        // The subfolder "new" does not exist yet, so the set creates it; otherwise the user's
        // folder is used.
        const fs::path folder = c.new_folder ? folder_ / "new" : folder_;
        run(folder, c.finished, c.keep);
        std::vector<std::string> left;
        if (fs::exists(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        if (c.new_folder && c.left.empty())
            EXPECT_FALSE(fs::exists(folder)) << c.what;
        else
            EXPECT_EQ(left, c.left) << c.what;
        // Clears each case's leftovers so the next case starts from the user's file alone.
        if (c.new_folder)
            fs::remove_all(folder);
        for (const char* name : {"track01.raw", "track02.raw", "track03.iso"})
            fs::remove(folder_ / name);
    }
    EXPECT_EQ(read_all(folder_ / "mine.txt"), "mine");
}

TEST_F(OutputSet, TheNextFileOnly) {
    const std::string a = (folder_ / "a").string();
    const std::string b = (folder_ / "b").string();
    disc::OutputFileSet set(folder_.string(), {a, b});
    // b is refused because a comes first, and a is refused a second time.
    EXPECT_THROW(set.committing(b), std::logic_error);
    set.committing(a);
    EXPECT_THROW(set.committing(a), std::logic_error);
}

#ifndef _WIN32
// An interrupt ends the process without destructors: the handlers remove the finished files, the
// partial one and the folder the run made; a folder of the user's keeps what it held.
TEST_F(OutputSet, InterruptRemovesWhatTheRunMade) {
    std::ofstream(folder_ / "mine.txt") << "mine";
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool new_folder : {true, false}) {
            const fs::path folder = new_folder ? folder_ / "new" : folder_;
            interrupt_with_ = signal_number;
            // run finishes two files, half-writes the third and raises; the child must end by that
            // signal.
            EXPECT_EXIT(run(folder, 2, false), ::testing::KilledBySignal(signal_number), "") << signal_number;
            interrupt_with_ = 0;
            if (new_folder) {
                EXPECT_FALSE(fs::exists(folder)) << "signal " << signal_number;
            } else {
                std::vector<std::string> left;
                for (const auto& entry : fs::directory_iterator(folder))
                    left.push_back(entry.path().filename().string());
                EXPECT_EQ(left, std::vector<std::string>{"mine.txt"}) << "signal " << signal_number;
            }
        }
    }
    // After keep() the files are the user's: an interrupt leaves them.
    interrupt_with_ = SIGTERM;
    // Three files committed and kept, then SIGTERM: all three stay.
    EXPECT_EXIT(run(folder_ / "kept", 3, true), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "kept"), fs::directory_iterator()), 3);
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
             // The message is the target, ": " and a reason that names the direct parent when it
             // is missing ("deeper" rather than "missing"), or the file standing where a folder is
             // needed, however deep the path goes.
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
    // A new name in an existing folder passes, and none of these checks creates anything: only
    // boot.bin remains.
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
    // Given a folder, nothing is removed and nothing is thrown.
    EXPECT_NO_THROW(disc::remove_file_if_present((folder_ / "sub").string()));
    EXPECT_TRUE(fs::is_directory(folder_ / "sub"));
}

TEST_F(AtomicOutput, InputFileReportsMissingFileAndShortRead) {
    // A missing file throws at construction; a 3-byte file read for 4 bytes throws on the read.
    EXPECT_THROW(disc::InputFile((folder_ / "nope").string()), disc::Error);
    std::ofstream(folder_ / "short") << "abc";
    disc::InputFile in((folder_ / "short").string());
    EXPECT_EQ(in.size(), 3u);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_THROW(in.read_at(0, buffer), disc::Error);
}

// Pieces read from an offset land each at its place, nothing outside the room they span is
// touched (what lies between them may be), also past the most pieces one system call takes (256)
// and with pieces right next to each other.
TEST_F(AtomicOutput, InputFileReadsPiecesSpreadOutInMemory) {
    std::vector<std::uint8_t> file(5000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::ofstream(folder_ / "in.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    disc::InputFile in((folder_ / "in.bin").string());
    struct Case {
        std::uint64_t offset;
        std::size_t count, piece, stride;
    };
    // Case{100, 2, 2048, 2336}: file bytes 100..2147 go to memory[8..] and 2148..4195 go to
    // memory[8 + 2336..]. Case{7, 300, 3, 5} goes past 256 pieces, Case{1, 600, 8, 8} packs pieces
    // with no gap, Case{4999, 1, 1, 9} reads the last byte, and Case{0, 0, ...} reads nothing.
    for (const Case& c : {Case{0, 1, 2048, 2336}, Case{100, 2, 2048, 2336}, Case{7, 300, 3, 5},
                          Case{1, 600, 8, 8}, Case{4999, 1, 1, 9}, Case{0, 0, 2048, 2336}}) {
        // The room from the first piece's start to the last piece's end: (count - 1) * stride +
        // piece, or 0 for no pieces.
        const std::size_t span = c.count == 0 ? 0 : (c.count - 1) * c.stride + c.piece;
        // 8 guard bytes of 0xEE on each side must stay untouched.
        std::vector<std::uint8_t> memory(span + 16, 0xEE);
        in.read_exact_pieces_at(c.offset, memory.data() + 8, c.count, c.piece, c.stride);
        std::vector<std::uint8_t> want(memory.size(), 0xEE);
        for (std::size_t i = 0; i < c.count; ++i) {
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(c.offset + i * c.piece), c.piece,
                        want.begin() + static_cast<std::ptrdiff_t>(8 + i * c.stride));
            // Whatever the read left in a gap is copied into want, so only the pieces and the
            // guards are compared.
            if (i + 1 < c.count) // the gap after the piece: left out of the comparison
                std::copy_n(memory.begin() + static_cast<std::ptrdiff_t>(8 + i * c.stride + c.piece),
                            c.stride - c.piece,
                            want.begin() + static_cast<std::ptrdiff_t>(8 + i * c.stride + c.piece));
        }
        EXPECT_TRUE(memory == want) << c.offset << " " << c.count << "x" << c.piece << "/" << c.stride;
    }
    std::vector<std::uint8_t> memory(3 * 2336);
    try {
        // 4096 + 3 * 2048 = 10240 bytes are needed from a 5000-byte file; the error must name
        // in.bin.
        in.read_exact_pieces_at(4096, memory.data(), 3, 2048, 2336);
        ADD_FAILURE() << "a read past the end went unnoticed";
    } catch (const disc::Error& error) {
        EXPECT_NE(std::string(error.what()).find("in.bin: unexpected end of file"), std::string::npos)
            << error.what();
    }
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
        // Set only where the destination names the input by another spelling than `in`.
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
    // Upper-cases the last 6 characters, "in.iso", since Windows matches file names without regard
    // to case.
    for (std::size_t i = upper.size() - 6; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    cases.push_back({"the input in other case", upper, "is the ISO itself"});
    std::ofstream(folder_ / "a long file name.iso") << "long";
    std::wstring short_name(MAX_PATH, L'\0');
    const std::wstring long_name = (folder_ / "a long file name.iso").wstring();
    // The call returns the length of the short name, or 0 on failure; the string is cut to that
    // length, so an empty result skips the case.
    short_name.resize(GetShortPathNameW(long_name.c_str(), short_name.data(), MAX_PATH));
    if (!short_name.empty() && short_name != long_name)
        cases.push_back({"the input by its short name", fs::path(short_name).string(), "is the ISO itself",
                         fs::path(long_name).string()});
    else
        std::cout << "no short name on this volume; that case is not run\n";
#else
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    // A link to the test folder, so link/in.iso reaches the input by another path.
    fs::create_directory_symlink(folder_, folder_ / "link");
    cases.push_back({"a FIFO", (folder_ / "fifo").string(), "is a FIFO (named pipe), not a file"});
    cases.push_back({"a device", "/dev/null", "is a device, not a file"});
    cases.push_back({"the input through a linked folder", (folder_ / "link" / "in.iso").string(), "is the ISO itself"});
#endif
    for (const Case& c : cases) {
        // Each input is a path and a label; the refusal text uses the label, as in "is the ISO
        // itself".
        const std::vector<disc::ToolInput> inputs{{c.input.empty() ? in : c.input, "the ISO"}};
        try {
            disc::check_output_destination(c.destination, inputs);
            EXPECT_FALSE(c.reason) << c.label << ": allowed";
        } catch (const disc::Error& error) {
            const std::string text = error.what();
            ASSERT_TRUE(c.reason) << c.label << ": " << text;
            // rfind at position 0 tests that the message starts with the destination and ": ".
            EXPECT_EQ(text.rfind(c.destination + ": ", 0), 0u) << c.label << ": " << text;
            EXPECT_NE(text.find(*c.reason), std::string::npos) << c.label << ": " << text;
        }
    }
    // Refused before anything is created: the AtomicOutputFile makes the same check.
    EXPECT_THROW(disc::AtomicOutputFile((folder_ / "sub").string()), disc::Error);
    // The input still begins with 't', so the refused output did not touch it.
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
        // The only entry is the partial file, in the partial form and under 32 characters, so its
        // name fits beside a 255-byte target.
        EXPECT_TRUE(disc::is_partial_output_name(others[0])) << others[0];
        EXPECT_LT(others[0].size(), 32u) << others[0];
        out.commit();
    }
    EXPECT_EQ(fs::file_size(target), 10u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST(PartialOutputName, OnlyOurOwnFormMatches) {
    // Only ".~part-", digits, "-" and digits match. 4294967295 (ten digits, the largest 32-bit
    // value) is accepted, eleven digits are not, and an empty number, a letter, a suffix or a
    // missing leading dot is refused.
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
    // Paths inside are judged by where they lead: through "..", through a sibling and back, or
    // (below) through a symlink. A missing folder counts as outside.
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
    // A file directly in src is not inside src/deep.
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
        // Both InputFile and UpdateFile must refuse, each with the exact path and reason.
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
    // The size goes back to 3 and the modification time moves 5 seconds forward. The stamp must
    // still differ, so the time counts as well as the size.
    fs::resize_file(path, 3);
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    const disc::FileStamp touched = disc::InputFile(path.string()).stamp();
    EXPECT_EQ(touched.size, 3u);
    EXPECT_NE(touched, before);
}

} // namespace
