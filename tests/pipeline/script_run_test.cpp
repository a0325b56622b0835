// The script as the command interpreter runs it: stand-in tools record their arguments, which must be
// exactly the values typed, with "%", trailing backslashes, "&" and non-ASCII letters in them.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "pipeline/build_script.h"
#include "pipeline/working_folders.h"
#include "test_support.h"

namespace {

using namespace pipeline_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the script the way the shell's association for batch files would; "pause" reads a line from
// the input file. The interpreter is left running: the test decides when it has done its work.
class InterpreterOpener final : public pipeline::ShellOpener {
  public:
    explicit InterpreterOpener(std::wstring input_file) : input_file_(std::move(input_file)) {}

    void open(HWND, const std::string& file, int) override {
        const std::wstring path = from_ansi(file);
        const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        interpreter = std::make_unique<ChildProcess>(
            L"\"" + std::wstring(system) + L"\\cmd.exe\" /s /c \"\"" + path + L"\"\"", folder, input_file_);
    }

    std::unique_ptr<ChildProcess> interpreter;

  private:
    std::wstring input_file_;
};

std::vector<std::string> recorded_arguments(const std::wstring& tool) {
    if (!exists(tool + L".args"))
        return {"<not run>"};
    std::istringstream lines(read_file_bytes(tool + L".args"));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(lines, line);)
        arguments.push_back(line);
    return arguments;
}

TEST(ScriptRun, ToolsReceiveExactlyTheTypedValues) {
    const std::wstring letters = L"J\u00FCrgen \u00E9t\u00E9";
    if (!to_ansi(letters))
        GTEST_SKIP() << "the ANSI code page has no u-umlaut or e-acute";

    ScratchFolder scratch(L"script-run");
    const std::wstring temp = scratch.path() + L"Temp " + letters + L" 100% & more";
    const std::wstring source = scratch.path() + L"Source " + letters + L" 50%\\";
    fs::create_directories(fs::path(temp));
    fs::create_directories(fs::path(source));
    TempVariables variables(*to_ansi(temp));

    // Stand-in tools in the tools folder of this program.
    const std::wstring tools = from_ansi(pipeline::ToolsFolder());
    fs::create_directories(fs::path(tools));
    struct RemoveTools {
        std::wstring folder;
        ~RemoveTools() {
            std::error_code ignored;
            fs::remove_all(fs::path(folder), ignored);
        }
    } remove_tools{tools};
    for (const wchar_t* tool : {L"mkisofs.exe", L"bexil.exe", L"vorlix.exe"})
        fs::copy_file(fs::path(own_folder() + L"argument_recorder.exe"), fs::path(tools + tool),
                      fs::copy_options::overwrite_existing);

    const std::wstring iso = temp + L"\\%PATH% " + letters + L".iso";
    write_file_bytes(iso, "scratch image");
    const std::wstring ip_bin = scratch.path() + L"IP %1.BIN";
    const std::wstring volume = L"V%TEMP%\u00DC\\";
    const std::wstring destination = scratch.path() + L"out & " + letters + L"\\\\";
    const pipeline::JobValues job{*to_ansi(source), *to_ansi(ip_bin), *to_ansi(iso), *to_ansi(volume),
                                  *to_ansi(destination)};

    const std::wstring input = scratch.path() + L"keys.txt";
    write_file_bytes(input, "\r\n\r\n\r\n");
    InterpreterOpener opener(input);
    pipeline::RunBuildScript(job, nullptr, opener);
    ASSERT_NE(opener.interpreter, nullptr);
    // Line 6 removes the temp ISO; what follows runs at once. The interpreter of Windows closes the
    // script between lines, so the loop of lines 8 to 10 ends; Wine's keeps it open, so the removal
    // only takes effect when the interpreter ends and the loop spins until then. Either way the
    // script is gone once the interpreter has ended.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (exists(iso) && std::chrono::steady_clock::now() < deadline && !opener.interpreter->wait(100ms))
        ;
    if (!opener.interpreter->wait(2s))
        opener.interpreter.reset(); // ends it

    const std::vector<std::string> mkisofs = {"-C",    "0,11702", "-V", to_utf8(volume), "-joliet",
                                              "-rock", "-l",      "-o", to_utf8(iso),    to_utf8(source)};
    EXPECT_EQ(recorded_arguments(tools + L"mkisofs.exe"), mkisofs);
    EXPECT_EQ(recorded_arguments(tools + L"bexil.exe"),
              (std::vector<std::string>{to_utf8(ip_bin), to_utf8(iso)}));
    EXPECT_EQ(recorded_arguments(tools + L"vorlix.exe"),
              (std::vector<std::string>{to_utf8(iso), to_utf8(destination)}));
    EXPECT_FALSE(exists(iso)) << "line 6 did not remove the temp ISO";
    EXPECT_FALSE(exists(temp + L"\\start.bat")) << "the script did not remove itself";
}

} // namespace
