// A main window built as the program builds it, with test doubles for the shell and the dialogs,
// and a complete tools folder beside the test program so that the start-up check passes.
#pragma once

#include "doubles.h"
#include "ui/main.h"
#include "win/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test_support {

// The folder of the running test program, with a trailing "\".
[[nodiscard]] std::string program_folder();
// The temp folder in long form with a trailing "\", worked out here independently of the program.
[[nodiscard]] std::string long_temp_folder();
// Creates "Tools\" beside the test program with the four files the start-up check wants.
void provide_tools_folder();

// Sends a click to a button and handles the messages it caused.
void click(const win::Control& button);
// Handles every message waiting in the queue.
void pump();
// Drops every message waiting in the queue, WM_QUIT included (a closed main window posts one),
// so that nothing of one test reaches the next.
void discard_pending_messages();

struct MainFormDoubles {
    RecordingShell shell;
    ScriptedDialog* odDir = nullptr;
    ScriptedDialog* odIpBin = nullptr;
    ScriptedDialog* odISO = nullptr;
    ScriptedDialog* sdDest = nullptr;
};

// Points TMP and TEMP of this process at a folder of its own for as long as it lives, so that
// the scripts the tests make never meet those of other test programs.
class PrivateTempFolder {
  public:
    PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    ~PrivateTempFolder();

  private:
    std::string previous_tmp_;
    std::string previous_temp_;
    std::string folder_;
};

class MainFormTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        provide_tools_folder();
        temp_folder = std::make_unique<PrivateTempFolder>();
    }
    static void TearDownTestSuite() { temp_folder.reset(); }
    static inline std::unique_ptr<PrivateTempFolder> temp_folder;
    void SetUp() override;
    void TearDown() override;

    MainFormDoubles doubles;
    std::unique_ptr<ui::TMain_Form> form;
};

} // namespace test_support
