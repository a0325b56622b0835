// The main window: the five job fields, their Browse buttons, About, Make and Exit.
#pragma once

#include "pipeline/job_values.h"
#include "pipeline/shell_open.h"
#include "win/controls.h"
#include "win/form.h"
#include "win/graphic_controls.h"
#include "win/path_dialogs.h"

#include <memory>

namespace ui {

// The dialogs of the main window; tests put their own in.
struct MainFormDialogs {
    std::unique_ptr<win::PathDialog> odDir;   // source folder
    std::unique_ptr<win::PathDialog> odIpBin; // IP.BIN
    std::unique_ptr<win::PathDialog> odISO;   // temp ISO
    std::unique_ptr<win::PathDialog> sdDest;  // destination image

    // The real ones, with the program's titles, filters and options.
    [[nodiscard]] static MainFormDialogs standard();
};

class TMain_Form final : public win::Form {
  public:
    // Creates the window (hidden) and runs FormCreate, which checks the tool set and may end
    // the process. `shell` opens the build script; it must outlive the form.
    TMain_Form(pipeline::ShellOpener& shell, MainFormDialogs dialogs);
    ~TMain_Form() override;

    void FormCreate();
    void BitBtn1Click(); // About
    void BitBtn2Click(); // Make
    void BitBtn3Click(); // Exit
    void BitBtn4Click(); // Browse, source
    void BitBtn5Click(); // Browse, destination
    void BitBtn6Click(); // Browse, IP.BIN
    void BitBtn7Click(); // Browse, temp ISO

    // The five field texts as they stand.
    [[nodiscard]] pipeline::JobValues job_values() const;
    // Shows the "Error" box for the first field whose text the ANSI code page cannot hold exactly;
    // false when it did.
    [[nodiscard]] bool fields_fit_code_page() const;

    // Windowless controls, in painting order.
    win::Shape Shape1;
    win::Label lTitle;
    win::Label Label1;
    win::Picture Image2;
    win::Bevel Bevel1;
    win::Panel Panel1;
    win::Picture Image1;
    win::Bevel Bevel2;
    win::Panel pButtons;

    // Windowed controls; set_tab_order() puts them in the tab order.
    win::GroupBox GroupBox3;
    win::GroupBox GroupBox1;
    win::GroupBox GroupBox5;
    win::GroupBox GroupBox4;
    win::GroupBox GroupBox2;
    win::Edit eVolumeName;
    win::Edit eSrc;
    win::Button BitBtn4;
    win::Edit eIpBin;
    win::Button BitBtn6;
    win::Edit eISO;
    win::Button BitBtn7;
    win::Edit eDest;
    win::Button BitBtn5;
    win::Button BitBtn1;
    win::Button BitBtn2;
    win::Button BitBtn3;

    MainFormDialogs dialogs;

  protected:
    void on_command(int id) override;

  private:
    pipeline::ShellOpener& shell_;
};

} // namespace ui
