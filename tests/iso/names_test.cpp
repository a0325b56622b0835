/*
 * Checks the disc::iso name mappers against fixed expected strings. Primary file and folder
 * identifiers are mapped under each NameLength mode, followed by numbered alternatives, Joliet
 * UTF-16 names with their UCS-2 big-endian bytes, and the identifier sort order. Each call stands
 * alone, so the tests share no state.
 */
#include "names.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using disc::iso::NameLength;

TEST(PrimaryNames, FilesMapToUpperCaseDCharactersWithTheLastDotKept) {
    struct Case {
        const char* source;
        NameLength length;
        const char* expected;
    };
    // Letters are upper-cased and a dotless name gains a trailing dot. Spaces, hyphens and every
    // dot but the last become underscores, and a two-byte UTF-8 character becomes a single
    // underscore.
    const Case cases[] = {
        {"readme.txt", NameLength::long_31, "README.TXT"},
        {"README", NameLength::long_31, "README."},
        {"my file-1.tar.gz", NameLength::long_31, "MY_FILE_1_TAR.GZ"},
        {"1ST_READ.BIN", NameLength::long_31, "1ST_READ.BIN"},
        {"caf\xC3\xA9.txt", NameLength::long_31, "CAF_.TXT"},
        {".hidden", NameLength::long_31, ".HIDDEN"},
        // 70 characters: the name part is cut so that name, dot and extension make 31.
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqr.txt", NameLength::long_31,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZA.TXT"},
        {"longername.text", NameLength::short_8_3, "LONGERNA.TEX"},
        {"a.b", NameLength::short_8_3, "A.B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disc::iso::primary_file_name(c.source, c.length), c.expected) << c.source;
}

// The 41-character extension is cut to 29, so 'A', the dot and the extension together make 31.
TEST(PrimaryNames, LongExtensionsLeaveRoomForTheName) {
    const std::string mapped =
        disc::iso::primary_file_name("a.extensionthatislongerthanthirtycharacters", NameLength::long_31);
    EXPECT_EQ(mapped, "A.EXTENSIONTHATISLONGERTHANTHIR");
    EXPECT_LE(mapped.size(), 31u);
}

// Folders have no extension, so every dot becomes an underscore and the whole name is cut, for
// example 40 'x' down to 31.
TEST(PrimaryNames, FoldersHaveNoDotAndAtMost31Characters) {
    EXPECT_EQ(disc::iso::primary_directory_name("a.b.c", NameLength::long_31), "A_B_C");
    EXPECT_EQ(disc::iso::primary_directory_name("Data Files", NameLength::long_31), "DATA_FILES");
    EXPECT_EQ(disc::iso::primary_directory_name(std::string(40, 'x'), NameLength::long_31), std::string(31, 'X'));
    EXPECT_EQ(disc::iso::primary_directory_name("Documents", NameLength::short_8_3), "DOCUMENT");
}

// The number goes before the dot and the name part shrinks to make room: 27 'A' plus '.TXT'
// already make 31, so one 'A' is dropped for the '3'.
TEST(PrimaryNames, NumberedAlternativesKeepExtensionAndLimit) {
    EXPECT_EQ(disc::iso::numbered_primary_name("README.TXT", 1, true, NameLength::long_31), "README1.TXT");
    EXPECT_EQ(disc::iso::numbered_primary_name("README.", 12, true, NameLength::long_31), "README12.");
    EXPECT_EQ(disc::iso::numbered_primary_name(std::string(27, 'A') + ".TXT", 3, true, NameLength::long_31),
              std::string(26, 'A') + "3.TXT");
    EXPECT_EQ(disc::iso::numbered_primary_name(std::string(31, 'D'), 10, false, NameLength::long_31),
              std::string(29, 'D') + "10");
    EXPECT_EQ(disc::iso::numbered_primary_name("LONGERNA.TEX", 2, true, NameLength::short_8_3), "LONGERN2.TEX");
    // An extension that fills the name leaves room for the digits anyway.
    const std::string crowded = "A." + std::string(29, 'E');
    const std::string numbered = disc::iso::numbered_primary_name(crowded, 10, true, NameLength::long_31);
    EXPECT_LE(numbered.size(), 31u);
    // The lone 'A' gives way entirely to the digits.
    EXPECT_EQ(numbered.substr(0, 3), "10.");
}

// These modes keep characters and case and count length in bytes: 207 for iso1999 and 193 with
// Rock Ridge, where 189 'w' plus '.txt' keep the extension whole.
TEST(PrimaryNames, Iso1999NamesKeepTheirCharactersAndAreCutInBytes) {
    using disc::iso::primary_file_name;
    EXPECT_EQ(primary_file_name("Read me;1.tar.gz", NameLength::iso1999), "Read me;1.tar.gz");
    EXPECT_EQ(primary_file_name("noext", NameLength::iso1999), "noext"); // no dot is added
    EXPECT_EQ(primary_file_name(std::string(250, 'z'), NameLength::iso1999), std::string(207, 'z'));
    EXPECT_EQ(primary_file_name(std::string(250, 'w') + ".txt", NameLength::iso1999_rock_ridge),
              std::string(189, 'w') + ".txt"); // the extension kept, 193 bytes in all
    std::string accents;
    for (int i = 0; i < 120; ++i)
        accents += "\xC3\xA9";
    // The 120 two-byte characters make 240 bytes, and a cut at 193 would split one of them, so 192
    // bytes remain.
    EXPECT_EQ(primary_file_name(accents, NameLength::iso1999_rock_ridge), accents.substr(0, 192)); // no split character
    EXPECT_EQ(disc::iso::primary_directory_name("a.b c", NameLength::iso1999), "a.b c");
    EXPECT_EQ(disc::iso::primary_directory_name(std::string(250, 'd'), NameLength::iso1999), std::string(207, 'd'));
    // 208 bytes exceed the iso1999 limit, while 207 do not.
    EXPECT_TRUE(disc::iso::primary_name_is_cut(std::string(208, 'z'), true, NameLength::iso1999));
    EXPECT_FALSE(disc::iso::primary_name_is_cut(std::string(207, 'z'), true, NameLength::iso1999));
    EXPECT_TRUE(disc::iso::primary_name_is_cut(std::string(194, 'd'), false, NameLength::iso1999_rock_ridge));
    // No dot is added to a dotless name, and 207 'z' lose two bytes to make room for '10'.
    EXPECT_EQ(disc::iso::numbered_primary_name("name.txt", 2, true, NameLength::iso1999), "name2.txt");
    EXPECT_EQ(disc::iso::numbered_primary_name("noext", 3, true, NameLength::iso1999), "noext3");
    EXPECT_EQ(disc::iso::numbered_primary_name(std::string(207, 'z'), 10, true, NameLength::iso1999),
              std::string(205, 'z') + "10");
    EXPECT_EQ(disc::iso::numbered_primary_name(std::string(193, 'd'), 1, false, NameLength::iso1999_rock_ridge),
              std::string(192, 'd') + "1");
}

// Each of '*', '/', ':', ';', '?' and '\' becomes '_', and the cut at 64 units drops the '.txt'
// extension entirely.
TEST(JolietNames, ForbiddenCharactersBecomeUnderscoreAndLengthIs64) {
    EXPECT_EQ(disc::iso::joliet_name("a*b/c:d;e?f\\g.txt"), u"a_b_c_d_e_f_g.txt");
    EXPECT_EQ(disc::iso::joliet_name("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), u"Caf\u00E9 \u65E5\u672C");
    EXPECT_EQ(disc::iso::joliet_name("smile\xF0\x9F\x98\x80"), u"smile_"); // outside the basic plane
    EXPECT_EQ(disc::iso::joliet_name(std::string(70, 'L') + ".txt"), std::u16string(64, u'L'));
    EXPECT_EQ(disc::iso::numbered_joliet_name(u"name.txt", 2), u"name2.txt");
    EXPECT_EQ(disc::iso::numbered_joliet_name(std::u16string(64, u'L'), 1), std::u16string(63, u'L') + u"1");
}

// The optional limit replaces the default of 64, which already cuts a 65-character name.
TEST(JolietNames, LongNamesHold103Characters) {
    const std::string name = std::string(120, 'L') + ".txt";
    EXPECT_EQ(disc::iso::joliet_name(name, 103), std::u16string(103, u'L'));
    EXPECT_TRUE(disc::iso::joliet_name_is_cut(name, 103));
    EXPECT_FALSE(disc::iso::joliet_name_is_cut(std::string(103, 'L'), 103));
    EXPECT_TRUE(disc::iso::joliet_name_is_cut(std::string(65, 'L')));
    EXPECT_EQ(disc::iso::numbered_joliet_name(std::u16string(103, u'L'), 12, 103), std::u16string(101, u'L') + u"12");
}

// Each unit is written high byte first, so three units make six bytes.
TEST(Ucs2, BigEndianBytes) {
    EXPECT_EQ(disc::iso::ucs2_big_endian(u"A\u00E9\u65E5"), std::string("\x00\x41\x00\xE9\x65\xE5", 6));
}

TEST(IdentifierOrder, NamePartThenExtensionEachPaddedWithSpaces) {
    // Golden order of ECMA-119 9.3: "A" pads to "A  " and sorts before "A_B", "AB" after "A_B"
    // only by the padded comparison of the name parts.
    std::vector<std::string> ids{"B.;1", "AB.;1", "A.TXT;1", "A_B.;1", "A.;1", "A0.;1", "A.T;1", "Z"};
    // 'A' sorts before 'A0' because the padding space (0x20) is below '0', and 'AB' sorts before
    // 'A_B' because 'B' (0x42) is below '_' (0x5F).
    std::sort(ids.begin(), ids.end(),
              [](const std::string& a, const std::string& b) { return disc::iso::compare_identifiers(a, b) < 0; });
    EXPECT_EQ(ids, (std::vector<std::string>{"A.;1", "A.T;1", "A.TXT;1", "A0.;1", "AB.;1", "A_B.;1", "B.;1", "Z"}));
    EXPECT_EQ(disc::iso::compare_identifiers("A.B;1", "A.B;2"), 1); // a higher version first
    EXPECT_EQ(disc::iso::compare_identifiers("DIR", "DIR"), 0);
    // The UTF-16 overload compares code units, and 0x61 is below 0xE9.
    EXPECT_LT(disc::iso::compare_identifiers(std::u16string(u"a"), std::u16string(u"\u00E9")), 0);
}

} // namespace
