// A small program built on our Win32 layer that the process tests start:
//   pipeline_test_host tools-folder <out-file>   writes ToolsFolder(), asked twice, one per line
//   pipeline_test_host verify <marker-file>      runs VerifyTools(); the marker file is written
//                                                when static objects are destroyed at normal shutdown
//   pipeline_test_host exception <message>       sets the title "Test host title" and throws an
//                                                error with that message inside Application::guarded
#include <windows.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "pipeline/tool_check.h"
#include "pipeline/working_folders.h"
#include "win/application.h"

namespace {

constexpr const char* kMainWindowClass = "TarnwickTestHostMain";

void write_file(const std::string& path, const std::string& bytes) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// Writes its marker when destroyed, which happens only in the normal shutdown of the process.
struct ShutdownMarker {
    std::string path;
    ~ShutdownMarker() {
        if (!path.empty())
            write_file(path, "shutdown");
    }
};
ShutdownMarker shutdown_marker;

struct WindowDeleter {
    void operator()(HWND window) const { DestroyWindow(window); }
};
using OwnedWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

// The main window, created the first time someone needs its handle.
HWND main_window() {
    static OwnedWindow window = [] {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = DefWindowProcA;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = kMainWindowClass;
        RegisterClassA(&window_class);
        return OwnedWindow(CreateWindowExA(0, kMainWindowClass, "Test host", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                           100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr));
    }();
    return window.get();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    if (mode == "tools-folder") {
        write_file(argv[2], pipeline::ToolsFolder() + "\n" + pipeline::ToolsFolder());
        return 0;
    }
    if (mode == "verify") {
        shutdown_marker.path = argv[2];
        win::Application::instance().set_main_window(main_window);
        pipeline::VerifyTools();
        return 0;
    }
    if (mode == "exception") {
        win::Application& application = win::Application::instance();
        application.set_title("Test host title");
        application.set_main_window(main_window);
        const std::string message = argv[2];
        application.guarded([&] { throw std::runtime_error(message); });
        return 0;
    }
    return 2;
}
