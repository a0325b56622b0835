/*
 * Runs the common file dialogs and the shell folder browser with ANSI strings, each object
 * remembering its last confirmed path and starting the next run on it. FileDialog copies that path
 * into a fixed buffer that the dialog edits in place. FolderBrowser hands itself to the browser
 * callback, which preselects the remembered folder once the dialog is up. A failing file dialog
 * throws, while a cancelled one gives an empty optional.
 */
#include "win/path_dialogs.h"

#include "win/application.h"
#include "win/system_error.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace win {
namespace {

// Large enough for any path the dialogs return in the ANSI code page.
constexpr std::size_t kPathBufferSize = 32768;

// COM for the folder browser's new dialog style, for as long as one run lasts.
class ComApartment {
  public:
    // SUCCEEDED also counts S_FALSE, an apartment already open on this thread, which still needs
    // its own CoUninitialize; a failure, such as a different threading mode, leaves nothing to
    // undo.
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_) {
            CoUninitialize();
        }
    }

  private:
    bool initialised_;
};

struct CoTaskFree {
    void operator()(void* memory) const noexcept { CoTaskMemFree(memory); }
};
using ItemIdList = std::unique_ptr<ITEMIDLIST, CoTaskFree>;

void centre_on_screen(HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

std::string filter_list(std::string_view filter) {
    std::string list(filter);
    for (char& c : list) {
        if (c == '|') {
            c = '\0';
        }
    }
    // With the string's own terminator after these, "Text|*.txt" ends as Text, NUL, *.txt, NUL,
    // NUL, NUL.
    list.push_back('\0');
    list.push_back('\0');
    return list;
}

FileDialog::FileDialog(Settings settings) : settings_(std::move(settings)) {}

std::optional<std::string> FileDialog::execute(HWND owner) {
    const std::string filters = filter_list(settings_.filter);
    std::vector<char> name(kPathBufferSize, '\0');
    // The previous choice is cut short enough to leave at least one NUL at the end, so the dialog
    // always gets a terminated start name.
    file_name_.copy(name.data(), std::min(file_name_.size(), name.size() - 1));

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = settings_.filter.empty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrTitle = settings_.title.empty() ? nullptr : settings_.title.c_str();
    dialog.lpstrDefExt = settings_.default_extension.empty() ? nullptr : settings_.default_extension.c_str();
    dialog.Flags = settings_.options;

    const BOOL confirmed =
        settings_.kind == Kind::open ? GetOpenFileNameA(&dialog) : GetSaveFileNameA(&dialog);
    if (confirmed == FALSE) {
        // A zero extended error means the user cancelled rather than the dialog failing.
        if (const DWORD failure = CommDlgExtendedError(); failure != 0) {
            throw std::runtime_error("The file dialog failed (error " + std::to_string(failure) + ")");
        }
        return std::nullopt;
    }
    file_name_ = name.data();
    return file_name_;
}

FolderBrowser::FolderBrowser(Settings settings) : settings_(std::move(settings)) {}

std::optional<std::string> FolderBrowser::execute(HWND owner) {
    ComApartment com;
    std::vector<char> display_name(MAX_PATH, '\0');
    BROWSEINFOA browse{};
    browse.hwndOwner = owner;
    browse.pidlRoot = nullptr; // the desktop
    browse.pszDisplayName = display_name.data();
    browse.lpszTitle = settings_.title.c_str();
    browse.ulFlags = settings_.options;
    browse.lpfn = &FolderBrowser::callback;
    browse.lParam = reinterpret_cast<LPARAM>(this);

    // The item list is freed with CoTaskMemFree when chosen goes; because it is declared after
    // com, it is freed before COM is uninitialised.
    const ItemIdList chosen(SHBrowseForFolderA(&browse));
    if (!chosen) {
        return std::nullopt;
    }
    std::vector<char> path(kPathBufferSize, '\0');
    if (SHGetPathFromIDListA(chosen.get(), path.data()) == FALSE) {
        return std::nullopt; // a virtual folder without a file-system path
    }
    folder_ = path.data();
    return folder_;
}

// Only BFFM_INITIALIZED is acted on; data is the FolderBrowser that execute passed in lParam,
// alive for the whole modal run.
int CALLBACK FolderBrowser::callback(HWND dialog, UINT message, LPARAM /*lparam*/, LPARAM data) {
    if (message != BFFM_INITIALIZED) {
        return 0;
    }
    Application::instance().guarded([&] {
        const auto* self = reinterpret_cast<const FolderBrowser*>(data);
        centre_on_screen(dialog);
        if (!self->folder_.empty()) {
            // wParam TRUE says that lParam is a path string rather than an item list.
            SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(self->folder_.c_str()));
        }
    });
    return 0;
}

} // namespace win
