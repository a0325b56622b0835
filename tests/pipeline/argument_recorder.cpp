// Stands in for a tool: writes the arguments it received, one per line in UTF-8, to a file named
// after itself with ".args" added (mkisofs.exe -> mkisofs.exe.args).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string to_utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.pop_back(); // the terminator
    return bytes;
}

} // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return 2;
    std::wstring record(32768, L'\0');
    record.resize(GetModuleFileNameW(nullptr, record.data(), static_cast<DWORD>(record.size())));
    record += L".args";
    std::string lines;
    for (int i = 1; i < count; ++i)
        lines += to_utf8(arguments[i]) + "\n";
    LocalFree(arguments);
    FILE* file = _wfopen(record.c_str(), L"wb");
    if (file == nullptr)
        return 3;
    std::fwrite(lines.data(), 1, lines.size(), file);
    return std::fclose(file) == 0 ? 0 : 3;
}
