// RunBuildScript: writing start.bat into the temp folder, replacing it, refusing values it cannot
// carry, and reporting write failures without opening anything.
#include <gtest/gtest.h>

#include <ostream>

#include <windows.h>

#include <filesystem>
#include <future>
#include <vector>

#include "pipeline/build_script.h"
#include "pipeline/working_folders.h"
#include "test_support.h"

namespace {

using namespace pipeline_test;
using namespace std::chrono_literals;

// One call to open, kept whole so the owner, file and show command can each be checked.
struct OpenRequest {
    HWND owner;
    std::string file;
    int show_command;
};

// It records requests instead of opening anything. Tests can then read the script from disk, and
// check that a failed or refused make opened nothing.
class RecordingOpener final : public pipeline::ShellOpener {
  public:
    void open(HWND owner, const std::string& file, int show_command) override {
        requests.push_back({owner, file, show_command});
    }
    std::vector<OpenRequest> requests;
};

struct SeenBox {
    std::string caption;
    std::string text;
};

// Waits on another thread for the "Error" box of this process, notes it and presses OK.
std::future<std::optional<SeenBox>> dismiss_error_box() {
    // std::launch::async is needed. RunBuildScript blocks in its modal box on the test thread, so
    // a deferred task would only run after the box, which nothing would ever close.
    return std::async(std::launch::async, []() -> std::optional<SeenBox> {
        const HWND box = wait_for_error_box(GetCurrentProcessId(), 20s);
        // Gives up after 20 seconds, so a make that shows no box ends with nullopt instead of
        // hanging.
        if (box == nullptr)
            return std::nullopt;
        SeenBox seen{window_caption(box), box_text(box)};
        // Pressing OK is what lets the blocked RunBuildScript return.
        press_ok(box);
        return seen;
    });
}

class RunBuildScriptTest : public testing::Test {
  protected:
    ScratchFolder scratch_{L"build-script"};
    // Members start in declaration order. The temp folder is built from scratch_, so scratch_ must
    // stay declared first.
    std::string temp_ = *to_ansi(scratch_.path() + L"Temp Folder");
    // start.bat is expected in temp_, which is the folder that variables_ is given.
    TempVariables variables_{temp_};
    std::wstring script_path_ = from_ansi(temp_) + L"\\start.bat";
    RecordingOpener opener_;
    // This handle is never used as a window. It is only compared with what the opener receives.
    HWND owner_ = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));

    void SetUp() override { std::filesystem::create_directories(std::filesystem::path(from_ansi(temp_))); }
};

// In order: source folder, IP.BIN, temp ISO, volume name and output image, as the expected script
// places them.
const pipeline::JobValues kJob{"C:\\Games\\Disc", "C:\\IP.BIN", "C:\\Temp\\data.iso", "TARNWICK",
                               "C:\\Out\\game.cdi"};

TEST_F(RunBuildScriptTest, WritesTheScriptIntoTheTempFolderAndOpensIt) {
    pipeline::RunBuildScript(kJob, owner_, opener_);

    const std::string tools = pipeline::ToolsFolder();
    // mkisofs builds the ISO from the source, bexil takes IP.BIN and the ISO, and vorlix turns the
    // ISO into the output. Then the ISO is deleted and the script pauses. Last, it loops on
    // deleting itself until start.bat is gone. Each value is quoted, every line ends in CRLF, and
    // ToolsFolder() is joined straight to the tool name.
    const std::string expected = "@echo off\r\n\"" + tools +
                                 "mkisofs\" -C 0,11702 -V \"TARNWICK\" -joliet -rock -l -o "
                                 "\"C:\\Temp\\data.iso\" \"C:\\Games\\Disc\"\r\n"
                                 "echo.\r\n\"" +
                                 tools + "bexil\" \"C:\\IP.BIN\" \"C:\\Temp\\data.iso\"\r\n\"" + tools +
                                 "vorlix\" \"C:\\Temp\\data.iso\" \"C:\\Out\\game.cdi\"\r\n"
                                 "del \"C:\\Temp\\data.iso\"\r\npause\r\n:deletebat\r\ndel \"" +
                                 temp_ + "\\start.bat\"\r\nif exist \"" + temp_ +
                                 "\\start.bat\" goto deletebat\r\n";
    EXPECT_EQ(read_file_bytes(script_path_), expected);

    ASSERT_EQ(opener_.requests.size(), 1u);
    EXPECT_EQ(opener_.requests[0].owner, owner_);
    EXPECT_EQ(opener_.requests[0].file, temp_ + "\\start.bat");
    EXPECT_EQ(opener_.requests[0].show_command, SW_SHOWNORMAL);
}

