#include "pipeline/script_text.h"

#include <windows.h>

#include <array>
#include <optional>

namespace pipeline {
namespace {

// One value written into the script and the name the user knows it by (its group box caption).
struct NamedValue {
    std::string_view field;
    const std::string& text;
};

std::optional<std::wstring> decode(const std::string& text, unsigned code_page) {
    if (text.empty())
        return std::wstring();
    const int source_length = static_cast<int>(text.size());
    const int length =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), source_length, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), source_length, wide.data(), length);
    return wide;
}

// Encodes without best-fit substitutes: a character the code page lacks makes the whole text fail.
std::optional<std::string> encode(std::wstring_view text, unsigned code_page) {
    if (text.empty())
        return std::string();
    const bool utf8 = code_page == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* const used_default_out = utf8 ? nullptr : &used_default;
    const int source_length = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(code_page, flags, text.data(), source_length, nullptr, 0, nullptr,
                                           used_default_out);
    if (length <= 0 || used_default)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(code_page, flags, text.data(), source_length, bytes.data(), length, nullptr,
                        used_default_out);
    if (used_default)
        return std::nullopt;
    return bytes;
}

bool holds_quote_or_line_break(std::string_view text) {
    return text.find_first_of("\"\r\n") != std::string_view::npos;
}

// The refusal for the first value that cannot be carried, or "" when all can.
std::string first_refusal(const std::array<NamedValue, 7>& values, CodePages pages) {
    for (const NamedValue& value : values) {
        // The folders come from the system's ANSI calls, which put "?" for a character the ANSI code
        // page lacks; "?" is never part of a real folder name.
        const bool folder = value.field == field_name::tools_folder || value.field == field_name::temp_folder;
        if (folder && value.text.find('?') != std::string::npos)
            return unreadable_value_refusal(value.field);
        if (holds_quote_or_line_break(value.text))
            return std::string(value.field) + " cannot contain a double quote or a line break.";
        const std::optional<std::wstring> wide = decode(value.text, pages.ansi);
        if (!wide || !encode(*wide, pages.oem))
            return unreadable_value_refusal(value.field);
    }
    return {};
}

// "%" becomes "%%": inside a batch file that is how the interpreter is told to keep it.
std::wstring escape_percent(std::wstring_view text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t character : text) {
        escaped += character;
        if (character == L'%')
            escaped += L'%';
    }
    return escaped;
}

// A value placed between quotes on a tool's command line: the backslashes that end it are doubled,
// because the tools read a backslash before a quote as escaping the quote.
std::wstring tool_argument(std::wstring_view text) {
    std::wstring argument = escape_percent(text);
    const std::size_t last_other = argument.find_last_not_of(L'\\');
    const std::size_t trailing = argument.size() - (last_other == std::wstring::npos ? 0 : last_other + 1);
    argument.append(trailing, L'\\');
    return argument;
}

} // namespace

std::string unreadable_value_refusal(std::string_view field) {
    return std::string(field) + " contains characters that the command interpreter cannot read.";
}

CodePages system_code_pages() {
    return {GetACP(), GetOEMCP()};
}

ComposedScript compose_build_script(const ScriptInputs& inputs, CodePages pages) {
    const JobValues& job = inputs.job;
    // In the order the fields appear in the window, then the two folders.
    const std::array<NamedValue, 7> values = {{
        {field_name::volume_name, job.volume_name},
        {field_name::source, job.source},
        {field_name::ip_bin, job.ip_bin},
        {field_name::temp_iso, job.temp_iso},
        {field_name::destination, job.destination},
        {field_name::tools_folder, inputs.tools_folder},
        {field_name::temp_folder, inputs.temp_folder},
    }};
    ComposedScript result;
    result.refusal = first_refusal(values, pages);
    if (result.refused())
        return result;

    // Every value decodes: first_refusal has checked it.
    const auto wide = [&](const std::string& text) { return *decode(text, pages.ansi); };
    const std::wstring tools = escape_percent(wide(inputs.tools_folder));
    const std::wstring temp = escape_percent(wide(inputs.temp_folder));
    const std::wstring iso = wide(job.temp_iso);
    const std::wstring iso_argument = tool_argument(iso);

    const std::array<std::wstring, 10> lines = {
        L"@echo off",
        L"\"" + tools + L"mkisofs\" -C 0,11702 -V \"" + tool_argument(wide(job.volume_name)) +
            L"\" -joliet -rock -l -o \"" + iso_argument + L"\" \"" + tool_argument(wide(job.source)) + L"\"",
        L"echo.",
        L"\"" + tools + L"bexil\" \"" + tool_argument(wide(job.ip_bin)) + L"\" \"" + iso_argument + L"\"",
        L"\"" + tools + L"vorlix\" \"" + iso_argument + L"\" \"" + tool_argument(wide(job.destination)) +
            L"\"",
        L"del \"" + escape_percent(iso) + L"\"",
        L"pause",
        L":deletebat",
        L"del \"" + temp + L"start.bat\"",
        L"if exist \"" + temp + L"start.bat\" goto deletebat",
    };
    std::wstring script;
    for (const std::wstring& line : lines)
        script += line + L"\r\n";
    // The template is ASCII and every value encodes, so the whole script does.
    result.bytes = *encode(script, pages.oem);
    return result;
}

} // namespace pipeline
