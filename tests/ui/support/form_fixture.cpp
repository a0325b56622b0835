/*
 * Gives UI tests a main form built with test doubles, a tools folder beside the test program, a
 * private temp folder, and helpers that drive the thread's message queue. MainFormTest's suite
 * setup writes the tools once and redirects TMP and TEMP for the whole suite. Each test's SetUp
 * builds and shows a fresh form whose path dialogs are ScriptedDialogs, reachable through doubles.
 * TearDown destroys the form and then drops any messages left in the queue.
 */
#include "form_fixture.h"

#include "pipeline/required_tools.h"
#include "win/message_loop.h"

#include <fstream>

namespace test_support {

std::string program_folder() {
    char name[MAX_PATH]{};
    GetModuleFileNameA(nullptr, name, MAX_PATH);
    std::string path = name;
    return path.substr(0, path.find_last_of('\\') + 1);
}

// GetTempPathA may return short 8.3 names; the long form is returned when the conversion works,
// and the path as given otherwise.
std::string long_temp_folder() {
    char temp[MAX_PATH]{};
    GetTempPathA(MAX_PATH, temp);
    char long_form[MAX_PATH]{};
    if (GetLongPathNameA(temp, long_form, MAX_PATH) == 0) {
        return temp;
    }
    return long_form;
}

// A CreateDirectoryA failure because the folder already exists is ignored; each tool file is
// rewritten with the four bytes "tool".
void provide_tools_folder() {
    const std::string tools = program_folder() + "Tools\\";
    CreateDirectoryA(tools.c_str(), nullptr);
    for (const auto name : pipeline::RequiredTools) {
        std::ofstream(tools + std::string(name), std::ios::binary) << "tool";
    }
}

namespace {

// Returns "" both when the variable is unset and when its value needs MAX_PATH bytes or more,
// because GetEnvironmentVariableA then returns the size it would need.
std::string environment_variable(const char* name) {
    char value[MAX_PATH]{};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(value, length) : std::string();
}

// An empty saved value deletes the variable, which is how a variable that was unset before is
// restored.
void restore_variable(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

} // namespace

// The old values are read in the initializer list, before the body overwrites them. The process id
// in the folder name keeps simultaneous test programs apart.
PrivateTempFolder::PrivateTempFolder()
    : previous_tmp_(environment_variable("TMP")), previous_temp_(environment_variable("TEMP")),
      folder_(long_temp_folder() + "tarnwick-ui-test-" + std::to_string(GetCurrentProcessId())) {
    CreateDirectoryA(folder_.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", folder_.c_str());
    SetEnvironmentVariableA("TEMP", folder_.c_str());
}

PrivateTempFolder::~PrivateTempFolder() {
    restore_variable("TMP", previous_tmp_);
    restore_variable("TEMP", previous_temp_);
    // RemoveDirectoryA removes only an empty folder, so anything left inside keeps the folder.
    RemoveDirectoryA(folder_.c_str());
}

void pump() { win::process_pending_messages(); }

// The pump afterwards handles whatever the click posted, so its effects are visible when click
// returns.
void click(const win::Control& button) {
    SendMessageW(button.handle(), BM_CLICK, 0, 0);
    pump();
}

// The raw pointers are taken before ownership moves into dialogs. They stay valid only while form,
// which ends up owning the dialogs, is alive.
void MainFormTest::SetUp() {
    ui::MainFormDialogs dialogs;
    auto od_dir = std::make_unique<ScriptedDialog>();
    auto od_ip_bin = std::make_unique<ScriptedDialog>();
    auto od_iso = std::make_unique<ScriptedDialog>();
    auto sd_dest = std::make_unique<ScriptedDialog>();
    doubles.odDir = od_dir.get();
    doubles.odIpBin = od_ip_bin.get();
    doubles.odISO = od_iso.get();
    doubles.sdDest = sd_dest.get();
    dialogs.odDir = std::move(od_dir);
    dialogs.odIpBin = std::move(od_ip_bin);
    dialogs.odISO = std::move(od_iso);
    dialogs.sdDest = std::move(sd_dest);
    form = std::make_unique<ui::TMain_Form>(doubles.shell, std::move(dialogs));
    form->show();
    SetForegroundWindow(form->handle());
    pump();
}

void discard_pending_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    }
}

// The form goes first so that the WM_QUIT its closing posts is already queued when the queue is
// emptied.
void MainFormTest::TearDown() {
    form.reset();
    discard_pending_messages();
}

} // namespace test_support
