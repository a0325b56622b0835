/*
 * Produces the identifiers recorded for a name. Primary-tree names are mapped from UTF-8 to
 * d-characters under the 8.3 or 31-character limits, or kept as UTF-8 and cut to the ISO 9660:1999
 * byte limits. Joliet names become UCS-2. Numbered variants of both serve when names collide, and
 * cutting and numbering share the same name, extension and total limits. compare_identifiers
 * orders recorded identifiers by name, then extension, then version, padding the shorter part with
 * spaces.
 */
#include "names.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/utf8.h"
#include "iso_constants.h"

namespace disc::iso {

namespace {

// ASCII lowercase is upper-cased, and anything outside A-Z, 0-9 and underscore becomes '_',
// including every non-ASCII code point. Each code point therefore yields exactly one byte, which
// the cutting below relies on.
char d_character(char32_t c) {
    if (c >= U'a' && c <= U'z')
        return static_cast<char>(c - U'a' + U'A');
    if ((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_')
        return static_cast<char>(c);
    return '_';
}

std::string d_characters(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        out.push_back(d_character(c));
    return out;
}

struct NameLimits {
    std::size_t name;      // the name part alone
    std::size_t total;     // name, dot and extension
    std::size_t extension; // the extension alone
};

bool is_iso1999(NameLength length) {
    return length == NameLength::iso1999 || length == NameLength::iso1999_rock_ridge;
}

// The longest whole name: a folder's, or a file's with its dot.
std::size_t longest_name(NameLength length) {
    switch (length) {
    case NameLength::short_8_3:
        return kShortNameMaxLength;
    case NameLength::long_31:
        return kLongNameMaxLength;
    case NameLength::iso1999:
        return kIso1999NameMaxLength;
    case NameLength::iso1999_rock_ridge:
        return kIso1999RockRidgeNameMaxLength;
    }
    return kShortNameMaxLength;
}

// 8.3 gives a name limit of 8, a total of 12 (8, dot, 3) and an extension limit of 3. The other
// lengths use the whole limit as the total. The name limit leaves one byte for the dot, and the
// extension limit leaves one more for a one-character name: for -l that is 30, 31 and 29.
NameLimits limits_for(NameLength length) {
    if (length == NameLength::short_8_3)
        return {kShortNameMaxLength, kShortNameMaxLength + 1 + kShortExtensionMaxLength, kShortExtensionMaxLength};
    const std::size_t total = longest_name(length);
    return {total - 1, total, total - 2};
}

// Shortens UTF-8 text to at most `bytes` bytes without splitting a character (d-characters are
// single bytes; ISO 9660:1999 names are not).
void cut_to(std::string& text, std::size_t bytes) {
    if (text.size() <= bytes)
        return;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) at the cut point, so the cut falls at the
    // start of a character.
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    text.resize(bytes);
}

// Cuts name and extension so that both fit, the extension losing characters only when it
// would leave no room for a one-character name.
void fit_file_name(std::string& name, std::string& extension, const NameLimits& limits) {
    cut_to(extension, limits.extension);
    // This is what the total leaves for the name after the dot and the extension. For example, -l
    // and "report.markdown" give an extension of 8 and room 31 - 1 - 8 = 22. Under 8.3, room is 12
    // - 1 - 3 = 8, equal to the name limit.
    const std::size_t room = limits.total - 1 - extension.size();
    cut_to(name, std::min(room, limits.name));
}

// ISO 9660:1999: the name as it is, cut to the limit (a file's extension kept); no dot is added.
std::string iso1999_name(std::string_view utf8_name, bool is_file, NameLength length) {
    std::string name(utf8_name);
    // Only files are split at their last dot; a folder name is cut as a whole.
    const std::size_t dot = is_file ? name.rfind('.') : std::string::npos;
    if (dot == std::string::npos) {
        cut_to(name, longest_name(length));
        return name;
    }
    std::string extension = name.substr(dot + 1);
    name.resize(dot);
    fit_file_name(name, extension, limits_for(length));
    return name + "." + extension;
}

template <typename Char>
int compare_padded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    // The shorter string is padded with spaces and units compare as unsigned. So "AB" sorts before
    // "AB_", because a space (0x20) is below '_'.
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        using Unit = std::make_unsigned_t<Char>;
        const auto ca = static_cast<std::uint32_t>(static_cast<Unit>(i < a.size() ? a[i] : Char(' ')));
        const auto cb = static_cast<std::uint32_t>(static_cast<Unit>(i < b.size() ? b[i] : Char(' ')));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

template <typename Char>
int compare_identifiers_of(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    struct Parts {
        std::basic_string_view<Char> name, extension, version;
    };
    // The version is whatever follows the first semicolon, and the extension is whatever follows
    // the last dot before it.
    const auto split = [](std::basic_string_view<Char> id) {
        Parts parts;
        const std::size_t semicolon = id.find(Char(';'));
        if (semicolon != std::basic_string_view<Char>::npos) {
            parts.version = id.substr(semicolon + 1);
            id = id.substr(0, semicolon);
        }
        const std::size_t dot = id.rfind(Char('.'));
        if (dot != std::basic_string_view<Char>::npos) {
            parts.extension = id.substr(dot + 1);
            id = id.substr(0, dot);
        }
        parts.name = id;
        return parts;
    };
    const Parts pa = split(a);
    const Parts pb = split(b);
    if (const int by_name = compare_padded(pa.name, pb.name); by_name != 0)
        return by_name;
    if (const int by_extension = compare_padded(pa.extension, pb.extension); by_extension != 0)
        return by_extension;
    // Versions are numbers written in digits: longer is larger, and a larger version sorts first.
    if (pa.version.size() != pb.version.size())
        return pa.version.size() > pb.version.size() ? -1 : 1;
    // Negated, so that of two equal-length versions such as "2" and "1", "2" comes first.
    return -compare_padded(pa.version, pb.version);
}

} // namespace

std::string primary_file_name(std::string_view utf8_name, NameLength length) {
    if (is_iso1999(length))
        return iso1999_name(utf8_name, true, length);
    // The split is at the last dot, so only the final suffix is an extension. The dot is always
    // added back, even with no extension, so "README" gives "README.". Under 8.3, "my file.tar.gz"
    // maps to "MY_FILE_TAR" and "GZ", the name is cut to 8, and the result is "MY_FILE_.GZ".
    const std::u32string text = decode_utf8(utf8_name);
    const std::size_t dot = text.rfind(U'.');
    std::string name = d_characters(dot == std::u32string::npos ? std::u32string_view(text)
                                                                : std::u32string_view(text).substr(0, dot));
    std::string extension =
        dot == std::u32string::npos ? std::string() : d_characters(std::u32string_view(text).substr(dot + 1));
    fit_file_name(name, extension, limits_for(length));
    name.push_back('.');
    name.append(extension);
    return name;
}

std::string primary_directory_name(std::string_view utf8_name, NameLength length) {
    if (is_iso1999(length))
        return iso1999_name(utf8_name, false, length);
    std::string name = d_characters(decode_utf8(utf8_name));
    // Resizing by bytes is exact here, since each d-character is one byte.
    if (name.size() > longest_name(length))
        name.resize(longest_name(length));
    // An empty name still needs an identifier, so it becomes a single underscore.
    if (name.empty())
        return std::string(1, '_');
    return name;
}

bool primary_name_is_cut(std::string_view utf8_name, bool is_file, NameLength length) {
    // For ISO 9660:1999, compares the byte length of the cut name with that of the UTF-8 name.
    if (is_iso1999(length))
        return iso1999_name(utf8_name, is_file, length).size() != utf8_name.size();
    // Otherwise code points are counted, as each becomes one d-character. Placeholder strings of
    // the same lengths go through fit_file_name to see whether either part would lose characters.
    const std::u32string text = decode_utf8(utf8_name);
    if (!is_file)
        return text.size() > longest_name(length);
    const std::size_t dot = text.rfind(U'.');
    const std::size_t name_length = dot == std::u32string::npos ? text.size() : dot;
    const std::size_t extension_length = dot == std::u32string::npos ? 0 : text.size() - dot - 1;
    std::string name(name_length, 'N');
    std::string extension(extension_length, 'E');
    fit_file_name(name, extension, limits_for(length));
    return name.size() != name_length || extension.size() != extension_length;
}

// Puts the decimal `n` at the end of the name part, cutting the name to make room. For example,
// under 8.3, "README.TXT" with n = 12 gives room = min(8, 12 - 1 - 3) = 8. The name is cut to 6
// and the result is "README12.TXT".
std::string numbered_primary_name(std::string_view mapped, std::size_t n, bool is_file, NameLength length) {
    const std::string digits = std::to_string(n);
    const std::size_t dot = is_file ? mapped.rfind('.') : std::string_view::npos;
    // Folders, and files without a dot under ISO 9660:1999, are treated as one part, cut to the
    // whole limit minus the digits.
    if (dot == std::string_view::npos && (!is_file || is_iso1999(length))) {
        const std::size_t limit = longest_name(length);
        std::string name(mapped);
        cut_to(name, limit - std::min(limit, digits.size()));
        name.append(digits);
        return name;
    }
    std::string name(mapped.substr(0, dot));
    std::string extension(dot == std::string_view::npos ? std::string_view() : mapped.substr(dot + 1));
    const NameLimits limits = limits_for(length);
    std::size_t room = std::min(limits.name, limits.total - 1 - extension.size());
    // When the digits alone do not fit beside the extension, the extension is cut to make room for
    // them, and the name part becomes just the digits.
    if (digits.size() > room) {
        cut_to(extension, limits.total - 1 - digits.size());
        room = digits.size();
    }
    cut_to(name, room - std::min(room, digits.size()));
    name.append(digits);
    name.push_back('.');
    name.append(extension);
    return name;
}

std::u16string joliet_name(std::string_view utf8_name, std::size_t max_characters) {
    std::u16string out;
    // Each code point gives one UTF-16 unit. Control characters, the listed punctuation,
    // surrogates and anything beyond 0xFFFF, which UCS-2 cannot hold, become '_'. The loop stops
    // once max_characters units have been produced.
    for (char32_t c : decode_utf8(utf8_name)) {
        const bool forbidden = c < 0x20 || c == U'*' || c == U'/' || c == U':' || c == U';' || c == U'?' ||
                               c == U'\\' || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF);
        out.push_back(forbidden ? u'_' : static_cast<char16_t>(c));
        if (out.size() == max_characters)
            break;
    }
    return out;
}

bool joliet_name_is_cut(std::string_view utf8_name, std::size_t max_characters) {
    // Compares the count of code points, since joliet_name turns each one into one unit.
    return decode_utf8(utf8_name).size() > max_characters;
}

// Here the extension keeps its dot, and the digits go before it within what max_characters leaves.
// For example, "Report.docx" with n = 2 and 64 characters gives room 59 and the result
// "Report2.docx". The final cut handles an extension that is longer than the limit by itself.
std::u16string numbered_joliet_name(std::u16string_view mapped, std::size_t n, std::size_t max_characters) {
    const std::string digits = std::to_string(n);
    const std::size_t dot = mapped.rfind(u'.');
    std::u16string name(mapped.substr(0, dot));
    const std::u16string extension(dot == std::u16string_view::npos ? std::u16string_view() : mapped.substr(dot));
    const std::size_t room = max_characters - std::min(max_characters, extension.size());
    name.resize(std::min(name.size(), room - std::min(room, digits.size())));
    for (char digit : digits)
        name.push_back(static_cast<char16_t>(digit));
    std::u16string result = name;
    result.append(extension);
    if (result.size() > max_characters)
        result.resize(max_characters);
    return result;
}

int compare_identifiers(std::string_view a, std::string_view b) { return compare_identifiers_of(a, b); }

int compare_identifiers(std::u16string_view a, std::u16string_view b) { return compare_identifiers_of(a, b); }

// Each unit is written high byte first, so u'A' becomes 0x00, 0x41.
std::string ucs2_big_endian(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

} // namespace disc::iso
