// The About box: opened by the About command, modal, closed by Escape from any control, by OK
// and by its close box; the web link's hover styles and its shell request.
#include "support/dialog_watcher.h"
#include "support/form_fixture.h"
#include "ui/about.h"
#include "ui/credits.h"
#include "ui/main_ids.h"
#include "win/application.h"
#include "win/font.h"
#include "win/message_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using test_support::MainFormTest;
using test_support::pump;

// Runs `step` once, on the user-interface thread, from inside whatever modal loop is running then.
class ThreadTimerStep {
  public:
    // The step goes into the one static slot, so only one instance may exist at a time; the thread
    // timer has no window, and any message loop on this thread dispatches it, a modal one
    // included.
    explicit ThreadTimerStep(std::function<void()> step) {
        pending() = std::move(step);
        id_ = SetTimer(nullptr, 0, 50, &ThreadTimerStep::fire);
    }
    ThreadTimerStep(const ThreadTimerStep&) = delete;
    ThreadTimerStep& operator=(const ThreadTimerStep&) = delete;
    // Clearing the slot means a step that never ran cannot fire later, inside another test.
    ~ThreadTimerStep() {
        KillTimer(nullptr, id_);
        pending() = nullptr;
    }

  private:
    // One slot for all instances; a plain function pointer callback cannot carry the step itself.
    static std::function<void()>& pending() {
        static std::function<void()> step;
        return step;
    }
    // The timer is killed first so the step runs once even if it starts a nested loop; the slot is
    // emptied before the call, so a re-entered fire finds nothing to run.
    static void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        if (auto step = std::exchange(pending(), nullptr)) {
            step();
        }
    }
    UINT_PTR id_ = 0;
};

struct TooltipSearch {
    HWND owner;
    HWND found;
};

// Keeps enumerating after a match, so with several tooltips of the same owner the last one
// enumerated wins.
BOOL CALLBACK find_tooltip(HWND window, LPARAM data) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    auto& search = *reinterpret_cast<TooltipSearch*>(data);
    if (std::wstring(name) == TOOLTIPS_CLASSW && GetWindow(window, GW_OWNER) == search.owner) {
        search.found = window;
    }
    return TRUE;
}

