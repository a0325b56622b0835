/*
 * Lays out and runs the main window, which collects the five values of a build job and starts it.
 * The constructor creates the windowless decoration and the windowed group boxes, edit fields and
 * buttons. It then registers the form with the application object and calls FormCreate to fill in
 * defaults and check the tools. on_command routes each button id to its click handler. The Browse
 * handlers copy a chosen path from the injected dialogs into a field, and Make checks every field
 * against the code page before handing job_values() to the build script runner.
 */
#include "ui/main.h"

#include "pipeline/build_script.h"
#include "pipeline/script_text.h"
#include "pipeline/tool_check.h"
#include "pipeline/working_folders.h"
#include "resources/resource_ids.h"
#include "ui/about.h"
#include "ui/credits.h"
#include "ui/main_ids.h"
#include "win/application.h"
#include "win/system_error.h"

#include <commdlg.h>
#include <shlobj.h>

#include <string_view>
#include <utility>

namespace ui {
namespace {

// The full client width of 577 is also the width of Shape1, Bevel1, Bevel2 and pButtons.
constexpr int kClientWidth = 577;
constexpr int kClientHeight = 379;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

const win::FontDescription kFormFont{.face = "MS Shell Dlg 2", .height = -11};

// Containers: the Part's coordinates of a control inside one of these are relative to it.
constexpr win::Bounds kGroupBox3{8, 80, 169, 49};
// The left column holding the side picture, beside the group boxes that start at x 183 or 184.
constexpr win::Bounds kPanel1{8, 136, 169, 193};
constexpr win::Bounds kGroupBox1{184, 80, 385, 57};
constexpr win::Bounds kGroupBox5{183, 144, 386, 57};
constexpr win::Bounds kGroupBox4{183, 208, 386, 57};
constexpr win::Bounds kGroupBox2{184, 272, 385, 57};
// The button strip runs from 339 to the bottom of the 379-high client area, just under Bevel2 at
// 337.
constexpr win::Bounds kPButtons{0, 339, 577, 40};

// Every group box with a field holds it and its Browse button at the same places.
win::Bounds field_in(const win::Bounds& group) { return group.inner(8, 24, 265, 21); }
// Example: for kGroupBox1 at (184, 80) the field lands at (192, 104), 265 wide, ending at 457.
// Browse lands at (463, 102), so it starts 6 pixels after the field.
win::Bounds browse_in(const win::Bounds& group) { return group.inner(279, 22, 96, 25); }

// The icon is looked up by name, not by number, in the running executable's own resources.
HICON main_icon() { return LoadIconA(GetModuleHandleW(nullptr), TARNWICK_MAIN_ICON_NAME); }

} // namespace

// Only the IP.BIN dialog requires an existing path and file. The temp ISO dialog accepts a name
// that does not exist yet, and the destination dialog asks before overwriting.
MainFormDialogs MainFormDialogs::standard() {
    using win::FileDialog;
    MainFormDialogs dialogs;
    dialogs.odDir = std::make_unique<win::FolderBrowser>(win::FolderBrowser::Settings{
        .title = "Select your directory to build a selfboot image of:",
        .options = BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT,
    });
    dialogs.odIpBin = std::make_unique<FileDialog>(FileDialog::Settings{
        .kind = FileDialog::Kind::open,
        .title = "Select the Initial Program (IP.BIN) to use",
        .filter = "Initial Program (IP.BIN)|IP.BIN|All files (*.*)|*.*",
        .default_extension = "",
        .options = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER,
    });
    dialogs.odISO = std::make_unique<FileDialog>(FileDialog::Settings{
        .kind = FileDialog::Kind::open,
        .title = "",
        .filter = "ISO Image (*.iso)|*.iso|All files (*.*)|*.*",
        .default_extension = "iso",
        .options = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER,
    });
    dialogs.sdDest = std::make_unique<FileDialog>(FileDialog::Settings{
        .kind = FileDialog::Kind::save,
        .title = "Enter the destination image",
        .filter = "Padus DiscJuggler Images (*.cdi)|*.cdi|All files (*.*)|*.*",
        .default_extension = "cdi",
        .options = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER,
    });
    return dialogs;
}

// The win::Form base is built first, so handle() and font() are ready for every windowed control.
// Members are then built in their declaration order in the header, not in the order of this list.
TMain_Form::TMain_Form(pipeline::ShellOpener& shell, MainFormDialogs dialogs_to_use)
    : win::Form(Settings{.class_name = kMainFormClass,
                         .caption = main_caption(),
                         .client_width = kClientWidth,
                         .client_height = kClientHeight,
                         .border = Border::single,
                         .font = kFormFont,
                         .icon = main_icon(),
                         .main_window = true}),
      Shape1({0, 0, 577, 73}, kWhite),
      lTitle({.left = 16, .top = 16, .text = "Tarnwick", .font = {.face = "Tahoma", .height = -11, .bold = true},
              .color = kRed}),
      Label1({.left = 32, .top = 40, .text = "Dreamcast VORLIX Simple GUI !", .font = kFormFont}),
      Image2({.bounds = {509, 3, 64, 64}, .resource_id = IDR_BANNER_PICTURE, .format = win::Picture::Format::png}),
      Bevel1({0, 73, 577, 2}),
      Panel1({.bounds = kPanel1, .lowered = true, .bevel_width = 2}),
      Image1({.bounds = kPanel1.inner(2, 2, 165, 189), .resource_id = IDR_SIDE_PICTURE}),
      Bevel2({0, 337, 577, 2}),
      pButtons({.bounds = kPButtons}),
      GroupBox3(handle(), font(), {.id = main_id::GroupBox3, .bounds = kGroupBox3, .caption = " Volume name : "}),
      GroupBox1(handle(), font(), {.id = main_id::GroupBox1, .bounds = kGroupBox1, .caption = " Source directory : "}),
      GroupBox5(handle(), font(), {.id = main_id::GroupBox5, .bounds = kGroupBox5, .caption = " IP.BIN : "}),
      GroupBox4(handle(), font(), {.id = main_id::GroupBox4, .bounds = kGroupBox4, .caption = " Temp ISO : "}),
      GroupBox2(handle(), font(), {.id = main_id::GroupBox2, .bounds = kGroupBox2, .caption = " Destination file : "}),
      eVolumeName(handle(), font(),
                  {.id = main_id::eVolumeName, .bounds = kGroupBox3.inner(8, 16, 153, 21), .text = "TARNWICK",
                   .max_length = 16}),
      eSrc(handle(), font(), {.id = main_id::eSrc, .bounds = field_in(kGroupBox1)}),
      BitBtn4(handle(), font(),
              {.id = main_id::BitBtn4, .bounds = browse_in(kGroupBox1), .caption = "&Browse...",
               .glyph_resource = IDB_BROWSE_GLYPH}),
      eIpBin(handle(), font(), {.id = main_id::eIpBin, .bounds = field_in(kGroupBox5)}),
      BitBtn6(handle(), font(),
              {.id = main_id::BitBtn6, .bounds = browse_in(kGroupBox5), .caption = "&Browse...",
               .glyph_resource = IDB_BROWSE_GLYPH}),
      eISO(handle(), font(), {.id = main_id::eISO, .bounds = field_in(kGroupBox4)}),
      BitBtn7(handle(), font(),
              {.id = main_id::BitBtn7, .bounds = browse_in(kGroupBox4), .caption = "&Browse...",
               .glyph_resource = IDB_BROWSE_GLYPH}),
      eDest(handle(), font(), {.id = main_id::eDest, .bounds = field_in(kGroupBox2)}),
      BitBtn5(handle(), font(),
              {.id = main_id::BitBtn5, .bounds = browse_in(kGroupBox2), .caption = "&Browse...",
               .glyph_resource = IDB_BROWSE_GLYPH}),
      BitBtn1(handle(), font(),
              {.id = main_id::BitBtn1, .bounds = kPButtons.inner(8, 8, 113, 25), .caption = "&About...",
               .glyph_resource = IDB_ABOUT_GLYPH}),
      BitBtn2(handle(), font(),
              {.id = main_id::BitBtn2, .bounds = kPButtons.inner(336, 8, 113, 25), .caption = "&Make",
               .glyph_resource = IDB_MAKE_GLYPH}),
      BitBtn3(handle(), font(),
              {.id = main_id::BitBtn3, .bounds = kPButtons.inner(456, 8, 113, 25), .caption = "&Exit",
               .glyph_resource = IDB_EXIT_GLYPH}),
      dialogs(std::move(dialogs_to_use)), shell_(shell) {
    // Shape1 covers the top 73 pixels. The title at (16, 16), the label at (32, 40) and the
    // 64-pixel banner starting at y 3 all lie inside it.
    add_graphics({&Shape1, &lTitle, &Label1, &Image2, &Bevel1, &Panel1, &Image1, &Bevel2, &pButtons});
    // The tab order differs from the layout: About, Make and Exit come first, then source,
    // destination, volume name, IP.BIN and temp ISO, each followed by its Browse button where it
    // has one. The group boxes are left out.
    set_tab_order({BitBtn1.handle(), BitBtn2.handle(), BitBtn3.handle(), eSrc.handle(), BitBtn4.handle(),
                   eDest.handle(), BitBtn5.handle(), eVolumeName.handle(), eIpBin.handle(), BitBtn6.handle(),
                   eISO.handle(), BitBtn7.handle()});
    // The application gets a function rather than a handle, so main_window_handle() asks this form
    // on each call. The lambda captures this, which is why the destructor clears it.
    win::Application::instance().set_main_window([this] { return handle(); });
    // Called last, once every control exists, because it writes into lTitle, pButtons, eIpBin and
    // eISO.
    FormCreate();
}

TMain_Form::~TMain_Form() {
    // Cleared before destroy() so the registered lambda, which captures this, is not called on a
    // form being torn down.
    win::Application::instance().set_main_window({});
    destroy();
}

void TMain_Form::FormCreate() {
    // Reading the caption back from the window makes the application title and the large title
    // label show the same text as the title bar, replacing the label's initial text.
    const std::string caption = win::window_text(handle());
    win::Application::instance().set_title(caption);
    lTitle.set_text(caption);
    pButtons.set_parent_background(false);
    // These defaults are joined by plain concatenation; no separator is added here.
    eIpBin.set_text(pipeline::ToolsFolder() + "IP.BIN");
    eISO.set_text(pipeline::TempFolder() + "data.iso");
    pipeline::VerifyTools();
}

// Read from the controls on each call, so text typed by hand is included as well as paths set by
// Browse.
pipeline::JobValues TMain_Form::job_values() const {
    return pipeline::JobValues{.source = eSrc.text(),
                               .ip_bin = eIpBin.text(),
                               .temp_iso = eISO.text(),
                               .volume_name = eVolumeName.text(),
                               .destination = eDest.text()};
}

// Any other id is ignored.
void TMain_Form::on_command(int id) {
    switch (id) {
    case main_id::BitBtn1: BitBtn1Click(); break;
    case main_id::BitBtn2: BitBtn2Click(); break;
    case main_id::BitBtn3: BitBtn3Click(); break;
    case main_id::BitBtn4: BitBtn4Click(); break;
    case main_id::BitBtn5: BitBtn5Click(); break;
    case main_id::BitBtn6: BitBtn6Click(); break;
    case main_id::BitBtn7: BitBtn7Click(); break;
    default: break;
    }
}

void TMain_Form::BitBtn1Click() { ShowAboutBox(handle(), shell_); }

bool TMain_Form::fields_fit_code_page() const {
    // The check runs in this order and stops at the first field that does not fit, so only one
    // refusal is shown per Make.
    const std::pair<const win::Edit&, std::string_view> fields[] = {
        {eVolumeName, pipeline::field_name::volume_name}, {eSrc, pipeline::field_name::source},
        {eIpBin, pipeline::field_name::ip_bin},           {eISO, pipeline::field_name::temp_iso},
        {eDest, pipeline::field_name::destination},
    };
    for (const auto& [field, name] : fields) {
        if (!field.text_fits_code_page()) {
            pipeline::ShowBox(pipeline::unreadable_value_refusal(name), "Error", MB_ICONERROR);
            return false;
        }
    }
    return true;
}

void TMain_Form::BitBtn2Click() {
    // guarded turns any exception from the check or the build into the default error box, so Make
    // never lets one escape into the message loop.
    win::Application::instance().guarded([this] {
        // A character the field's 8-bit text cannot hold would reach the script as "?", a wildcard
        // to the "del" lines: such a value is refused like the ones the script cannot carry.
        if (fields_fit_code_page()) {
            pipeline::RunBuildScript(job_values(), handle(), shell_);
        }
    });
}

void TMain_Form::BitBtn3Click() { close(); }

void TMain_Form::BitBtn4Click() {
    // When execute gives no path, as on cancel, the field keeps its old text; the three handlers
    // below follow the same pattern.
    if (const auto folder = dialogs.odDir->execute(handle())) {
        eSrc.set_text(*folder);
    }
}

void TMain_Form::BitBtn5Click() {
    // The save dialog's result replaces the destination field only when a name was chosen.
    if (const auto file = dialogs.sdDest->execute(handle())) {
        eDest.set_text(*file);
    }
}

void TMain_Form::BitBtn6Click() {
    // A chosen IP.BIN replaces the default that FormCreate put in the tools folder.
    if (const auto file = dialogs.odIpBin->execute(handle())) {
        eIpBin.set_text(*file);
    }
}

void TMain_Form::BitBtn7Click() {
    // A chosen ISO replaces the default data.iso in the temp folder.
    if (const auto file = dialogs.odISO->execute(handle())) {
        eISO.set_text(*file);
    }
}

} // namespace ui
