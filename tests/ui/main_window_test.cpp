// The main window as built, its creation sequence, its fields and its commands.
#include "support/dialog_watcher.h"
#include "support/form_fixture.h"
#include "ui/credits.h"
#include "ui/main_ids.h"
#include "win/application.h"
#include "win/font.h"
#include "win/message_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using test_support::click;
using test_support::MainFormTest;
using test_support::pump;
using ::testing::ElementsAre;

// What a control looks like from outside; shape also covers a push button without glyphs and any
// graphic control not recognised below.
enum class Kind { shape, label, picture, bevel, panel, group_box, edit, glyph_button };

// Kinds are compared by name so a failing expectation prints words, not numbers.
const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::shape: return "filled rectangle";
    case Kind::label: return "label";
    case Kind::picture: return "picture";
    case Kind::bevel: return "lowered line";
    case Kind::panel: return "panel";
    case Kind::group_box: return "group box";
    case Kind::edit: return "edit";
    case Kind::glyph_button: return "button with glyph";
    }
    return "?";
}

// What a control of the main window looks like from the outside.
struct Observed {
    Kind kind;
    win::Bounds bounds;
    std::string caption;
    int limit = 0;
};

// Put in an expected width and height, it means: measure the caption with the label's font and use
// that size.
constexpr int kSizedToText = -1;

struct Expected {
    const char* name;
    Kind kind;
    // caption nullptr skips the caption check; limit 0 on an edit means it must keep a limit of at
    // least 30000 characters.
    win::Bounds bounds; // in the window's client area; kSizedToText: width and height of the text
    const char* caption;
    int limit = 0;
};

// The Part's table, with each control's place turned into client coordinates.
const Expected kControls[] = {
    {"Shape1", Kind::shape, {0, 0, 577, 73}, ""},
    {"lTitle", Kind::label, {16, 16, kSizedToText, kSizedToText}, "Tarnwick - v1.1 - Tarnwick developers"},
    {"Label1", Kind::label, {32, 40, kSizedToText, kSizedToText}, "Dreamcast VORLIX Simple GUI !"},
    {"Image2", Kind::picture, {509, 3, 64, 64}, ""},
    {"Bevel1", Kind::bevel, {0, 73, 577, 2}, ""},
    {"GroupBox3", Kind::group_box, {8, 80, 169, 49}, " Volume name : "},
    {"eVolumeName", Kind::edit, {16, 96, 153, 21}, "TARNWICK", 16},
    {"Panel1", Kind::panel, {8, 136, 169, 193}, ""},
    {"Image1", Kind::picture, {10, 138, 165, 189}, ""},
    {"GroupBox1", Kind::group_box, {184, 80, 385, 57}, " Source directory : "},
    {"eSrc", Kind::edit, {192, 104, 265, 21}, ""},
    {"BitBtn4", Kind::glyph_button, {463, 102, 96, 25}, "&Browse..."},
    {"GroupBox5", Kind::group_box, {183, 144, 386, 57}, " IP.BIN : "},
    {"eIpBin", Kind::edit, {191, 168, 265, 21}, nullptr},
    {"BitBtn6", Kind::glyph_button, {462, 166, 96, 25}, "&Browse..."},
    {"GroupBox4", Kind::group_box, {183, 208, 386, 57}, " Temp ISO : "},
    {"eISO", Kind::edit, {191, 232, 265, 21}, nullptr},
    {"BitBtn7", Kind::glyph_button, {462, 230, 96, 25}, "&Browse..."},
    {"GroupBox2", Kind::group_box, {184, 272, 385, 57}, " Destination file : "},
    {"eDest", Kind::edit, {192, 296, 265, 21}, ""},
    {"BitBtn5", Kind::glyph_button, {463, 294, 96, 25}, "&Browse..."},
    {"Bevel2", Kind::bevel, {0, 337, 577, 2}, ""},
    {"pButtons", Kind::panel, {0, 339, 577, 40}, ""},
    {"BitBtn1", Kind::glyph_button, {8, 347, 113, 25}, "&About..."},
    {"BitBtn2", Kind::glyph_button, {336, 347, 113, 25}, "&Make"},
    {"BitBtn3", Kind::glyph_button, {456, 347, 113, 25}, "&Exit"},
};

// Class names up to 63 characters; the standard control classes compared below are much shorter.
std::wstring class_of(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return name;
}

