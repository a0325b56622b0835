/*
 * Runs a background thread that polls this process's visible top-level windows of the standard
 * dialog class. For each handle not handled before, it waits a settle time, records what the
 * dialog shows into a SeenDialog, optionally selects a folder or types a name, then posts the
 * dismiss command. The constructor starts the thread at once, so a watcher must exist before the
 * modal call whose dialog it should catch. finish sets the stop flag, joins the thread and returns
 * the records in the order seen. mutex_ guards seen_ and handled_, which the thread writes while
 * count and finish read them from the test's thread.
 */
#include "dialog_watcher.h"

#include <commctrl.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

namespace test_support {
namespace {

// EnumChildWindows callback: the LPARAM carries the SeenDialog being filled, and returning TRUE
// keeps the walk going over every descendant, grandchildren included.
BOOL CALLBACK collect_child_text(HWND child, LPARAM data) {
    reinterpret_cast<SeenDialog*>(data)->texts.push_back(text_of(child));
    return TRUE;
}

// Carries both the filter and the result list through the single LPARAM that EnumWindows passes to
// its callback.
struct WindowSearch {
    DWORD process_id;
    const wchar_t* class_name;
    std::vector<HWND> found;
};

// Keeps a window only when all three hold: the owning process matches, the window is visible, and
// the class name is equal; every other window is skipped without stopping the enumeration.
BOOL CALLBACK collect_visible_window(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    if (owner_process == search.process_id && IsWindowVisible(window) && std::wstring(name) == search.class_name) {
        search.found.push_back(window);
    }
    return TRUE;
}

// "#32770" is the system class of message boxes and common dialogs.
bool is_dialog_class(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return std::wstring(name) == L"#32770";
}

// Takes caption, frame, owner and child texts from any dialog, then fills the file-dialog and
// folder-browser fields only when their controls exist, so a plain message box leaves them at
// their defaults.
SeenDialog describe(HWND dialog) {
    SeenDialog seen;
    seen.caption = text_of(dialog);
    GetWindowRect(dialog, &seen.frame);
    seen.owner = GetWindow(dialog, GW_OWNER);
    EnumChildWindows(dialog, &collect_child_text, reinterpret_cast<LPARAM>(&seen));
    if (HWND types = GetDlgItem(dialog, cmb1); types != nullptr) {
        // The ANSI messages return item text in the ANSI code page, the same encoding text_of
        // uses.
        const auto count = SendMessageA(types, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const auto length = SendMessageA(types, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            // Room for the text plus its NUL; a negative length (CB_ERR) is clamped to zero,
            // giving a one-byte buffer.
            std::string item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
            SendMessageA(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
            // Trims the buffer back to the first NUL so the string holds only the item text.
            item.resize(std::strlen(item.c_str()));
            seen.file_types.push_back(item);
        }
        // CB_GETCURSEL returns -1 when nothing is selected, which matches the field's default.
        seen.file_type_index = static_cast<int>(SendMessageA(types, CB_GETCURSEL, 0, 0));
    }
    // cmb13 is tried first and edt1 second; the first box that exists supplies the name.
    for (const int name_box : {cmb13, edt1}) {
        if (HWND box = GetDlgItem(dialog, name_box); box != nullptr) {
            seen.file_name = text_of(box);
            break;
        }
    }
    // FindWindowExW searches only direct children, so the first tree view found is the one read.
    if (HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr); tree != nullptr) {
        // TVGN_CARET gives the selected item, or null when there is none.
        const auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
        char text[MAX_PATH]{};
        TVITEMA item{};
        item.mask = TVIF_TEXT;
        item.hItem = selected;
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        // selected_folder stays empty when no item is selected or the query fails; on success it
        // holds the item's display text, not a full path.
        if (selected != nullptr && SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != 0) {
            seen.selected_folder = text;
        }
    }
    return seen;
}

} // namespace

// The 2000 ms timeout with SMTO_ABORTIFHUNG keeps a hung window from blocking the watcher; on
// failure the zeroed buffer yields "", and longer text is cut to 4095 bytes.
std::string text_of(HWND window) {
    char text[4096]{};
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return text;
}

std::vector<HWND> visible_windows(DWORD process_id, const wchar_t* class_name) {
    WindowSearch search{process_id, class_name, {}};
    EnumWindows(&collect_visible_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// thread_ is declared last, so every member the thread reads is already built when watch starts.
DialogWatcher::DialogWatcher(Settings settings) : settings_(settings), thread_([this] { watch(); }) {}

// Joining here matters: destroying a joinable std::thread terminates the program.
DialogWatcher::~DialogWatcher() { finish(); }

// Setting stop_ ends the loop at its next check, so join waits for at most the pass in progress. A
// second call finds the thread no longer joinable and just returns the records again.
std::vector<SeenDialog> DialogWatcher::finish() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    const std::lock_guard lock(mutex_);
    return seen_;
}

std::size_t DialogWatcher::count() const {
    const std::lock_guard lock(mutex_);
    return seen_.size();
}

// Polls every 50 ms until stop_ is set.
void DialogWatcher::watch() {
    while (!stop_) {
        for (HWND dialog : visible_windows(settings_.process_id, L"#32770")) {
            if (!is_dialog_class(dialog)) {
                continue;
            }
            {
                // The handle is marked as handled before the settle sleep. The dialog stays
                // visible until the posted command takes effect, and this keeps it from being
                // described or dismissed twice.
                const std::lock_guard lock(mutex_);
                if (std::find(handled_.begin(), handled_.end(), dialog) != handled_.end()) {
                    continue;
                }
                handled_.push_back(dialog);
            }
            // Gives the new dialog time to fill its controls before describe reads them.
            std::this_thread::sleep_for(settings_.settle);
            SeenDialog seen = describe(dialog);
            {
                const std::lock_guard lock(mutex_);
                seen_.push_back(std::move(seen));
            }
            if (!settings_.folder_to_select.empty()) {
                // The browser fills its tree while it starts and may still move the selection then:
                // ask again until the tree shows the folder (bounded).
                const std::string& folder = settings_.folder_to_select;
                // For "C:\Work\Discs" the leaf is "Discs", which is what the tree item shows; with
                // no backslash, npos + 1 wraps to 0 and the whole string is kept.
                const std::string leaf = folder.substr(folder.find_last_of('\\') + 1);
                // With the default 300 ms settle, the 50 attempts give up after about 15 seconds.
                for (int attempt = 0; attempt < 50; ++attempt) {
                    // A wParam of TRUE makes BFFM_SETSELECTION read lParam as a path string rather
                    // than an item list.
                    SendMessageTimeoutA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder.c_str()),
                                        SMTO_ABORTIFHUNG, 2000, nullptr);
                    std::this_thread::sleep_for(settings_.settle);
                    if (describe(dialog).selected_folder == leaf) {
                        break;
                    }
                }
            }
            if (!settings_.answer.empty()) {
                for (const int name_box : {cmb13, edt1}) {
                    if (HWND box = GetDlgItem(dialog, name_box); box != nullptr) {
                        SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(settings_.answer.c_str()),
                                            SMTO_ABORTIFHUNG, 2000, nullptr);
                        break;
                    }
                }
            }
            // Posted rather than sent, so the watcher does not wait inside the dialog's handler;
            // the wParam is the command id, IDCANCEL by default.
            PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(settings_.dismiss_command), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace test_support