TEST_F(RunBuildScriptTest, ReplacesTheScriptOfTheLastMake) {
    // The 4096-byte old file shows whether a write truncates or leaves old bytes behind.
    write_file_bytes(script_path_, std::string(4096, 'x'));
    pipeline::JobValues first = kJob;
    first.volume_name = "FIRST";
    pipeline::RunBuildScript(first, owner_, opener_);
    const std::string first_script = read_file_bytes(script_path_);
    // The char plus the string makes a run of eleven 'x', which no script contains but the old
    // file does.
    EXPECT_EQ(first_script.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_NE(first_script.find("-V \"FIRST\""), std::string::npos);

    pipeline::JobValues second = kJob;
    second.volume_name = "2";
    pipeline::RunBuildScript(second, owner_, opener_);
    const std::string second_script = read_file_bytes(script_path_);
    EXPECT_EQ(second_script.find("FIRST"), std::string::npos);
    EXPECT_NE(second_script.find("-V \"2\""), std::string::npos);
    // "FIRST" has five letters and "2" one, so exactly 4 fewer bytes shows that nothing of the
    // longer script is left.
    EXPECT_EQ(second_script.size(), first_script.size() - 4);
    EXPECT_EQ(opener_.requests.size(), 2u);
}

TEST_F(RunBuildScriptTest, WriteFailureRaisesTheSystemsDescriptionAndOpensNothing) {
    // A folder where the file should be makes the write fail with ERROR_ACCESS_DENIED.
    std::filesystem::create_directories(std::filesystem::path(script_path_)); // a folder named start.bat
    try {
        pipeline::RunBuildScript(kJob, owner_, opener_);
        FAIL() << "no error raised";
    } catch (const pipeline::ScriptWriteError& error) {
        EXPECT_EQ(error.code(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
        char* text = nullptr;
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        const std::string system_text = text != nullptr ? text : "";
        LocalFree(text);
        const std::string what = error.what();
        ASSERT_FALSE(what.empty());
        // what() must be the system's text for the code from its start, with the closing full stop
        // and line break removed.
        EXPECT_EQ(system_text.rfind(what, 0), 0u) << what << " | " << system_text;
        EXPECT_NE(what.back(), '.');
        EXPECT_NE(what.back(), '\n');
    }
    EXPECT_TRUE(opener_.requests.empty());
}

struct RefusedMake {
    const char* name;
    pipeline::JobValues job;
    const char* text;
};

void PrintTo(const RefusedMake& test_case, std::ostream* out) {
    *out << test_case.name;
}

// This gives the fixture's folders and opener together with a parameter per case.
class RefusedMakeTest : public RunBuildScriptTest, public testing::WithParamInterface<RefusedMake> {};

TEST_P(RefusedMakeTest, ShowsOneErrorBoxAndWritesNothing) {
    // The watcher starts first because RunBuildScript does not return until the box is dismissed.
    auto box = dismiss_error_box();
    pipeline::RunBuildScript(GetParam().job, owner_, opener_);
    const std::optional<SeenBox> seen = box.get();
    ASSERT_TRUE(seen) << "no error box";
    EXPECT_EQ(seen->caption, "Error");
    EXPECT_EQ(seen->text, GetParam().text);
    EXPECT_FALSE(exists(script_path_));
    EXPECT_TRUE(opener_.requests.empty());
}

// The quote sits in the fourth field, the volume name, and the line break in the third, the temp
// ISO. Each message names the field it refuses. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMakeTest,
    testing::Values(RefusedMake{"quote",
                                {"C:\\src", "", "", "A\" & del *.* & \"", ""},
                                "Volume name cannot contain a double quote or a line break."},
                    RefusedMake{"line_break",
                                {"C:\\src", "", "x\r\ny", "", ""},
                                "Temp ISO cannot contain a double quote or a line break."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(RunBuildScriptTest, UnreadableCharacterInTheTempFolderIsRefused) {
    // U+20AC: in the Western ANSI page, not in the OEM pages 437 and 850 of the same systems.
    const auto folder = to_ansi(scratch_.path() + L"Temp \u20AC");
    BOOL used_default = FALSE;
    char oem[8] = {};
    // WC_NO_BEST_FIT_CHARS stops a lookalike from standing in for the euro sign, and used_default
    // catches a default character. So the OEM page counts as having the euro only if it gives
    // exactly one true byte, or is UTF-8.
    const bool oem_has_euro =
        GetOEMCP() == CP_UTF8 || (WideCharToMultiByte(GetOEMCP(), WC_NO_BEST_FIT_CHARS, L"\u20AC", 1, oem, 8,
                                                      nullptr, &used_default) == 1 &&
                                  !used_default);
    if (!folder || oem_has_euro)
        GTEST_SKIP() << "needs an ANSI code page with the euro sign and an OEM code page without it";
    std::filesystem::create_directories(std::filesystem::path(from_ansi(*folder)));
    // For the rest of the test, the temp folder is the one named with the euro sign.
    TempVariables euro_temp(*folder);

    auto box = dismiss_error_box();
    pipeline::RunBuildScript(kJob, owner_, opener_);
    const std::optional<SeenBox> seen = box.get();
    ASSERT_TRUE(seen) << "no error box";
    EXPECT_EQ(seen->text, "Temp directory contains characters that the command interpreter cannot read.");
    // The refusal happens before start.bat is written into that folder.
    EXPECT_FALSE(exists(from_ansi(*folder) + L"\\start.bat"));
    EXPECT_TRUE(opener_.requests.empty());
}

} // namespace
