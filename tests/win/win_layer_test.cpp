// Our Win32 layer on its own: handle owners, filters, the window procedure's binding and its
// error boundary, forms' sizes, modal showing, and how the windowless controls paint.
#include "support/dialog_watcher.h"
#include "win/form.h"
#include "win/graphic_controls.h"
#include "win/handles.h"
#include "win/message_loop.h"
#include "win/path_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using ::testing::Contains;

// The bytes of a string literal, embedded NULs included, without its own terminating NUL.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so "\0\0" (N = 3) gives two bytes.
    return std::string(literal, N - 1);
}

// Each bar becomes a NUL and the list gains a final NUL, so it ends with two; an empty filter
// gives just the two NULs.
TEST(FilterList, BarsBecomeNulsAndTheListEndsWithTwo) {
    struct Case {
        const char* filter;
        std::string expected;
    };
    const Case cases[] = {
        {"Initial Program (IP.BIN)|IP.BIN|All files (*.*)|*.*",
         bytes("Initial Program (IP.BIN)\0IP.BIN\0All files (*.*)\0*.*\0\0")},
        {"ISO Image (*.iso)|*.iso", bytes("ISO Image (*.iso)\0*.iso\0\0")},
        {"", bytes("\0\0")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::filter_list(c.filter), c.expected) << c.filter;
    }
}

// GetObjectType returns 0 once the brush is deleted. first and second are left empty by the moves,
// so only third deletes it, when the block ends.
TEST(UniqueHandle, ReleasesOnceAndMovesOwnership) {
    HBRUSH raw = CreateSolidBrush(RGB(1, 2, 3));
    ASSERT_NE(GetObjectType(raw), 0U);
    {
        win::BrushHandle first(raw);
        win::BrushHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        win::BrushHandle third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_NE(GetObjectType(raw), 0U) << "still alive while owned";
    }
    EXPECT_EQ(GetObjectType(raw), 0U) << "deleted when its owner went";
    static_assert(!std::is_copy_constructible_v<win::FontHandle>);
    static_assert(!std::is_copy_assignable_v<win::IconHandle>);
}

// Private messages from the WM_APP range: one makes the handler throw, the other returns a running
// count that shows this object's handler ran.
constexpr UINT kThrowMessage = WM_APP + 1;
constexpr UINT kCountMessage = WM_APP + 2;

class ProbeForm final : public win::Form {
  public:
    explicit ProbeForm(win::Form::Settings settings) : win::Form(settings) {}
    ~ProbeForm() override { destroy(); }
    int handled = 0;

  protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        if (message == kThrowMessage) {
            throw std::runtime_error("Probe failed on purpose");
        }
        if (message == kCountMessage) {
            return ++handled;
        }
        return win::Form::handle_message(message, wparam, lparam);
    }
};

win::Form::Settings probe_settings(int width, int height, win::Form::Border border) {
    return {.class_name = L"TarnwickProbeForm",
            .caption = "Probe",
            .client_width = width,
            .client_height = height,
            .border = border,
            .font = {.face = "Tahoma", .height = -11}};
}

// The object pointer lives in GWLP_USERDATA. After DestroyWindow both the object's handle and the
// lookup are null, so the destructor's destroy has nothing left to do.
TEST(Window, ObjectIsBoundForItsWholeLifeAndUnboundWhenDestroyed) {
    auto form = std::make_unique<ProbeForm>(probe_settings(100, 50, win::Form::Border::single));
    const HWND window = form->handle();
    EXPECT_EQ(win::window_object(window), form.get());
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(form.get()));
    EXPECT_EQ(SendMessageW(window, kCountMessage, 0, 0), 1);
    DestroyWindow(window);
    EXPECT_EQ(form->handle(), nullptr) << "the object knows its window is gone";
    EXPECT_EQ(win::window_object(window), nullptr);
    form.reset(); // nothing left to destroy twice
}