// Starts as an edit and reads its text limit; buttons are told apart by their style type and by
// whether an image list with at least one image is attached. Any other class is a failure.
Observed observe_windowed(const win::Control& control) {
    const HWND window = control.handle();
    const std::wstring window_class = class_of(window);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    Observed seen{Kind::edit, control.client_bounds(), control.text()};
    if (window_class == L"Edit") {
        seen.limit = static_cast<int>(SendMessageW(window, EM_GETLIMITTEXT, 0, 0));
    } else if (window_class == L"Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        seen.kind = Kind::group_box;
    } else if (window_class == L"Button" && (style & BS_TYPEMASK) == BS_PUSHBUTTON) {
        BUTTON_IMAGELIST glyphs{};
        // A push button counts as having glyphs only when the message succeeds and the list is
        // non-null and not empty.
        const bool has_glyphs = SendMessageW(window, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&glyphs)) != 0 &&
                                glyphs.himl != nullptr && ImageList_GetImageCount(glyphs.himl) > 0;
        seen.kind = has_glyphs ? Kind::glyph_button : Kind::shape;
    } else {
        ADD_FAILURE() << "unexpected window class";
    }
    return seen;
}

Observed observe_graphic(const win::GraphicControl& control) {
    // Labels are tried first because they are the only graphic controls whose text is reported.
    if (const auto* label = dynamic_cast<const win::Label*>(&control)) {
        return {Kind::label, label->bounds(), label->text()};
    }
    Kind kind = Kind::shape;
    if (dynamic_cast<const win::Picture*>(&control) != nullptr) {
        kind = Kind::picture;
    } else if (dynamic_cast<const win::Bevel*>(&control) != nullptr) {
        kind = Kind::bevel;
    } else if (dynamic_cast<const win::Panel*>(&control) != nullptr) {
        kind = Kind::panel;
    }
    return {kind, control.bounds(), ""};
}

// Finds the control by its name in two tables, graphic and windowed; an unknown name adds a
// failure and returns a default Observed.
Observed observe(const ui::TMain_Form& form, const std::string& name) {
    const std::pair<const char*, const win::GraphicControl*> graphics[] = {
        {"Shape1", &form.Shape1}, {"lTitle", &form.lTitle}, {"Label1", &form.Label1},
        {"Image2", &form.Image2}, {"Bevel1", &form.Bevel1}, {"Panel1", &form.Panel1},
        {"Image1", &form.Image1}, {"Bevel2", &form.Bevel2}, {"pButtons", &form.pButtons}};
    const std::pair<const char*, const win::Control*> windowed[] = {
        {"GroupBox1", &form.GroupBox1}, {"GroupBox2", &form.GroupBox2}, {"GroupBox3", &form.GroupBox3},
        {"GroupBox4", &form.GroupBox4}, {"GroupBox5", &form.GroupBox5}, {"eSrc", &form.eSrc},
        {"eIpBin", &form.eIpBin},       {"eISO", &form.eISO},           {"eVolumeName", &form.eVolumeName},
        {"eDest", &form.eDest},         {"BitBtn1", &form.BitBtn1},     {"BitBtn2", &form.BitBtn2},
        {"BitBtn3", &form.BitBtn3},     {"BitBtn4", &form.BitBtn4},     {"BitBtn5", &form.BitBtn5},
        {"BitBtn6", &form.BitBtn6},     {"BitBtn7", &form.BitBtn7}};
    for (const auto& [control_name, control] : graphics) {
        if (name == control_name) {
            return observe_graphic(*control);
        }
    }
    for (const auto& [control_name, control] : windowed) {
        if (name == control_name) {
            return observe_windowed(*control);
        }
    }
    ADD_FAILURE() << "no control " << name;
    return {};
}

// Measures the text on a screen device context with the font selected, then restores the previous
// object before releasing the context.
SIZE text_extent(HFONT font, const std::string& text) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE size{};
    GetTextExtentPoint32A(screen, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return size;
}

