// The four real dialogs under Wine, opened from their Browse buttons: title, file types, the
// first filter selected, cancelled without touching the field, and their own last choice.
#include "support/dialog_watcher.h"
#include "support/form_fixture.h"
#include "ui/main.h"
#include "win/message_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::click;
using ::testing::Contains;
using ::testing::ElementsAre;

class RealDialogsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_support::provide_tools_folder(); }
    // Each test gets a fresh form with the standard, real dialogs, shown and pumped so its windows
    // exist before any click.
    void SetUp() override {
        form = std::make_unique<ui::TMain_Form>(shell, ui::MainFormDialogs::standard());
        form->show();
        test_support::pump();
    }
    void TearDown() override {
        // The form goes first and pending messages are dropped after, so nothing it posted reaches
        // the next test.
        form.reset();
        test_support::discard_pending_messages();
    }

    test_support::RecordingShell shell;
    std::unique_ptr<ui::TMain_Form> form;
};

struct FileDialogCase {
    const char* button_name;
    // Pointers to members let the one loop body reach each case's button and field on whichever
    // form the fixture made.
    win::Button ui::TMain_Form::*button;
    win::Edit ui::TMain_Form::*field;
    const char* title;
    std::vector<std::string> file_types;
};

// The three file dialogs; the folder browser behind BitBtn4 has its own tests below.
const FileDialogCase kFileDialogs[] = {
    {"BitBtn6 (odIpBin)", &ui::TMain_Form::BitBtn6, &ui::TMain_Form::eIpBin,
     "Select the Initial Program (IP.BIN) to use", {"Initial Program (IP.BIN)", "All files (*.*)"}},
    {"BitBtn7 (odISO)", &ui::TMain_Form::BitBtn7, &ui::TMain_Form::eISO, "Open",
     {"ISO Image (*.iso)", "All files (*.*)"}},
    {"BitBtn5 (sdDest)", &ui::TMain_Form::BitBtn5, &ui::TMain_Form::eDest, "Enter the destination image",
     {"Padus DiscJuggler Images (*.cdi)", "All files (*.*)"}},
};

TEST_F(RealDialogsTest, EachFileDialogShowsItsTitleAndFiltersAndCancelLeavesTheField) {
    for (const FileDialogCase& c : kFileDialogs) {
        SCOPED_TRACE(c.button_name);
        win::Edit& field = (*form).*c.field;
        // A hand-typed path lets the test check that the dialog neither starts from it nor changes
        // it when cancelled.
        field.set_text("C:\\typed\\by hand.bin");
        // The watcher is made before the click so it is already watching when the dialog opens; it
        // cancels each dialog it sees.
        test_support::DialogWatcher watcher({.dismiss_command = IDCANCEL});
        click((*form).*c.button);
        const auto seen = watcher.finish();
        ASSERT_EQ(seen.size(), 1U);
        EXPECT_EQ(seen[0].caption, c.title);
        EXPECT_EQ(seen[0].file_types, c.file_types);
        EXPECT_EQ(seen[0].file_type_index, 0) << "starts on the first filter";
        EXPECT_EQ(seen[0].file_name, "") << "never filled from the field";
        EXPECT_EQ(seen[0].owner, form->handle());
        EXPECT_EQ(field.text(), "C:\\typed\\by hand.bin");
    }
}

TEST_F(RealDialogsTest, FolderBrowserShowsItsTitleCentredAndCancelLeavesTheField) {
    form->eSrc.set_text("C:\\typed");
    test_support::DialogWatcher watcher({.dismiss_command = IDCANCEL});
    click(form->BitBtn4);
    const auto seen = watcher.finish();
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_THAT(seen[0].texts, Contains(std::string("Select your directory to build a selfboot image of:")));
    EXPECT_EQ(seen[0].owner, form->handle());
    // The frame's midpoint must lie within a pixel of the screen's, which allows for integer
    // halving of odd sizes.
    EXPECT_NEAR((seen[0].frame.left + seen[0].frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((seen[0].frame.top + seen[0].frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    EXPECT_EQ(form->eSrc.text(), "C:\\typed");
}

TEST_F(RealDialogsTest, FolderBrowserOpensOnTheFolderItLastReturned) {
    std::string folder = test_support::long_temp_folder();
    folder.pop_back(); // no trailing backslash: the browser returns folders without one
    {
        // This watcher lives in its own scope, so it is finished and gone before the second one
        // starts.
        test_support::DialogWatcher watcher({.dismiss_command = IDOK, .folder_to_select = folder});
        click(form->BitBtn4);
        EXPECT_EQ(watcher.finish().size(), 1U);
    }
    EXPECT_EQ(form->eSrc.text(), folder);

    // The field is set to something else so the next check shows the browser opening on its last
    // result and not on the field.
    form->eSrc.set_text("C:\\");
    test_support::DialogWatcher watcher({.dismiss_command = IDCANCEL});
    click(form->BitBtn4);
    const auto seen = watcher.finish();
    ASSERT_EQ(seen.size(), 1U);
    // Only the last path component is compared: for C:\a\b the text after the final backslash is
    // "b".
    EXPECT_EQ(seen[0].selected_folder, folder.substr(folder.find_last_of('\\') + 1));
    EXPECT_EQ(form->eSrc.text(), "C:\\");
}

TEST_F(RealDialogsTest, SaveDialogAddsItsExtensionAndOpensOnItsOwnLastChoice) {
    const std::string folder = test_support::long_temp_folder();
    {
        // The answer is typed without an extension; the field is expected to get ".cdi" added.
        test_support::DialogWatcher watcher({.dismiss_command = IDOK, .answer = folder + "tarnwick-dest-test"});
        click(form->BitBtn5);
        EXPECT_EQ(watcher.finish().size(), 1U);
    }
    EXPECT_EQ(form->eDest.text(), folder + "tarnwick-dest-test.cdi");

    form->eDest.set_text("D:\\typed later");
    test_support::DialogWatcher watcher({.dismiss_command = IDCANCEL});
    click(form->BitBtn5);
    const auto seen = watcher.finish();
    ASSERT_EQ(seen.size(), 1U);
    // The file name still holds the first choice although the field now says something else.
    EXPECT_THAT(seen[0].file_name, ::testing::HasSubstr("tarnwick-dest-test.cdi"));
    EXPECT_EQ(form->eDest.text(), "D:\\typed later");
}

} // namespace