// The tooltip window a form made for its hints.
HWND tooltip_of(HWND form) {
    TooltipSearch search{form, nullptr};
    EnumWindows(&find_tooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Packs client coordinates into a mouse message's lParam; each value must fit in 16 bits.
LPARAM client_point(int x, int y) { return MAKELPARAM(x, y); }

// Opens the About box with the About button and runs `inside` while it is shown; `inside` must
// close it. Returns the box's window, which no longer exists by then.
HWND run_about_box(ui::TMain_Form& form, const std::function<void(ui::TAboutBox&)>& inside) {
    HWND box_window = nullptr;
    bool ran = false;
    ThreadTimerStep step([&] {
        ASSERT_NE(ui::AboutBox, nullptr);
        box_window = ui::AboutBox->handle();
        ran = true;
        inside(*ui::AboutBox);
    });
    SendMessageW(form.BitBtn1.handle(), BM_CLICK, 0, 0);
    // ran stays false when the click showed no box, because the timer then fires after the click,
    // with no box in place.
    EXPECT_TRUE(ran) << "the About box was not shown";
    return box_window;
}

TEST_F(MainFormTest, AboutBoxIsModalAndDestroyedWhenClosedByOk) {
    EXPECT_EQ(ui::AboutBox, nullptr) << "the box is created on demand only";
    int result = -1;
    const HWND box = run_about_box(*form, [&](ui::TAboutBox& about) {
        EXPECT_TRUE(about.is_modal());
        EXPECT_TRUE(IsWindowVisible(about.handle()));
        EXPECT_FALSE(IsWindowEnabled(form->handle())) << "the main window is disabled meanwhile";
        EXPECT_EQ(GetWindow(about.handle(), GW_OWNER), form->handle());
        SendMessageW(about.OKButton.handle(), BM_CLICK, 0, 0);
        // Read right after the click, while the box still exists; it is destroyed once its modal
        // loop returns.
        result = about.modal_result();
    });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(IsWindow(box));
    // The global is reset after the box closes, so every click builds a new box.
    EXPECT_EQ(ui::AboutBox, nullptr);
    EXPECT_TRUE(IsWindowEnabled(form->handle()));
}

TEST_F(MainFormTest, AboutBoxHasItsSizeBorderControlsAndHints) {
    run_about_box(*form, [&](ui::TAboutBox& about) {
        RECT client{};
        GetClientRect(about.handle(), &client);
        EXPECT_EQ(client.right, 418);
        EXPECT_EQ(client.bottom, 209);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(about.handle(), GWL_STYLE));
        EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0U);
        EXPECT_NE(style & WS_SYSMENU, 0U);
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(about.handle(), GWL_EXSTYLE));
        EXPECT_NE(ex_style & WS_EX_DLGMODALFRAME, 0U);
        RECT frame{};
        GetWindowRect(about.handle(), &frame);
        // Integer halving of odd widths can put the two centres one pixel apart, hence a tolerance
        // of 1.
        EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
        EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
        EXPECT_EQ(test_support::text_of(about.handle()), ui::kAuthorCredit);

        EXPECT_EQ(about.Image_Panel.bounds(), (win::Bounds{8, 8, 404, 154}));
        EXPECT_TRUE(about.Image_Panel.lowered());
        EXPECT_EQ(about.Image_Panel.bevel_width(), 2);
        EXPECT_EQ(about.Logo_Image.bounds(), (win::Bounds{10, 10, 400, 150}));
        EXPECT_EQ(about.Logo_Image.picture_size().cx, 400);
        EXPECT_EQ(about.Logo_Image.picture_size().cy, 150);
        EXPECT_EQ(about.Bevel.bounds(), (win::Bounds{8, 168, 401, 2}));
        EXPECT_EQ(about.Label1.bounds().left, 8);
        EXPECT_EQ(about.Label1.bounds().top, 176);
        EXPECT_LE(about.Label1.bounds().left + about.Label1.bounds().width, 304) << "the credit ends before OK";
        EXPECT_EQ(about.Address.bounds().left, 8);
        EXPECT_EQ(about.Address.bounds().top, 192);
        EXPECT_EQ(about.Address.text(), ui::kProjectAddress);
        EXPECT_EQ(about.OKButton.client_bounds(), (win::Bounds{304, 176, 107, 25}));
        EXPECT_EQ(about.OKButton.text(), "&OK");
        EXPECT_EQ(win::describe_font(about.Address.font()).face, "Tahoma");
        EXPECT_EQ(win::describe_font(about.Address.font()).height, -11);

        EXPECT_EQ(about.Logo_Image.hint(), "My nice logo ;)");
        EXPECT_EQ(about.Address.hint(), "Visit my website :)");
        EXPECT_EQ(about.OKButton.hint(), "Close this dialog.");
        // The tooltip of the box knows the logo, the link and the OK button.
        const HWND tooltip = tooltip_of(about.handle());
        ASSERT_NE(tooltip, nullptr);
        // Three tools, one each for the logo, the link and the OK button.
        EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 3);
        // Without closing, the modal loop never ends and run_about_box would never return.
        about.close();
    });
}

TEST_F(MainFormTest, EscapeClosesTheAboutBoxFromAnyControl) {
    for (const bool from_button : {true, false}) {
        SCOPED_TRACE(from_button ? "focus on OK" : "focus on the box itself");
        int result = -1;
        const HWND box = run_about_box(*form, [&](ui::TAboutBox& about) {
            HWND target = from_button ? about.OKButton.handle() : about.handle();
            SetFocus(target);
            // Posted rather than sent, so the key travels through the modal loop's normal
            // dispatch; the loop then pumps at most 50 times until a result is set.
            PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            for (int i = 0; i < 50 && about.modal_result() == win::kModalNone; ++i) {
                win::process_pending_messages();
            }
            result = about.modal_result();
        });
        EXPECT_EQ(result, win::kModalCancel);
        EXPECT_FALSE(IsWindow(box));
    }
}

TEST_F(MainFormTest, OtherKeysPassThroughTheAboutBox) {
    run_about_box(*form, [&](ui::TAboutBox& about) {
        wchar_t key = L'a';
        // The key is taken by reference: the handler may clear it and may set the modal result.
        about.FormKeyPress(key);
        EXPECT_EQ(key, L'a');
        EXPECT_EQ(about.modal_result(), win::kModalNone);
        wchar_t escape = 27;
        about.FormKeyPress(escape);
        // Code 27 is Escape: it is cleared to 0 and sets a result, so the box closes once the step
        // returns.
        EXPECT_EQ(escape, 0) << "Escape is swallowed";
        EXPECT_NE(about.modal_result(), win::kModalNone);
    });
}