TEST_F(MainFormTest, EveryControlHasTheKindPlaceCaptionAndLimitOfTheDesign) {
    for (const Expected& expected : kControls) {
        SCOPED_TRACE(expected.name);
        const Observed seen = observe(*form, expected.name);
        EXPECT_EQ(kind_name(seen.kind), std::string(kind_name(expected.kind)));
        win::Bounds bounds = expected.bounds;
        if (bounds.width == kSizedToText) {
            // Only lTitle and Label1 carry kSizedToText, so any other name must be Label1 here.
            const win::Label& label = std::string(expected.name) == "lTitle" ? form->lTitle : form->Label1;
            const SIZE size = text_extent(label.font(), seen.caption);
            bounds.width = size.cx;
            bounds.height = size.cy;
            EXPECT_GT(bounds.width, 0);
        }
        EXPECT_EQ(seen.bounds, bounds) << "at " << seen.bounds.left << "," << seen.bounds.top << " size "
                                       << seen.bounds.width << "x" << seen.bounds.height;
        if (expected.caption != nullptr) {
            EXPECT_EQ(seen.caption, expected.caption);
        }
        if (expected.kind == Kind::edit && expected.limit != 0) {
            EXPECT_EQ(seen.limit, expected.limit);
        } else if (expected.kind == Kind::edit) {
            // No explicit limit means the edit keeps at least the default of 30000 characters.
            EXPECT_GE(seen.limit, 30000) << "a field without a limit of its own";
        }
    }
}

TEST_F(MainFormTest, WindowHasTheExactClientSizeFixedBorderAndIsCentred) {
    RECT client{};
    GetClientRect(form->handle(), &client);
    // The client area must be exactly 577 x 379 whatever the border sizes are.
    EXPECT_EQ(client.right, 577);
    EXPECT_EQ(client.bottom, 379);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(form->handle(), GWL_STYLE));
    EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_NE(style & WS_SYSMENU, 0U);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0U);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0U);
    EXPECT_EQ(style & WS_THICKFRAME, 0U);

    RECT frame{};
    GetWindowRect(form->handle(), &frame);
    EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    EXPECT_EQ(test_support::text_of(form->handle()), "Tarnwick - v1.1 - Tarnwick developers");
}

TEST_F(MainFormTest, FontsAreTheFormFontAndTheBoldRedTitle) {
    // The form font is read from an edit through WM_GETFONT; a height of -11 is a character height
    // of 11 pixels.
    const win::FontDescription form_font =
        win::describe_font(reinterpret_cast<HFONT>(SendMessageW(form->eSrc.handle(), WM_GETFONT, 0, 0)));
    EXPECT_EQ(form_font.face, "MS Shell Dlg 2");
    EXPECT_EQ(form_font.height, -11);
    EXPECT_FALSE(form_font.bold);

    const win::FontDescription title = win::describe_font(form->lTitle.font());
    EXPECT_EQ(title.face, "Tahoma");
    EXPECT_EQ(title.height, -11);
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(form->lTitle.drawn_color(), RGB(255, 0, 0));
    EXPECT_EQ(win::describe_font(form->Label1.font()).face, "MS Shell Dlg 2");
}

TEST_F(MainFormTest, CreationSetsTitleBannerStripAndDefaultPaths) {
    const std::string caption = ui::main_caption();
    EXPECT_EQ(win::Application::instance().title(), caption);
    EXPECT_EQ(form->lTitle.text(), caption);
    // The button strip paints its own background while the picture panel takes its parent's.
    EXPECT_FALSE(form->pButtons.parent_background());
    EXPECT_TRUE(form->Panel1.parent_background());
    // IP.BIN defaults to the Tools folder beside the program and the ISO to the long-form temp
    // folder; source and destination start empty.
    EXPECT_EQ(form->eIpBin.text(), test_support::program_folder() + "Tools\\IP.BIN");
    EXPECT_EQ(form->eISO.text(), test_support::long_temp_folder() + "data.iso");
    EXPECT_EQ(form->eSrc.text(), "");
    EXPECT_EQ(form->eDest.text(), "");
    EXPECT_EQ(win::Application::instance().main_window_handle(), form->handle());
}

TEST_F(MainFormTest, PicturesAreDecodedAtTheirSizesAndOnlyThePngHasAlpha) {
    EXPECT_EQ(form->Image2.picture_size().cx, 64);
    EXPECT_EQ(form->Image2.picture_size().cy, 64);
    EXPECT_TRUE(form->Image2.has_alpha());
    EXPECT_EQ(form->Image1.picture_size().cx, 165);
    EXPECT_EQ(form->Image1.picture_size().cy, 189);
    EXPECT_FALSE(form->Image1.has_alpha());
}

