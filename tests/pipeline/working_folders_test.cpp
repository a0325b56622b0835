// The tools folder derived from an executable name, and the temp folder as the system reports it.
#include <gtest/gtest.h>

#include <ostream>

#include <windows.h>

#include <filesystem>

#include "pipeline/working_folders.h"
#include "test_support.h"

namespace {

using namespace pipeline_test;

// One pure case: an executable path and the tools folder expected from it, compared as plain
// strings with no file-system access.
struct ExeCase {
    const char* exe_name;
    const char* tools_folder;
};

void PrintTo(const ExeCase& test_case, std::ostream* out) {
    *out << test_case.exe_name;
}

class ToolsFolderOf : public testing::TestWithParam<ExeCase> {};

TEST_P(ToolsFolderOf, IsToolsInTheExecutablesFolder) {
    EXPECT_EQ(pipeline::tools_folder_of(GetParam().exe_name), GetParam().tools_folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolsFolderOf,
    testing::Values(ExeCase{"C:\\Apps\\Tarnwick\\tarnwick.exe", "C:\\Apps\\Tarnwick\\Tools\\"},
                    ExeCase{"D:\\tarnwick.exe", "D:\\Tools\\"}, ExeCase{"D:tarnwick.exe", "D:\\Tools\\"},
                    ExeCase{"\\\\server\\share\\tw\\tarnwick.exe", "\\\\server\\share\\tw\\Tools\\"},
                    ExeCase{"C:\\Program Files (x86)\\T 100%\\t.exe",
                            "C:\\Program Files (x86)\\T 100%\\Tools\\"}));

TEST(ToolsFolder, FollowsTheRunningExecutable) {
    char exe[MAX_PATH + 1] = {};
    // The buffer has one more character than MAX_PATH, and the returned length, not the
    // terminator, sets the string's size.
    const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH + 1);
    const std::string name(exe, length);
    // Everything up to and including the last backslash, then "Tools\"; e.g. "C:\a\b.exe" gives
    // "C:\a\Tools\"; asking twice below must give the same value.
    const std::string expected = name.substr(0, name.find_last_of('\\') + 1) + "Tools\\";
    EXPECT_EQ(pipeline::ToolsFolder(), expected);
    EXPECT_EQ(pipeline::ToolsFolder(), expected);
}

std::wstring short_form(const std::wstring& path) {
    const std::wstring long_prefixed = L"\\\\?\\" + path;
    wchar_t buffer[32768] = {};
    const DWORD length = GetShortPathNameW(long_prefixed.c_str(), buffer, 32768);
    std::wstring result(buffer, length);
    if (result.rfind(L"\\\\?\\", 0) == 0)
        result.erase(0, 4);
    return result;
}

class TempFolderTest : public testing::Test {
  protected:
    ScratchFolder scratch_{L"temp-folder"};

    std::wstring make_folder(const std::wstring& relative) {
        const std::wstring path = scratch_.path() + relative;
        std::filesystem::create_directories(std::filesystem::path(L"\\\\?\\" + path));
        return path;
    }
};

TEST_F(TempFolderTest, ShortFormComesBackInLongForm) {
    const std::wstring long_path = make_folder(L"Local Settings With Spaces\\Temporary Files");
    const std::wstring short_path = short_form(long_path);
    // With short names turned off on the volume the short form equals the long one and the test
    // cannot show anything, so it stops here.
    ASSERT_NE(short_path, long_path) << "the file system gave no short name";
    const auto short_ansi = to_ansi(short_path);
    const auto long_ansi = to_ansi(long_path);
    ASSERT_TRUE(short_ansi && long_ansi);
    // Held for the rest of the test so that the temp folder the system reports is the short form.
    TempVariables temp(*short_ansi);
    EXPECT_EQ(pipeline::TempFolder(), *long_ansi + "\\");
    EXPECT_EQ(pipeline::TempFolder(), *long_ansi + "\\"); // nothing is cached or changed by asking twice
    EXPECT_EQ(pipeline::ExpandLongPath(*short_ansi), *long_ansi);
}

TEST_F(TempFolderTest, MissingFolderComesBackUnchangedWithASeparator) {
    // The "~1" makes the name look like a short form; since nothing exists there, it cannot be
    // expanded and must come back as given.
    const auto missing = to_ansi(scratch_.path() + L"NOWHERE~1\\no such folder");
    ASSERT_TRUE(missing);
    TempVariables temp(*missing);
    EXPECT_EQ(pipeline::TempFolder(), *missing + "\\");
    EXPECT_EQ(pipeline::ExpandLongPath(*missing), *missing);
}

TEST_F(TempFolderTest, LongFormBeyond260CharactersKeepsTheShortForm) {
    const std::wstring part(90, L'x');
    // Three levels of "long " plus 90 letters, 95 characters each, add over 285 characters to the
    // scratch path, so the long form passes 260.
    const std::wstring long_path = make_folder(L"long " + part + L"\\long " + part + L"\\long " + part);
    ASSERT_GT(long_path.size(), 260u);
    const std::wstring short_path = short_form(long_path);
    ASSERT_LT(short_path.size(), 200u) << "the file system gave no short name";
    const auto short_ansi = to_ansi(short_path);
    ASSERT_TRUE(short_ansi);
    TempVariables temp(*short_ansi);
    // The long form cannot be reported within the ANSI limit, so both functions keep the short
    // form as it is.
    EXPECT_EQ(pipeline::TempFolder(), *short_ansi + "\\");
    EXPECT_EQ(pipeline::ExpandLongPath(*short_ansi), *short_ansi);
}

TEST_F(TempFolderTest, LongestLongFormTheSystemReportsIsTakenWhole) {
    // The ANSI call reports long forms up to MAX_PATH - 1 = 259 characters; such a path is not cut.
    const std::wstring base = scratch_.path() + L"edge ";
    ASSERT_LT(base.size(), 200u);
    // base is the scratch path plus "edge ", the same prefix make_folder uses, so the total is
    // base.size() + (259 - base.size()) = 259 characters exactly.
    const std::wstring long_path = make_folder(L"edge " + std::wstring(259 - base.size(), L'y'));
    ASSERT_EQ(long_path.size(), 259u);
    const auto short_ansi = to_ansi(short_form(long_path));
    const auto long_ansi = to_ansi(long_path);
    ASSERT_TRUE(short_ansi && long_ansi);
    ASSERT_NE(*short_ansi, *long_ansi);
    EXPECT_EQ(pipeline::ExpandLongPath(*short_ansi), *long_ansi);
}

} // namespace