TEST(Window, AnExceptionInAHandlerIsShownAndTheWindowCarriesOn) {
    ProbeForm form(probe_settings(100, 50, win::Form::Border::single));
    form.show();
    // The watcher must exist before the send: the error box is modal, and SendMessageW does not
    // return until the watcher answers it with IDOK.
    test_support::DialogWatcher watcher({.dismiss_command = IDOK});
    EXPECT_EQ(SendMessageW(form.handle(), kThrowMessage, 0, 0), 0);
    const auto boxes = watcher.finish();
    ASSERT_EQ(boxes.size(), 1U);
    // The shown text is the exception's message with a full stop added.
    EXPECT_THAT(boxes[0].texts, Contains(std::string("Probe failed on purpose.")));
    EXPECT_TRUE(IsWindow(form.handle()));
    // A count of 1 shows that the window still dispatches messages after the exception.
    EXPECT_EQ(SendMessageW(form.handle(), kCountMessage, 0, 0), 1);
}

TEST(Form, ClientAreaHasExactlyTheAskedSizeAndTheFormIsCentred) {
    struct Case {
        int width;
        int height;
        win::Form::Border border;
    };
    // The 1 x 1 case checks the smallest size. Centring is checked to within a pixel because
    // halving odd sizes rounds.
    for (const Case c : {Case{577, 379, win::Form::Border::single}, Case{418, 209, win::Form::Border::dialog},
                         Case{1, 1, win::Form::Border::dialog}, Case{640, 33, win::Form::Border::single}}) {
        ProbeForm form(probe_settings(c.width, c.height, c.border));
        RECT client{};
        GetClientRect(form.handle(), &client);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        RECT frame{};
        GetWindowRect(form.handle(), &frame);
        EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
        EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(form.handle(), GWL_STYLE));
        EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0U);
        // Only a single border has a minimize box; neither border style allows resizing or
        // maximizing.
        EXPECT_EQ((style & WS_MINIMIZEBOX) != 0, c.border == win::Form::Border::single);
    }
}

// Globals, because the thread-timer callback receives no pointer to the test's data.
win::Form* modal_under_test = nullptr;
bool owner_disabled_meanwhile = false;

void CALLBACK end_modal_form(HWND, UINT, UINT_PTR id, DWORD) {
    // The timer is killed first so the callback cannot run again while the modal loop is ending.
    KillTimer(nullptr, id);
    owner_disabled_meanwhile = IsWindowEnabled(GetWindow(modal_under_test->handle(), GW_OWNER)) == FALSE;
    modal_under_test->set_modal_result(7);
}

TEST(Form, ShowModalDisablesTheOwnerUntilAResultIsSet) {
    ProbeForm owner(probe_settings(200, 100, win::Form::Border::single));
    owner.show();
    auto settings = probe_settings(100, 50, win::Form::Border::dialog);
    settings.owner = owner.handle();
    ProbeForm modal(settings);
    // A thread timer fires from inside the form's own modal loop.
    modal_under_test = &modal;
    owner_disabled_meanwhile = false;
    // A timer without a window is a thread timer; its callback runs when the modal loop dispatches
    // WM_TIMER.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &end_modal_form);
    EXPECT_EQ(modal.show_modal(), 7);
    KillTimer(nullptr, timer);
    modal_under_test = nullptr;
    EXPECT_TRUE(owner_disabled_meanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner.handle()));
    EXPECT_FALSE(IsWindowVisible(modal.handle()));
    EXPECT_FALSE(modal.is_modal());
}