TEST_F(MainFormTest, NoButtonIsADefaultButton) {
    for (const win::Button* button : {&form->BitBtn1, &form->BitBtn2, &form->BitBtn3, &form->BitBtn4,
                                      &form->BitBtn5, &form->BitBtn6, &form->BitBtn7}) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(button->handle(), GWL_STYLE));
        // Plain push style on all seven buttons, so none is the default button.
        EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    }
    // Enter and Escape reach the window as IDOK and IDCANCEL without a control: nothing happens.
    SetFocus(form->eSrc.handle());
    PostMessageW(form->eSrc.handle(), WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(form->eSrc.handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    pump();
    EXPECT_TRUE(IsWindowVisible(form->handle()));
    // The window must still be shown, and no shell request may have been made by either key.
    EXPECT_TRUE(doubles.shell.requests.empty());
}

// Twelve handles: the bottom buttons first, then each field followed by its Browse button.
std::vector<HWND> expected_tab_order(const ui::TMain_Form& form) {
    return {form.BitBtn1.handle(), form.BitBtn2.handle(), form.BitBtn3.handle(), form.eSrc.handle(),
            form.BitBtn4.handle(), form.eDest.handle(),   form.BitBtn5.handle(), form.eVolumeName.handle(),
            form.eIpBin.handle(),  form.BitBtn6.handle(), form.eISO.handle(),    form.BitBtn7.handle()};
}

void press_tab(bool shift) {
    BYTE keys[256]{};
    GetKeyboardState(keys);
    // Shift is set in the thread's keyboard state so the dialog navigation reads the Tab as
    // Shift+Tab, and it is cleared after pumping so later keys are not affected.
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    pump();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

TEST_F(MainFormTest, TabAndShiftTabFollowTheTabOrder) {
    const std::vector<HWND> order = expected_tab_order(*form);
    SetFocus(order.front());
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press_tab(false);
        // Focus starts on the first control; Tab number 12 gives 12 % 12 = 0 and so wraps back to
        // BitBtn1.
        EXPECT_EQ(GetFocus(), order[i % order.size()]) << "Tab number " << i;
    }
    // After the wrap, focus is on index 0, so the first Shift+Tab goes to index 11, then 10, and
    // so on down to 0.
    for (std::size_t i = order.size(); i-- > 0;) {
        press_tab(true);
        EXPECT_EQ(GetFocus(), order[i]) << "Shift+Tab towards position " << i;
    }
}

TEST_F(MainFormTest, FirstControlOfTheTabOrderHasTheFocusWhenShown) {
    EXPECT_EQ(GetFocus(), form->BitBtn1.handle());
}

TEST_F(MainFormTest, VolumeNameHoldsSixteenCharactersTypedOrPasted) {
    const HWND field = form->eVolumeName.handle();
    SetWindowTextA(field, "");
    // Twenty characters typed one by one; with a limit of 16 only the first 16 stay.
    for (char c : std::string("ABCDEFGHIJKLMNOPQRST")) {
        SendMessageW(field, WM_CHAR, static_cast<WPARAM>(c), 0);
    }
    EXPECT_EQ(form->eVolumeName.text(), "ABCDEFGHIJKLMNOP");

    SetWindowTextA(field, "");
    const std::string pasted = "abcdefghijklmnopqrstuvwxyz";
    ASSERT_TRUE(OpenClipboard(form->handle()));
    EmptyClipboard();
    // The memory must be moveable for the clipboard, and after SetClipboardData it belongs to the
    // clipboard, so it is not freed here.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, pasted.size() + 1);
    std::memcpy(GlobalLock(memory), pasted.c_str(), pasted.size() + 1);
    GlobalUnlock(memory);
    SetClipboardData(CF_TEXT, memory);
    CloseClipboard();
    // Pasting 26 letters must also stop at 16.
    SendMessageW(field, WM_PASTE, 0, 0);
    EXPECT_EQ(form->eVolumeName.text(), "abcdefghijklmnop");
}

// One Browse button, the field it fills and the dialog it runs.
struct BrowseCase {
    const char* button;
    // Pointers to members let one loop reach each button, its field and its scripted dialog on any
    // form and doubles.
    win::Button ui::TMain_Form::*browse;
    win::Edit ui::TMain_Form::*field;
    test_support::ScriptedDialog* test_support::MainFormDoubles::*dialog;
};

const BrowseCase kBrowseCases[] = {
    {"BitBtn4", &ui::TMain_Form::BitBtn4, &ui::TMain_Form::eSrc, &test_support::MainFormDoubles::odDir},
    {"BitBtn5", &ui::TMain_Form::BitBtn5, &ui::TMain_Form::eDest, &test_support::MainFormDoubles::sdDest},
    {"BitBtn6", &ui::TMain_Form::BitBtn6, &ui::TMain_Form::eIpBin, &test_support::MainFormDoubles::odIpBin},
    {"BitBtn7", &ui::TMain_Form::BitBtn7, &ui::TMain_Form::eISO, &test_support::MainFormDoubles::odISO},
};

TEST_F(MainFormTest, BrowseSetsItsFieldWhenConfirmedAndLeavesItWhenCancelled) {
    for (const BrowseCase& c : kBrowseCases) {
        SCOPED_TRACE(c.button);
        test_support::ScriptedDialog& dialog = *(doubles.*c.dialog);
        win::Edit& field = (*form).*c.field;
        field.set_text("typed by hand");

        // The first answer is a cancel, which must leave the typed text alone; the second is a
        // chosen path, which must replace it.
        dialog.answers = {std::nullopt};
        click((*form).*c.browse);
        EXPECT_EQ(field.text(), "typed by hand");

        dialog.answers = {std::string("C:\\chosen by dialog\\x y.bin")};
        click((*form).*c.browse);
        EXPECT_EQ(field.text(), "C:\\chosen by dialog\\x y.bin");
        // Both runs of the dialog must be owned by the main window.
        EXPECT_THAT(dialog.owners, ElementsAre(form->handle(), form->handle()));
    }
    // Each button ran its own dialog only.
    EXPECT_EQ(doubles.odDir->owners.size(), 2U);
    EXPECT_EQ(doubles.sdDest->owners.size(), 2U);
}

std::vector<std::string> script_lines(const std::string& path) {
    // Read in binary mode so CR LF arrives unchanged; every line must end with CR LF.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    // Anything after the last CR LF is reported as a failure and is not returned as a line.
    EXPECT_EQ(start, bytes.size()) << "text after the last CR LF";
    return lines;
}

TEST_F(MainFormTest, MakeWritesTheScriptFromTheTypedFieldsAndOpensIt) {
    const std::string script = test_support::long_temp_folder() + "start.bat";
    // An old script is deleted first so a stale file cannot pass the checks.
    DeleteFileA(script.c_str());
    form->eSrc.set_text("C:\\my game\\files");
    form->eIpBin.set_text("C:\\boot\\IP.BIN");
    form->eISO.set_text("C:\\scratch\\x.iso");
    form->eVolumeName.set_text("MyVolume");
    form->eDest.set_text("D:\\out\\game");

    click(form->BitBtn2);

    const std::string tools = test_support::program_folder() + "Tools\\";
    const std::vector<std::string> lines = script_lines(script);
    ASSERT_EQ(lines.size(), 10U);
    // The tools are called by their full path in quotes without the extension, and each field's
    // text appears as typed.
    EXPECT_EQ(lines[1], "\"" + tools + "mkisofs\" -C 0,11702 -V \"MyVolume\" -joliet -rock -l -o \"C:\\scratch\\x.iso\" "
                        "\"C:\\my game\\files\"");
    EXPECT_EQ(lines[3], "\"" + tools + "bexil\" \"C:\\boot\\IP.BIN\" \"C:\\scratch\\x.iso\"");
    EXPECT_EQ(lines[4], "\"" + tools + "vorlix\" \"C:\\scratch\\x.iso\" \"D:\\out\\game\"");
    ASSERT_EQ(doubles.shell.requests.size(), 1U);
    EXPECT_EQ(doubles.shell.requests[0].owner, form->handle());
    EXPECT_EQ(doubles.shell.requests[0].file, script);
    // The written script is handed to the shell with SW_SHOWNORMAL, owned by the main window.
    EXPECT_EQ(doubles.shell.requests[0].show_command, SW_SHOWNORMAL);
    DeleteFileA(script.c_str());
}

TEST_F(MainFormTest, MakeWithEveryFieldEmptyStillWritesAndOpensTheScript) {
    const std::string script = test_support::long_temp_folder() + "start.bat";
    for (win::Edit* field : {&form->eSrc, &form->eIpBin, &form->eISO, &form->eVolumeName, &form->eDest}) {
        field->set_text("");
    }
    click(form->BitBtn2);
    const std::vector<std::string> lines = script_lines(script);
    ASSERT_EQ(lines.size(), 10U);
    // An empty volume name still appears as an empty quoted argument, and the script keeps its ten
    // lines.
    EXPECT_THAT(lines[1], ::testing::HasSubstr("-V \"\" -joliet"));
    EXPECT_EQ(doubles.shell.requests.size(), 1U);
    DeleteFileA(script.c_str());
}

TEST_F(MainFormTest, MakeRefusesAFieldWhoseTextTheAnsiCodePageCannotHold) {
    // Cyrillic typed on a system whose ANSI code page lacks it would reach the script as "?",
    // a wildcard to the "del" lines: Make refuses, writes nothing and opens nothing.
    const std::string script = test_support::long_temp_folder() + "start.bat";
    DeleteFileA(script.c_str());
    form->eVolumeName.set_text("DISC");
    // Set through the wide call because the text cannot travel through the form's narrow set_text.
    ASSERT_TRUE(SetWindowTextW(form->eISO.handle(), L"C:\\\u041f\u0440\u043e\u0435\u043a\u0442\\data.iso"));
    ASSERT_FALSE(form->eISO.text_fits_code_page());
    {
        // The watcher presses OK on each box that appears while the click runs; finish returns
        // what each box showed.
        test_support::DialogWatcher watcher({.dismiss_command = IDOK});
        click(form->BitBtn2);
        const auto boxes = watcher.finish();
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_THAT(boxes[0].texts,
                    ::testing::Contains(std::string("Temp ISO contains characters that the command interpreter "
                                                    "cannot read.")));
    }
    // No file was written at all: the attributes query finds nothing at the script path.
    EXPECT_EQ(GetFileAttributesA(script.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(doubles.shell.requests.empty());

    // Letters the code page has pass.
    form->eISO.set_text("C:\\Caf\xE9\\data.iso");
    EXPECT_TRUE(form->eISO.text_fits_code_page());
    click(form->BitBtn2);
    EXPECT_EQ(script_lines(script).size(), 10U);
    EXPECT_EQ(doubles.shell.requests.size(), 1U);
    DeleteFileA(script.c_str());
}

TEST_F(MainFormTest, FailingWriteShowsTheErrorBoxAndTheWindowStaysUsable) {
    // A folder where the script should go makes creating the file fail.
    const std::string script = test_support::long_temp_folder() + "start.bat";
    DeleteFileA(script.c_str());
    // A folder with the script's name makes creating the file fail.
    ASSERT_TRUE(CreateDirectoryA(script.c_str(), nullptr));
    {
        test_support::DialogWatcher watcher({.dismiss_command = IDOK});
        click(form->BitBtn2);
        const auto boxes = watcher.finish();
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].caption, ui::main_caption());
        EXPECT_EQ(boxes[0].owner, form->handle());
        ASSERT_FALSE(boxes[0].texts.empty());
        const std::string text = boxes[0].texts.back();
        EXPECT_FALSE(text.empty());
        // The last text of the box must end with a full stop.
        EXPECT_EQ(text.back(), '.') << text;
    }
    EXPECT_TRUE(doubles.shell.requests.empty());
    // The blocking folder is removed so the next Make can write the file.
    RemoveDirectoryA(script.c_str());

    // The window carries on: the next Make works.
    EXPECT_TRUE(IsWindowEnabled(form->handle()));
    click(form->BitBtn2);
    EXPECT_EQ(script_lines(script).size(), 10U);
    EXPECT_EQ(doubles.shell.requests.size(), 1U);
    DeleteFileA(script.c_str());
}

TEST_F(MainFormTest, AnErrorInACommandReachesTheErrorBoxAndTheWindowCarriesOn) {
    // The scripted dialog throws with this text; the box shows it with a full stop added, "The
    // dialog broke.".
    doubles.sdDest->failure = "The dialog broke";
    test_support::DialogWatcher watcher({.dismiss_command = IDOK});
    click(form->BitBtn5);
    const auto boxes = watcher.finish();
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_THAT(boxes[0].texts, ::testing::Contains(std::string("The dialog broke.")));
    EXPECT_TRUE(IsWindow(form->handle()));

    // Cleared before the next run, so the same button now fills its field normally.
    doubles.sdDest->failure.reset();
    doubles.sdDest->answers = {std::string("C:\\a.cdi")};
    click(form->BitBtn5);
    EXPECT_EQ(form->eDest.text(), "C:\\a.cdi");
}

TEST_F(MainFormTest, ExitClosesTheWindowAndEndsTheLoopWithCodeZero) {
    const HWND window = form->handle();
    // Sent, so the window is already destroyed when the call returns.
    SendMessageW(form->BitBtn3.handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    MSG message{};
    bool quit = false;
    // PeekMessage also removes WM_QUIT, so draining the queue finds the quit request and its exit
    // code 0.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (message.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(message.wParam, 0U);
        }
    }
    EXPECT_TRUE(quit);
}

} // namespace
