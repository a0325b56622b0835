/*
 * Builds and shows the modal About dialog. The constructor lays out a logo panel, a bevel, a
 * credit label, a clickable address label and an OK button, and hooks the address label's mouse
 * events to its handlers. ShowAboutBox owns the box for one modal run and publishes it through
 * AboutBox only while it runs. Escape closes the box through the key preview, OK sets the modal
 * result, and clicking the address asks the shell opener to open it.
 */
#include "ui/about.h"

#include "resources/resource_ids.h"
#include "ui/credits.h"
#include "ui/main_ids.h"
#include "win/application.h"

#include <memory>

namespace ui {

// In this file only AboutBoxReference sets and clears it, so it is non-null just during
// ShowAboutBox's modal run.
TAboutBox* AboutBox = nullptr;

namespace {

constexpr int kOkButtonId = 2101;
constexpr wchar_t kEscape = 27;
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
const win::FontDescription kBoxFont{.face = "Tahoma", .height = -11};
// The logo sits 2 pixels in from each side of this panel (400 x 150 inside 404 x 154), matching
// the panel's bevel width of 2.
constexpr win::Bounds kImagePanel{8, 8, 404, 154};

// Sets AboutBox for as long as the box is shown.
class AboutBoxReference {
  public:
    explicit AboutBoxReference(TAboutBox& box) { AboutBox = &box; }
    AboutBoxReference(const AboutBoxReference&) = delete;
    AboutBoxReference& operator=(const AboutBoxReference&) = delete;
    // Because the reset happens in a destructor, AboutBox goes back to null also when show_modal
    // throws.
    ~AboutBoxReference() { AboutBox = nullptr; }
};

win::Panel::Settings image_panel_settings() {
    return {.bounds = kImagePanel, .lowered = true, .bevel_width = 2};
}

} // namespace

// A client width of 418 leaves 7 pixels to the right of the OK button, which ends at 304 + 107 =
// 411. Both labels sit below the bevel at 168.
TAboutBox::TAboutBox(HWND owner, pipeline::ShellOpener& shell)
    : win::Form(Settings{.class_name = kAboutBoxClass,
                         .caption = kAuthorCredit,
                         .client_width = 418,
                         .client_height = 209,
                         .border = Border::dialog,
                         .font = kBoxFont,
                         .owner = owner,
                         .key_preview = true,
                         .show_hints = true}),
      Image_Panel(image_panel_settings()),
      Logo_Image({.bounds = kImagePanel.inner(2, 2, 400, 150), .resource_id = IDR_ABOUT_LOGO, .auto_size = true}),
      Bevel({8, 168, 401, 2}), Label1({.left = 8, .top = 176, .text = credit_line(), .font = kBoxFont}),
      Address({.left = 8, .top = 192, .text = kProjectAddress, .font = kBoxFont}),
      OKButton(handle(), font(),
               {.id = kOkButtonId, .bounds = {304, 176, 107, 25}, .caption = "&OK", .hint = "Close this dialog."}),
      shell_(shell) {
    Logo_Image.set_hint("My nice logo ;)");
    Address.set_hint("Visit my website :)");
    Address.on_mouse_enter = [this] { AddressMouseEnter(); };
    Address.on_mouse_leave = [this] { AddressMouseLeave(); };
    Address.on_click = [this] { AddressClick(); };
    add_graphics({&Image_Panel, &Logo_Image, &Bevel, &Label1, &Address});
    // OKButton is a window of its own rather than one of the graphics above, so its hint is
    // registered separately by handle.
    add_hint(OKButton.handle(), OKButton.hint());
}

TAboutBox::~TAboutBox() { destroy(); }

bool TAboutBox::on_key_press(wchar_t key) {
    FormKeyPress(key);
    // True exactly when FormKeyPress consumed the key by zeroing it, which only Escape does.
    return key == 0;
}

void TAboutBox::FormKeyPress(wchar_t& key) {
    if (key == kEscape) {
        close();
        key = 0;
    }
}

void TAboutBox::AddressMouseEnter() {
    Address.set_underline(true);
    Address.set_color(kBlue);
    Address.set_cursor(MAKEINTRESOURCEW(32649)); // IDC_HAND
}

void TAboutBox::AddressMouseLeave() {
    Address.set_underline(false);
    Address.set_color(kBlack);
    Address.set_cursor(nullptr);
}

void TAboutBox::AddressClick() {
    // The main window, not the About box, is passed as the owner of the shell call.
    shell_.open(win::Application::instance().main_window_handle(), kProjectAddress, SW_HIDE);
}

// OK ends the modal run with the OK result; Escape ends it through close() instead.
void TAboutBox::OKButtonClick() { set_modal_result(win::kModalOk); }

void TAboutBox::on_command(int id) {
    if (id == kOkButtonId) {
        OKButtonClick();
    }
}

void ShowAboutBox(HWND owner, pipeline::ShellOpener& shell) {
    // The box is declared before the reference, so it is destroyed after it. AboutBox is therefore
    // reset to null before the box it points at goes away.
    const auto box = std::make_unique<TAboutBox>(owner, shell);
    const AboutBoxReference reference(*box);
    box->show_modal();
}

} // namespace ui