TEST_F(MainFormTest, LinkTakesHoverStylesAndGivesThemBackOnLeaving) {
    run_about_box(*form, [&](ui::TAboutBox& about) {
        // Before the pointer first enters: window text colour, no underline, the arrow.
        EXPECT_EQ(about.Address.drawn_color(), GetSysColor(COLOR_WINDOWTEXT));
        EXPECT_FALSE(about.Address.underline());
        EXPECT_EQ(about.Address.cursor(), nullptr);

        const win::Bounds link = about.Address.bounds();
        // Two pixels inside the link's own bounds, given in the box's client coordinates.
        SendMessageW(about.handle(), WM_MOUSEMOVE, 0, client_point(link.left + 2, link.top + 2));
        EXPECT_TRUE(about.Address.underline());
        EXPECT_EQ(about.Address.color(), RGB(0, 0, 255));
        EXPECT_TRUE(win::describe_font(about.Address.font()).underline);
        EXPECT_EQ(about.Address.cursor(), MAKEINTRESOURCEW(32649)); // IDC_HAND
        // The system asks the box for the cursor while the pointer is over the link.
        POINT on_link{link.left + 2, link.top + 2};
        ClientToScreen(about.handle(), &on_link);
        // The real pointer is moved over the link so that the box, asked for a cursor, finds it on
        // the link.
        SetCursorPos(on_link.x, on_link.y);
        SendMessageW(about.handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(about.handle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));

        // Point (200, 100) lies above the link, whose top is at 192, so this counts as leaving it.
        SendMessageW(about.handle(), WM_MOUSEMOVE, 0, client_point(200, 100));
        EXPECT_FALSE(about.Address.underline());
        // After leaving, the stored colour is plain black rather than the system window-text
        // colour seen before the first hover.
        EXPECT_EQ(about.Address.color(), RGB(0, 0, 0));
        EXPECT_EQ(about.Address.cursor(), nullptr);

        // Leaving the whole box counts as leaving the link too.
        SendMessageW(about.handle(), WM_MOUSEMOVE, 0, client_point(link.left + 2, link.top + 2));
        SendMessageW(about.handle(), WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(about.Address.underline());
        about.close();
    });
}

// A click needs the press and the release both inside the link; the shell request is owned by the
// application's main window, not by the box, and the box stays open.
TEST_F(MainFormTest, ClickOnTheLinkAsksTheShellToOpenTheAddressAndLeavesTheBoxOpen) {
    run_about_box(*form, [&](ui::TAboutBox& about) {
        const win::Bounds link = about.Address.bounds();
        const LPARAM at = client_point(link.left + 3, link.top + 3);
        SendMessageW(about.handle(), WM_MOUSEMOVE, 0, at);
        SendMessageW(about.handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(about.handle(), WM_LBUTTONUP, 0, at);
        ASSERT_EQ(doubles.shell.requests.size(), 1U);
        EXPECT_EQ(doubles.shell.requests[0].file, ui::kProjectAddress);
        EXPECT_EQ(doubles.shell.requests[0].show_command, SW_HIDE);
        EXPECT_EQ(doubles.shell.requests[0].owner, win::Application::instance().main_window_handle());
        EXPECT_EQ(about.modal_result(), win::kModalNone);
        EXPECT_TRUE(IsWindowVisible(about.handle()));

        // A press on the link released elsewhere is no click.
        SendMessageW(about.handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        // Released at (200, 100), outside the link, so the request count stays at 1.
        SendMessageW(about.handle(), WM_LBUTTONUP, 0, client_point(200, 100));
        EXPECT_EQ(doubles.shell.requests.size(), 1U);
        about.close();
    });
}

TEST_F(MainFormTest, CloseBoxClosesTheAboutBox) {
    int result = -1;
    const HWND box = run_about_box(*form, [&](ui::TAboutBox& about) {
        // The close box sends SC_CLOSE, which must give the same cancel result as Escape.
        SendMessageW(about.handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        result = about.modal_result();
    });
    EXPECT_EQ(result, win::kModalCancel);
    EXPECT_FALSE(IsWindow(box));
}

} // namespace
