/*
 * Supplies the pipeline tests' helpers through the Win32 API: conversions between the ANSI code
 * page, UTF-16 and UTF-8, whole-file binary reads and writes, and an existence check.
 * ScratchFolder and TempVariables are scope guards: one creates a uniquely named folder under the
 * temp path and removes it recursively, the other points TMP and TEMP at a folder and puts back
 * their earlier values. ChildProcess starts a program, can feed stdin from a file, and terminates
 * the program if it still runs when the object goes away. Message boxes of that child are found by
 * polling its top-level windows by caption, then read, answered with OK, or identified by icon.
 * The icon is recognised by copying pixels from the screen, so the box must be visible.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

namespace pipeline_test {
namespace {

// The first call passes no buffer and gets the size including the terminator, or zero, which gives
// nullopt. The second call returns the length without the terminator, and the resize drops the
// trailing null.
std::optional<std::wstring> environment_value(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    value.resize(length);
    return value;
}

// Removes a folder and everything in it; the \\?\ form reaches below MAX_PATH too.
void remove_tree(const std::wstring& folder) {
    const std::wstring prefixed = folder.rfind(L"\\\\?\\", 0) == 0 ? folder : L"\\\\?\\" + folder;
    const std::wstring base = prefixed.back() == L'\\' ? prefixed : prefixed + L"\\";
    WIN32_FIND_DATAW entry{};
    const std::unique_ptr<void, decltype(&FindClose)> search(FindFirstFileW((base + L"*").c_str(), &entry),
                                                             &FindClose);
    if (search.get() != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // These two entries name the folder itself and its parent; recursing into them would
            // never finish.
            if (name == L"." || name == L"..")
                continue;
            // Subfolders are emptied depth-first, so each one is empty before its own
            // RemoveDirectoryW runs.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(base + name);
            else
                DeleteFileW((base + name).c_str());
        } while (FindNextFileW(search.get(), &entry));
    }
    // The folder itself goes last, after its contents; none of the delete results are checked.
    RemoveDirectoryW(base.c_str());
}

// A null value deletes the variable, so a variable that was unset before is unset again
// afterwards.
void restore(const wchar_t* name, const std::optional<std::wstring>& value) {
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// caption refers to the string passed into wait_for_box, so a BoxSearch must not outlive that
// call; found stays null until a window matches.
struct BoxSearch {
    DWORD process_id;
    const std::string& caption;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first window that meets all four conditions: same
// process, dialog class, exact caption and visible.
BOOL CALLBACK match_box(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<BoxSearch*>(parameter);
    DWORD owner_process = 0;
    GetWindowThreadProcessId(window, &owner_process);
    if (owner_process == search.process_id && class_name(window) == "#32770" &&
        window_caption(window) == search.caption && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Returns early on empty text, because a zero length would make the size query report failure;
// otherwise it sizes the buffer first and then converts into it.
std::wstring from_ansi(const std::string& text) {
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// With WC_NO_BEST_FIT_CHARS and used_default, a character that has no exact ANSI form yields
// nullopt instead of a look-alike or a default character. Empty text gives an empty string, not
// nullopt.
std::optional<std::string> to_ansi(const std::wstring& text) {
    if (text.empty())
        return std::string();
    BOOL used_default = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0, nullptr, &used_default);
    if (length <= 0 || used_default)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                        bytes.data(), length, nullptr, &used_default);
    return bytes;
}

// Uses the same two-step pattern; its result serves only in exception messages.
std::string to_utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// 32768 characters covers the longest extended-length path. If the call fails, length is 0, npos +
// 1 wraps to 0, and the result is an empty string.
std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Binary mode returns CR and LF bytes as stored, which the byte-exact script checks need.
std::string read_file_bytes(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + to_utf8(path));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file_bytes(const std::wstring& path, const std::string& bytes) {
    // The single check after write catches both a failed open and a failed write, because writing
    // to a stream that failed to open leaves it failed.
    std::ofstream file(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + to_utf8(path));
}

// Any attributes at all count as present, so this is true for files and folders alike.
bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name combines the label, the process id, the tick count and a per-process counter, so two
// folders made in the same tick still differ. remove_tree clears anything left under that name
// before the folder is created.
ScratchFolder::ScratchFolder(const std::wstring& label) {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW returns the folder with a trailing backslash, which is why the name is appended
    // directly.
    GetTempPathW(MAX_PATH + 1, temp);
    static unsigned counter = 0;
    path_ = std::wstring(temp) + L"tarnwick-" + label + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
    remove_tree(path_);
    std::filesystem::create_directories(std::filesystem::path(path_));
}

ScratchFolder::~ScratchFolder() {
    remove_tree(path_);
}

// The member initialisers record both earlier values before either variable changes. The narrow
// call takes the folder as ANSI bytes, just as the ANSI calls of the code under test read it.
TempVariables::TempVariables(const std::string& folder_ansi)
    : old_tmp_(environment_value(L"TMP")), old_temp_(environment_value(L"TEMP")) {
    SetEnvironmentVariableA("TMP", folder_ansi.c_str());
    SetEnvironmentVariableA("TEMP", folder_ansi.c_str());
}

TempVariables::~TempVariables() {
    restore(L"TMP", old_tmp_);
    restore(L"TEMP", old_temp_);
}

// A stdin file is opened as an inheritable handle. STARTF_USESTDHANDLES uses all three handles, so
// output and error are passed on from this process. Handles are inherited only when there is such
// a file. The command line is copied into a writable buffer because CreateProcessW may change it
// in place.
ChildProcess::ChildProcess(const std::wstring& command_line, const std::wstring& folder,
                           const std::wstring& input_file) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE input = INVALID_HANDLE_VALUE;
    if (!input_file.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        input = CreateFileW(input_file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                            nullptr);
        if (input == INVALID_HANDLE_VALUE)
            throw std::runtime_error("cannot open the input file");
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    std::wstring writable = command_line;
    PROCESS_INFORMATION started{};
    const BOOL ok = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, input != INVALID_HANDLE_VALUE,
                                   0, nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &started);
    // The child holds its own inherited copy, so the parent closes its handle whether or not the
    // start succeeded.
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!ok)
        throw std::runtime_error("cannot start " + to_utf8(command_line));
    // Only the process handle is kept; the thread handle is never needed.
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    id_ = started.dwProcessId;
}

// A zero-timeout wait tells whether the child is still running. If it is, it is terminated with
// code 255, and up to ten seconds are allowed for it to end before the handle closes.
ChildProcess::~ChildProcess() {
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 255);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

// Any result other than the process ending, whether a timeout or a failure, gives nullopt.
std::optional<DWORD> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

// The deadline is checked after each search, so even a zero limit searches once. Searches repeat
// every 50 ms, and a null result means no box appeared in time.
HWND wait_for_box(DWORD process_id, const std::string& caption, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        BoxSearch search{process_id, caption, nullptr};
        EnumWindows(match_box, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || std::chrono::steady_clock::now() > deadline)
            return search.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Returns a placeholder string instead of failing, so a test's comparison shows what was missing.
std::string box_text(HWND box) {
    const HWND text = GetDlgItem(box, 0xFFFF);
    return text == nullptr ? std::string("<no text control>") : window_caption(text);
}

// Text longer than 1023 characters is cut off; the narrow call returns it in the ANSI code page.
std::string window_caption(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, static_cast<int>(sizeof text));
    return text;
}

std::string class_name(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, static_cast<int>(sizeof name));
    return name;
}

// Posting does not wait for the box's thread, so this returns at once and the box may close a
// little later.
void press_ok(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

} // namespace pipeline_test

namespace pipeline_test {
namespace {

struct IconSearch {
    HWND found = nullptr;
};

// Picks the first visible static control whose style type is an icon.
BOOL CALLBACK match_icon_control(HWND child, LPARAM parameter) {
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (class_name(child) == "Static" && (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child)) {
        reinterpret_cast<IconSearch*>(parameter)->found = child;
        return FALSE;
    }
    return TRUE;
}

// Owns a memory DC with a 32-bit bitmap selected into it.
class PixelCanvas {
  public:
    PixelCanvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        // The previously selected object is kept so the destructor can select it back before
        // deleting the bitmap.
        old_ = SelectObject(dc_, bitmap_);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;
    ~PixelCanvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    [[nodiscard]] HDC dc() const { return dc_; }
    // GdiFlush makes pending drawing reach bits_ before it is read. The mask keeps the three
    // colour bytes and drops the top byte.
    [[nodiscard]] std::uint32_t pixel(int x, int y) const {
        GdiFlush();
        return bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                     static_cast<std::size_t>(x)] &
               0xFFFFFFu;
    }
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }

  private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    std::uint32_t* bits_ = nullptr;
};

// Adds up the absolute differences of each colour byte over a's size, so both canvases must be the
// same size. For example, 0x102030 against 0x0F2234 adds 1 + 2 + 4 = 7.
long long difference(const PixelCanvas& a, const PixelCanvas& b) {
    long long total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                total +=
                    std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
        }
    }
    return total;
}

} // namespace

const wchar_t* box_icon(HWND box) {
    IconSearch search;
    EnumChildWindows(box, match_icon_control, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr)
        return nullptr;
    RECT area{};
    GetClientRect(search.found, &area);
    // The size is capped both by the control's client area and by the system icon size.
    const int width = std::min<int>(area.right, GetSystemMetrics(SM_CXICON));
    const int height = std::min<int>(area.bottom, GetSystemMetrics(SM_CYICON));
    // Above other windows, so that the screen shows it.
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    POINT origin{0, 0};
    ClientToScreen(search.found, &origin);
    PixelCanvas shown(width, height);
    // Read from the screen: another process's window DC gives no pixels. The box may still be
    // painting when it is first found, so look until the picture settles.
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const HDC screen = GetDC(nullptr);
        BitBlt(shown.dc(), 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
        ReleaseDC(nullptr, screen);
        // Stops once the centre no longer matches the corner, taken to mean the icon has been
        // painted. Otherwise the twentieth capture, after about two seconds, is used.
        if (shown.pixel(width / 2, height / 2) != shown.pixel(0, 0))
            break;
    }

    // The corner pixel serves as the background, and each standard icon is drawn over it at the
    // same size for comparison.
    const COLORREF background = GetPixel(shown.dc(), 0, 0);
    static const wchar_t* const kStandardIcons[] = {IDI_HAND, IDI_EXCLAMATION, IDI_ASTERISK, IDI_QUESTION};
    const wchar_t* best = nullptr;
    long long best_difference = 0;
    for (const wchar_t* icon : kStandardIcons) {
        PixelCanvas drawn(width, height);
        const HBRUSH brush = CreateSolidBrush(background);
        RECT all{0, 0, width, height};
        FillRect(drawn.dc(), &all, brush);
        DeleteObject(brush);
        DrawIconEx(drawn.dc(), 0, 0, LoadIconW(nullptr, icon), width, height, 0, nullptr, DI_NORMAL);
        const long long d = difference(shown, drawn);
        // The lowest total wins, and a tie keeps the earlier icon in list order. Once an icon
        // control is found, one of the four icons is always returned.
        if (best == nullptr || d < best_difference) {
            best = icon;
            best_difference = d;
        }
    }
    return best;
}

} // namespace pipeline_test