// Paints one control on a white 20 x 20 bitmap and returns its pixels as COLORREFs.
class Canvas {
  public:
    // A new memory DC holds only a 1 x 1 monochrome bitmap, so a screen-compatible bitmap is
    // selected to get colour pixels.
    Canvas() : dc_(CreateCompatibleDC(nullptr)) {
        WindowDc screen(nullptr);
        bitmap_.reset(CreateCompatibleBitmap(screen.get(), kSide, kSide));
        previous_ = SelectObject(dc_.get(), bitmap_.get());
        const RECT all{0, 0, kSide, kSide};
        FillRect(dc_.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Restores the original bitmap so that bitmap_, destroyed before dc_, is not still selected
    // when it is deleted.
    ~Canvas() { SelectObject(dc_.get(), previous_); }
    [[nodiscard]] HDC dc() const { return dc_.get(); }
    [[nodiscard]] COLORREF at(int x, int y) const { return GetPixel(dc_.get(), x, y); }
    static constexpr int kSide = 20;

  private:
    using WindowDc = win::WindowDc;
    win::MemoryDcHandle dc_;
    win::BitmapHandle bitmap_;
    HGDIOBJ previous_ = nullptr;
};

TEST(GraphicControls, PanelDrawsALoweredBevelOfItsWidth) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF white = RGB(255, 255, 255);
    Canvas canvas;
    // With left 2, top 2 and side 10, the outer ring lies at x = 2 and x = 11, and the second ring
    // at x = 3 and x = 10.
    win::Panel panel({.bounds = {2, 2, 10, 10}, .lowered = true, .bevel_width = 2});
    panel.paint(canvas.dc());
    EXPECT_EQ(canvas.at(1, 1), white) << "nothing outside";
    EXPECT_EQ(canvas.at(2, 5), shadow);
    EXPECT_EQ(canvas.at(3, 5), shadow) << "second ring";
    EXPECT_EQ(canvas.at(5, 2), shadow);
    EXPECT_EQ(canvas.at(11, 5), highlight);
    EXPECT_EQ(canvas.at(10, 5), highlight) << "second ring";
    EXPECT_EQ(canvas.at(5, 11), highlight);
    EXPECT_EQ(canvas.at(5, 5), white) << "the parent's background shows inside";

    // Without the parent's background the panel fills its inside with the button-face colour.
    panel.set_parent_background(false);
    panel.paint(canvas.dc());
    EXPECT_EQ(canvas.at(5, 5), GetSysColor(COLOR_BTNFACE)) << "its own face colour";
}

TEST(GraphicControls, BevelIsAShadowRowOverAHighlightRowAndShapeHasNoOutline) {
    Canvas canvas;
    // Rectangle 0, 4, 20, 2: row 4 is shadow, row 5 is highlight, and row 6 is left white.
    win::Bevel bevel({0, 4, 20, 2});
    bevel.paint(canvas.dc());
    EXPECT_EQ(canvas.at(7, 4), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(canvas.at(7, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(canvas.at(7, 6), RGB(255, 255, 255));

    // A 5 x 5 square at 10, 10 covers pixels 10 to 14, so pixel 15 stays white.
    win::Shape shape({10, 10, 5, 5}, RGB(0, 128, 0));
    shape.paint(canvas.dc());
    EXPECT_EQ(canvas.at(10, 10), RGB(0, 128, 0)) << "the corner is fill, not outline";
    EXPECT_EQ(canvas.at(14, 14), RGB(0, 128, 0));
    EXPECT_EQ(canvas.at(15, 15), RGB(255, 255, 255));
}

TEST(GraphicControls, LabelSizesItselfToItsTextAndDrawsTransparently) {
    win::Label label({.left = 3, .top = 4, .text = "Wide text", .font = {.face = "Tahoma", .height = -11}});
    // The label sets its width from its text, and a later set_text resizes it while keeping its
    // position.
    const int wide = label.bounds().width;
    label.set_text("W");
    EXPECT_LT(label.bounds().width, wide);
    EXPECT_GT(label.bounds().width, 0);
    EXPECT_EQ(label.bounds().left, 3);
    EXPECT_EQ(label.bounds().top, 4);

    Canvas canvas;
    const RECT grey{0, 0, Canvas::kSide, Canvas::kSide};
    win::BrushHandle brush(CreateSolidBrush(RGB(200, 200, 200)));
    FillRect(canvas.dc(), &grey, brush.get());
    // The top-left pixel of a "." is background, so seeing grey there shows that the label painted
    // no background.
    label.set_text(".");
    label.paint(canvas.dc());
    EXPECT_EQ(canvas.at(3, 4), RGB(200, 200, 200)) << "no background of its own";
}

} // namespace
