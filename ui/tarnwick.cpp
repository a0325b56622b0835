// The program's entry: the DLL search made safe, then the main window and the message loop until it closes.
#include "pipeline/shell_open.h"
#include "ui/main.h"
#include "win/application.h"
#include "win/dll_search.h"
#include "win/message_loop.h"

#include <windows.h>
#include <commctrl.h>

#include <exception>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/, int /*show*/) {
    // Before anything can load a DLL.
    win::limit_dll_search_to_system_folder();
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    auto& application = win::Application::instance();
    try {
        ui::TMain_Form Main_Form(pipeline::system_shell_opener(), ui::MainFormDialogs::standard());
        Main_Form.show();
        return win::run_message_loop();
    } catch (const std::exception& error) {
        application.show_exception(error);
        return 1;
    }
}
