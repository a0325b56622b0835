// The About box: the logo, a credit line and the project's web address.
#pragma once

#include "pipeline/shell_open.h"
#include "win/controls.h"
#include "win/form.h"
#include "win/graphic_controls.h"

namespace ui {

class TAboutBox final : public win::Form {
  public:
    // `owner` is disabled while the box is shown modally; `shell` opens the web address.
    TAboutBox(HWND owner, pipeline::ShellOpener& shell);
    ~TAboutBox() override;

    void FormKeyPress(wchar_t& key);
    void AddressMouseEnter();
    void AddressMouseLeave();
    void AddressClick();
    void OKButtonClick();

    win::Panel Image_Panel;
    win::Picture Logo_Image;
    win::Bevel Bevel;
    win::Label Label1;
    win::Label Address;
    win::Button OKButton;

  protected:
    bool on_key_press(wchar_t key) override;
    void on_command(int id) override;

  private:
    pipeline::ShellOpener& shell_;
};

// The About box while it is shown, null otherwise.
extern TAboutBox* AboutBox;

// The About command: creates the box, shows it modally and destroys it when it closes,
// also when showing it fails.
void ShowAboutBox(HWND owner, pipeline::ShellOpener& shell);

} // namespace ui
