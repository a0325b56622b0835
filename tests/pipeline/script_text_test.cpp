// The bytes of start.bat for a table of job values and folders, and the values it refuses.
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <string>

#include "pipeline/script_text.h"

namespace {

using pipeline::CodePages;
using pipeline::compose_build_script;
using pipeline::ScriptInputs;

// Each pair is the ANSI code page that the job values arrive in, then the OEM code page that the
// script is written in; the non-ASCII cases show this, taking 1252 bytes as input and expecting
// 437 bytes in the script.
constexpr CodePages kWestern{1252, 437}; // the default pair of a US English system
// This pair has the same ANSI page and a different OEM page. Only the case whose character exists
// in OEM 850 and not in 437 uses it; every refusal case runs with kWestern.
constexpr CodePages kWesternEurope{1252, 850};

// The six lines that carry values; the other four are fixed.
struct ValueLines {
    // The fields are in the order the lines appear in the script: the four tool and delete lines
    // come before pause, and the two script-deleting lines come after the :deletebat label.
    std::string mkisofs, bexil, vorlix, delete_iso, delete_script, repeat_delete;
};

// Builds the expected ten lines. Four are fixed: @echo off, echo., pause and :deletebat. Every
// line ends with CRLF, the last one included, so an expected script never ends without a line
// break. The last line jumps back to the label for as long as the script file still exists.
std::string script(const ValueLines& lines) {
    return "@echo off\r\n" + lines.mkisofs + "\r\necho.\r\n" + lines.bexil + "\r\n" + lines.vorlix + "\r\n" +
           lines.delete_iso + "\r\npause\r\n:deletebat\r\n" + lines.delete_script + "\r\n" +
           lines.repeat_delete + "\r\n";
}

// Each case holds the job values and folders, the code page pair to compose with, and the six
// value lines that must appear exactly.
struct ScriptCase {
    const char* name;
    ScriptInputs inputs;
    CodePages pages;
    ValueLines expected;
};

// Found by argument-dependent lookup in this namespace, so a failing case prints its name instead
// of the raw bytes of the struct.
void PrintTo(const ScriptCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

// Job values in field order: source, IP.BIN, temp ISO, volume name, destination.
const ScriptCase kScriptCases[] = {
    {"ordinary_paths",
     {{"C:\\Games\\Disc", "C:\\T\\Tools\\IP.BIN", "C:\\Temp\\data.iso", "TARNWICK", "C:\\Out\\game.cdi"},
      "C:\\T\\Tools\\",
      "C:\\Temp\\"},
     kWestern,
     {R"("C:\T\Tools\mkisofs" -C 0,11702 -V "TARNWICK" -joliet -rock -l -o "C:\Temp\data.iso" "C:\Games\Disc")",
      R"("C:\T\Tools\bexil" "C:\T\Tools\IP.BIN" "C:\Temp\data.iso")",
      R"("C:\T\Tools\vorlix" "C:\Temp\data.iso" "C:\Out\game.cdi")", R"(del "C:\Temp\data.iso")",
      R"(del "C:\Temp\start.bat")", R"(if exist "C:\Temp\start.bat" goto deletebat)"}},
    {"empty_fields",
     {{"", "", "", "", ""}, "C:\\T\\Tools\\", "C:\\Temp\\"},
     kWestern,
     {R"("C:\T\Tools\mkisofs" -C 0,11702 -V "" -joliet -rock -l -o "" "")", R"("C:\T\Tools\bexil" "" "")",
      R"("C:\T\Tools\vorlix" "" "")", R"(del "")", R"(del "C:\Temp\start.bat")",
      R"(if exist "C:\Temp\start.bat" goto deletebat)"}},
    {"spaces_and_lower_case_volume",
     {{"C:\\My Games\\Sonic Adventure", "C:\\ip files\\IP.BIN", "C:\\My Temp\\scratch disc.iso", "my disc 2",
       "D:\\Out Put\\a b.cdi"},
      "C:\\Program Files\\Tarnwick\\Tools\\",
      "C:\\Documents and Settings\\Administrator\\Local Settings\\Temp\\"},
     kWestern,
     {R"("C:\Program Files\Tarnwick\Tools\mkisofs" -C 0,11702 -V "my disc 2" -joliet -rock -l -o "C:\My Temp\scratch disc.iso" "C:\My Games\Sonic Adventure")",
      R"("C:\Program Files\Tarnwick\Tools\bexil" "C:\ip files\IP.BIN" "C:\My Temp\scratch disc.iso")",
      R"("C:\Program Files\Tarnwick\Tools\vorlix" "C:\My Temp\scratch disc.iso" "D:\Out Put\a b.cdi")",
      R"(del "C:\My Temp\scratch disc.iso")",
      R"(del "C:\Documents and Settings\Administrator\Local Settings\Temp\start.bat")",
      R"(if exist "C:\Documents and Settings\Administrator\Local Settings\Temp\start.bat" goto deletebat)"}},
    {"percent_signs_doubled_everywhere",
     {{"C:\\100% done", "C:\\%ip%.bin", "C:\\Temp\\%TEMP%.iso", "%1%", "C:\\out%"},
      "C:\\50%\\Tools\\",
      "C:\\%USERPROFILE%\\Temp\\"},
     kWestern,
     {R"("C:\50%%\Tools\mkisofs" -C 0,11702 -V "%%1%%" -joliet -rock -l -o "C:\Temp\%%TEMP%%.iso" "C:\100%% done")",
      R"("C:\50%%\Tools\bexil" "C:\%%ip%%.bin" "C:\Temp\%%TEMP%%.iso")",
      R"("C:\50%%\Tools\vorlix" "C:\Temp\%%TEMP%%.iso" "C:\out%%")", R"(del "C:\Temp\%%TEMP%%.iso")",
      R"(del "C:\%%USERPROFILE%%\Temp\start.bat")",
      R"(if exist "C:\%%USERPROFILE%%\Temp\start.bat" goto deletebat)"}},
    {"interpreter_operators_left_inside_quotes",
     {{"C:\\R&D ^ (x) | y", "C:\\a<b>.bin", "C:\\Temp\\!x!.iso", "A & B ^ C", "C:\\out&del.cdi"},
      "C:\\T&T\\Tools\\",
      "C:\\Temp (x86)\\"},
     kWestern,
     {R"("C:\T&T\Tools\mkisofs" -C 0,11702 -V "A & B ^ C" -joliet -rock -l -o "C:\Temp\!x!.iso" "C:\R&D ^ (x) | y")",
      R"("C:\T&T\Tools\bexil" "C:\a<b>.bin" "C:\Temp\!x!.iso")",
      R"("C:\T&T\Tools\vorlix" "C:\Temp\!x!.iso" "C:\out&del.cdi")", R"(del "C:\Temp\!x!.iso")",
      R"(del "C:\Temp (x86)\start.bat")", R"(if exist "C:\Temp (x86)\start.bat" goto deletebat)"}},
    {"trailing_backslashes_doubled_for_the_tools_only",
     {{"D:\\", "C:\\ip\\", "C:\\Temp\\iso\\\\", "V\\", "E:\\"}, "C:\\T\\Tools\\", "C:\\Temp\\"},
     kWestern,
     {R"("C:\T\Tools\mkisofs" -C 0,11702 -V "V\\" -joliet -rock -l -o "C:\Temp\iso\\\\" "D:\\")",
      R"("C:\T\Tools\bexil" "C:\ip\\" "C:\Temp\iso\\\\")", R"("C:\T\Tools\vorlix" "C:\Temp\iso\\\\" "E:\\")",
      R"(del "C:\Temp\iso\\")", R"(del "C:\Temp\start.bat")",
      R"(if exist "C:\Temp\start.bat" goto deletebat)"}},
    {"non_ascii_written_in_the_oem_code_page",
     // ANSI 1252: FC u-umlaut, E9 e-acute, C4 A-umlaut; OEM 437: 81, 82, 8E.
     {{"C:\\Users\\J\xFCrgen\\Spiele", "C:\\Caf\xE9\\IP.BIN", "C:\\Users\\J\xFCrgen\\Temp\\\xC4.iso",
       "\xC4RGER", "C:\\Ausgabe\\\xFC.cdi"},
      "C:\\Programme\\Caf\xE9\\Tools\\",
      "C:\\Users\\J\xFCrgen\\AppData\\Local\\Temp\\"},
     kWestern,
     {"\"C:\\Programme\\Caf\x82\\Tools\\mkisofs\" -C 0,11702 -V \"\x8ERGER\" -joliet -rock -l -o "
      "\"C:\\Users\\J\x81rgen\\Temp\\\x8E.iso\" \"C:\\Users\\J\x81rgen\\Spiele\"",
      "\"C:\\Programme\\Caf\x82\\Tools\\bexil\" \"C:\\Caf\x82\\IP.BIN\" "
      "\"C:\\Users\\J\x81rgen\\Temp\\\x8E.iso\"",
      "\"C:\\Programme\\Caf\x82\\Tools\\vorlix\" \"C:\\Users\\J\x81rgen\\Temp\\\x8E.iso\" "
      "\"C:\\Ausgabe\\\x81.cdi\"",
      "del \"C:\\Users\\J\x81rgen\\Temp\\\x8E.iso\"",
      "del \"C:\\Users\\J\x81rgen\\AppData\\Local\\Temp\\start.bat\"",
      "if exist \"C:\\Users\\J\x81rgen\\AppData\\Local\\Temp\\start.bat\" goto deletebat"}},
    {"character_only_the_western_european_oem_page_has",
     // D8 O-stroke: not in OEM 437, 9D in OEM 850.
     {{"C:\\\xD8ya", "", "", "", ""}, "C:\\T\\Tools\\", "C:\\Temp\\"},
     kWesternEurope,
     {"\"C:\\T\\Tools\\mkisofs\" -C 0,11702 -V \"\" -joliet -rock -l -o \"\" \"C:\\\x9Dya\"",
      R"("C:\T\Tools\bexil" "" "")", R"("C:\T\Tools\vorlix" "" "")", R"(del "")",
      R"(del "C:\Temp\start.bat")", R"(if exist "C:\Temp\start.bat" goto deletebat)"}},
    {"no_temp_folder_names_the_script_alone",
     {{"C:\\src", "C:\\IP.BIN", "data.iso", "TARNWICK", "C:\\x.cdi"}, "C:\\T\\Tools\\", ""},
     kWestern,
     {R"("C:\T\Tools\mkisofs" -C 0,11702 -V "TARNWICK" -joliet -rock -l -o "data.iso" "C:\src")",
      R"("C:\T\Tools\bexil" "C:\IP.BIN" "data.iso")", R"("C:\T\Tools\vorlix" "data.iso" "C:\x.cdi")",
      R"(del "data.iso")", R"(del "start.bat")", R"(if exist "start.bat" goto deletebat)"}},
};

// The table shows these rules. Every % is doubled in every line. &, ^, |, (, ), < and > stay as
// they are, because they sit inside quotes. Trailing backslashes are doubled only in tool
// arguments: a temp ISO ending "iso\\" becomes "iso\\\\" for mkisofs, bexil and vorlix but stays
// "iso\\" after del. The script path is the temp folder followed by start.bat, so an empty temp
// folder leaves a bare "start.bat".
class ScriptBytes : public testing::TestWithParam<ScriptCase> {};

// The refusal must be empty and the bytes must match script() exactly. Any extra, missing or
// reordered byte fails the case, line endings included.
TEST_P(ScriptBytes, AreTheTenLinesWithEveryValueCarriedExactly) {
    const ScriptCase& c = GetParam();
    // The inputs are composed with the code page pair of each case, so only the Western European
    // case is written in OEM 850.
    const pipeline::ComposedScript composed = compose_build_script(c.inputs, c.pages);
    EXPECT_EQ(composed.refusal, "");
    EXPECT_EQ(composed.bytes, script(c.expected));
}

// The name of each case becomes the test name, so names must stay unique and use only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptBytes, testing::ValuesIn(kScriptCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// This checks the framing of the script apart from its values. The file must start directly with
// "@echo off", so no byte order mark comes before it. Every LF must follow a CR and every CR must
// be followed by an LF. There must be exactly ten line ends, the file must finish with CRLF, and
// no 0x1A byte may appear anywhere.
TEST(ScriptBytes, HaveNoByteOrderMarkAndEndEveryLineWithCrLf) {
    // Uses the first case, whose values are all plain ASCII, so only the framing can make this
    // test fail.
    const auto composed = compose_build_script(kScriptCases[0].inputs, kWestern);
    ASSERT_GE(composed.bytes.size(), 3u);
    EXPECT_EQ(composed.bytes.substr(0, 9), "@echo off");
    std::size_t line_ends = 0;
    for (std::size_t i = 0; i < composed.bytes.size(); ++i) {
        if (composed.bytes[i] == '\n') {
            ++line_ends;
            // Stops before reading bytes[i - 1] when an LF is the very first byte.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(composed.bytes[i - 1], '\r');
        } else if (composed.bytes[i] == '\r') {
            // Stops before reading past the end when the last byte is a lone CR.
            ASSERT_LT(i + 1, composed.bytes.size());
            EXPECT_EQ(composed.bytes[i + 1], '\n');
        }
    }
    // Ten matches the line count that script() assumes for every case.
    EXPECT_EQ(line_ends, 10u);
    EXPECT_EQ(composed.bytes.substr(composed.bytes.size() - 2), "\r\n");
    EXPECT_EQ(composed.bytes.find('\x1A'), std::string::npos);
}

// The expected refusal message is compared as exact text; every refusal case composes with
// kWestern.
struct RefusalCase {
    const char* name;
    ScriptInputs inputs;
    const char* expected;
};

void PrintTo(const RefusalCase& test_case, std::ostream* out) {
    *out << test_case.name;
}

// Passes every check on its own. Each refusal case changes one field of it, or changes one of the
// two folders.
const pipeline::JobValues kGoodJob{"C:\\src", "C:\\IP.BIN", "C:\\Temp\\data.iso", "TARNWICK", "C:\\x.cdi"};

// Takes the job by value, sets one member through the pointer-to-member and returns the copy, so
// kGoodJob itself never changes. Nested calls apply the inner change first. The last case sets
// destination to a quote and then source to an unreadable byte, and it expects the source error,
// which shows that an earlier field is reported before a later one.
pipeline::JobValues with(pipeline::JobValues job, std::string pipeline::JobValues::*field,
                         std::string value) {
    job.*field = std::move(value);
    return job;
}

using J = pipeline::JobValues;
// The messages follow two forms, both starting with the field's label. A quote, CR or LF gives
// "cannot contain a double quote or a line break". A byte with no character in OEM 437, or a "?"
// in the tools or temp folder, gives "contains characters that the command interpreter cannot
// read".
const RefusalCase kRefusals[] = {
    {"quote_in_volume_name",
     {with(kGoodJob, &J::volume_name, R"(A" & del *.* & ")"), "C:\\T\\", "C:\\Temp\\"},
     "Volume name cannot contain a double quote or a line break."},
    {"line_break_in_source",
     {with(kGoodJob, &J::source, "C:\\src\r\ndel *.*"), "C:\\T\\", "C:\\Temp\\"},
     "Source directory cannot contain a double quote or a line break."},
    {"line_feed_in_ip_bin",
     {with(kGoodJob, &J::ip_bin, "C:\\ip\n.bin"), "C:\\T\\", "C:\\Temp\\"},
     "IP.BIN cannot contain a double quote or a line break."},
    {"carriage_return_in_temp_iso",
     {with(kGoodJob, &J::temp_iso, "C:\\a\r.iso"), "C:\\T\\", "C:\\Temp\\"},
     "Temp ISO cannot contain a double quote or a line break."},
    {"quote_in_destination",
     {with(kGoodJob, &J::destination, "C:\\\"x.cdi"), "C:\\T\\", "C:\\Temp\\"},
     "Destination file cannot contain a double quote or a line break."},
    {"quote_in_tools_folder",
     {kGoodJob, "C:\\a\"b\\Tools\\", "C:\\Temp\\"},
     "Tools directory cannot contain a double quote or a line break."},
    {"line_break_in_temp_folder",
     {kGoodJob, "C:\\T\\", "C:\\Te\nmp\\"},
     "Temp directory cannot contain a double quote or a line break."},
    // 80 euro sign, 9C oe ligature (437 would best-fit it to "o"), D8 O-stroke: none is in OEM 437.
    {"euro_sign_in_source",
     {with(kGoodJob, &J::source, "C:\\\x80uro"), "C:\\T\\", "C:\\Temp\\"},
     "Source directory contains characters that the command interpreter cannot read."},
    {"ligature_in_volume_name",
     {with(kGoodJob, &J::volume_name, "C\x9Cur"), "C:\\T\\", "C:\\Temp\\"},
     "Volume name contains characters that the command interpreter cannot read."},
    {"o_stroke_in_destination",
     {with(kGoodJob, &J::destination, "C:\\\xD8.cdi"), "C:\\T\\", "C:\\Temp\\"},
     "Destination file contains characters that the command interpreter cannot read."},
    {"unreadable_tools_folder",
     {kGoodJob, "C:\\\x80\\Tools\\", "C:\\Temp\\"},
     "Tools directory contains characters that the command interpreter cannot read."},
    {"unreadable_temp_folder",
     {kGoodJob, "C:\\T\\", "C:\\Users\\\xD8ystein\\Temp\\"},
     "Temp directory contains characters that the command interpreter cannot read."},
    // The ANSI calls put "?" where a folder's name has a character the ANSI code page lacks.
    {"substituted_character_in_tools_folder",
     {kGoodJob, "C:\\Pr?ekt\\Tools\\", "C:\\Temp\\"},
     "Tools directory contains characters that the command interpreter cannot read."},
    {"substituted_character_in_temp_folder",
     {kGoodJob, "C:\\T\\", "C:\\Users\\?van\\Temp\\"},
     "Temp directory contains characters that the command interpreter cannot read."},
    {"first_problem_in_field_order_wins",
     {with(with(kGoodJob, &J::destination, "\""), &J::source, "C:\\\x80"), "C:\\T\\", "C:\\Temp\\"},
     "Source directory contains characters that the command interpreter cannot read."},
};

class ScriptRefusal : public testing::TestWithParam<RefusalCase> {};

// A refused composition must name its reason and also leave bytes empty, so a caller that writes
// bytes cannot produce a partial script.
TEST_P(ScriptRefusal, NamesTheFieldAndWritesNothing) {
    const RefusalCase& c = GetParam();
    // Every refusal uses kWestern, so OEM 437 decides which characters are readable.
    const pipeline::ComposedScript composed = compose_build_script(c.inputs, kWestern);
    EXPECT_TRUE(composed.refused());
    EXPECT_EQ(composed.refusal, c.expected);
    EXPECT_EQ(composed.bytes, "");
}

// Test names come from the case names here as well, with the same rules for uniqueness and
// characters.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

} // namespace
