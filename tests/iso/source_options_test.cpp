// The pieces behind the options people type: globs, pathspecs, sort files, name charsets, -r modes.
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "common/error.h"
#include "glob_match.h"
#include "name_charset.h"
#include "sort_weights.h"
#include "source_set.h"

namespace {

using disc::iso::glob_match;

// Each row is run through glob_match alone, so the cases cannot disturb each other.
TEST(GlobMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // The rows cover '*' matching any run, including '/' and the empty string, and '?' needing
    // exactly one character. They also cover sets with ranges and negation by '!' or '^', a '-'
    // taken literally at the end of a set, a backslash making '*' literal, and an unclosed '['
    // that matches itself. In "*a*b*c" against "xxaxxbxxcxxc", the first 'c' does not end the
    // text, so the last '*' must grow to reach the final 'c'. With a final 'd' instead, no split
    // works.
    const Case cases[] = {
        {"*.o", "main.o", true},
        {"*.o", "main.oo", false},
        {"*.o", "dir/main.o", true}, // '*' crosses '/', as in a path glob
        {"core", "core", true},
        {"core", "core2", false},
        {"?ore", "core", true},
        {"?ore", "ore", false},
        {"[ch]ore", "hore", true},
        {"[!ch]ore", "core", false},
        {"[^ch]ore", "bore", true},
        {"file[0-9].txt", "file7.txt", true},
        {"file[0-9].txt", "filex.txt", false},
        {"[a-]x", "-x", true},
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"[unclosed", "[unclosed", true},
        {"*/data/*", "cd_root/data/x.bin", true},
        {"*a*b*c", "xxaxxbxxcxxc", true},
        {"*a*b*c", "xxaxxbxxcxxd", false},
        {"", "", true},
        {"*", "", true},
        {"", "x", false},
    };
    // The stream names the pattern and the text, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

TEST(Pathspec, PlainAndGrafted) {
    struct Case {
        const char* argument;
        bool graft;
        std::vector<std::string> folder;
        const char* name;
        const char* disk;
    };
    // Without graft, the whole argument is the disk path. With graft, the first unescaped '='
    // splits the image side from the disk side. The image side is cut at '/', with empty and "."
    // pieces dropped, so "/x//./y" gives folder {x} and name y. A trailing '/' leaves the name
    // empty, and the entry goes into that folder. A backslash escapes only '=' and itself, so
    // "a\\=b=c\\\\d" gives name "a=b" and disk "c\d", while a drive path keeps its backslashes.
    const Case cases[] = {
        {"cd_root", false, {}, "", "cd_root"},
        {"a=b", false, {}, "", "a=b"},                  // '=' means nothing without -graft-points
        {"a=b", true, {}, "a", "b"},                    // the entry a (a file, or a folder's contents)
        {"foo/bar/=../old.lis", true, {"foo", "bar"}, "", "../old.lis"}, // into the folder foo/bar
        {"foo/bar/xxx=../old.lis", true, {"foo", "bar"}, "xxx", "../old.lis"},
        {"/x//./y=dir", true, {"x"}, "y", "dir"},
        {"a\\=b=c\\\\d", true, {}, "a=b", "c\\d"},
        {"C:\\game\\data", true, {}, "", "C:\\game\\data"}, // a Windows path needs no escapes
        {"=dir", true, {}, "", "dir"},
    };
    for (const Case& c : cases) {
        const auto pathspec = disc::iso::parse_pathspec(c.argument, c.graft);
        EXPECT_EQ(pathspec.image_folder, c.folder) << c.argument;
        EXPECT_EQ(pathspec.image_name, c.name) << c.argument;
        EXPECT_EQ(pathspec.disk_path, c.disk) << c.argument;
    }
    // A ".." on the image side and an empty disk side are both refused with disc::Error.
    EXPECT_THROW((void)disc::iso::parse_pathspec("../up=dir", true), disc::Error);
    EXPECT_THROW((void)disc::iso::parse_pathspec("a=", true), disc::Error);
}

TEST(PatternList, OneGlobALineWhateverTheLineEnds) {
    using Patterns = std::vector<std::string>;
    // Every pattern is one whole line. Empty lines give nothing, and spaces at either end stay
    // part of the pattern.
    EXPECT_EQ(disc::iso::parse_pattern_list("*.o\ncore\n"), (Patterns{"*.o", "core"}));
    EXPECT_EQ(disc::iso::parse_pattern_list("*.o\r\ncore\r\n\r\ncd_root/obj"), (Patterns{"*.o", "core", "cd_root/obj"}));
    EXPECT_EQ(disc::iso::parse_pattern_list("*.o\rcore\r"), (Patterns{"*.o", "core"})); // bare CR, as old editors write
    EXPECT_EQ(disc::iso::parse_pattern_list(" with spaces \n"), (Patterns{" with spaces "}));
    EXPECT_TRUE(disc::iso::parse_pattern_list("\n\r\n").empty());
    // A UTF-8 byte-order mark opens the file, not the first pattern; elsewhere it is text.
    EXPECT_EQ(disc::iso::parse_pattern_list("\xEF\xBB\xBF*.o\r\ncore\r\n"), (Patterns{"*.o", "core"}));
    // Only a mark at the very start is dropped. After a line feed it is a pattern of its own.
    EXPECT_EQ(disc::iso::parse_pattern_list("\xEF\xBB\xBF*.o\n\xEF\xBB\xBF"), (Patterns{"*.o", "\xEF\xBB\xBF"}));
}

TEST(SortWeights, FirstMatchingLineGivesTheWeight) {
    // Each line is a pattern, a space or tab, then a signed weight. The weight is the last field,
    // so a pattern may hold spaces, as in "with space .bin". The second argument names the text in
    // error messages.
    const disc::iso::SortWeights weights("cd_root/1ST_READ.BIN 100\r\n"
                                         "cd_root/data/*.pvr\t50\n"
                                         "\n"
                                         "cd_root/with space .bin -5\n"
                                         "cd_root/data/* 10\n",
                                         "weights");
    EXPECT_EQ(weights.weight_of("cd_root/1ST_READ.BIN"), 100);
    EXPECT_EQ(weights.weight_of("cd_root/data/title.pvr"), 50);
    EXPECT_EQ(weights.weight_of("cd_root/data/title.adx"), 10);
    EXPECT_EQ(weights.weight_of("cd_root/with space .bin"), -5);
    // A path no line matches weighs 0.
    EXPECT_EQ(weights.weight_of("cd_root/other"), 0);
}

TEST(SortWeights, LinesEndInLfCrlfOrBareCrAfterAnyByteOrderMark) {
    for (const auto& [start, ending] : {std::pair{"", "\n"}, std::pair{"", "\r\n"}, std::pair{"", "\r"},
                                        std::pair{"\xEF\xBB\xBF", "\r\n"}, std::pair{"\xEF\xBB\xBF", "\n"}}) {
        // The text holds three rules and one empty line, each closed by the ending under test,
        // after an optional byte-order mark.
        std::string text = start;
        for (const char* line : {"cd_root/a.bin 3", "", "cd_root/b* 2", "cd_root/c.bin 1"})
            text.append(line).append(ending);
        const disc::iso::SortWeights weights(text, "weights");
        // int(ending[0]) prints 10 or 13, which shows the failing ending. rules() must not count
        // the empty line.
        EXPECT_EQ(weights.rules().size(), 3u) << int(ending[0]) << (*start ? " after a mark" : "");
        EXPECT_EQ(weights.weight_of("cd_root/a.bin"), 3) << int(ending[0]) << (*start ? " after a mark" : "");
        EXPECT_EQ(weights.weight_of("cd_root/b.bin"), 2) << int(ending[0]) << (*start ? " after a mark" : "");
        EXPECT_EQ(weights.weight_of("cd_root/c.bin"), 1) << int(ending[0]) << (*start ? " after a mark" : "");
        // Line numbers in messages count every kind of ending once.
        try {
            (void)disc::iso::SortWeights(text + "cd_root/d.bin heavy" + ending, "weights");
            ADD_FAILURE() << "accepted a line without a weight";
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find("weights:5:"), std::string::npos) << error.what();
        }
    }
}

// Weights come from an index of the rules by the literal text they start with: they must be
// those of the first matching line, found by trying every line in turn.
TEST(SortWeights, IndexGivesTheFirstMatchingLine) {
    // `here` is the current folder as bytes, passed through glob_path. It lets absolute patterns
    // be built that can match paths given relative to it.
    const std::string here = disc::iso::glob_path([] {
        const auto text = std::filesystem::current_path().u8string();
        return std::string(text.begin(), text.end());
    }());
    // The paths mix relative, absolute-under-here and foreign absolute names, plus the empty path
    // and names holding glob characters.
    const std::vector<std::string> paths = {
        "cd_root/1ST_READ.BIN", "cd_root/data/title.pvr", "cd_root/data/title.adx", "cd_root/data",
        "cd_root/data/sub/deep.bin", "cd_root/[x].bin", "cd_root/x.bin", "cd_root/*.bin", "other/data/a.pvr",
        "cd_root", "", here + "/cd_root/data/abs.bin", "/elsewhere/cd_root/data/title.pvr"};
    // Some patterns start with literal text, others with a wildcard. There are absolute patterns,
    // escapes and unclosed sets, so any index built on leading literal text meets each awkward
    // case.
    const std::vector<std::string> patterns = {
        "cd_root/1ST_READ.BIN", "cd_root/data/title.pvr", "cd_root/data/*", "cd_root/data", "*.pvr", "*",
        "cd_root/[x].bin", "cd_root/[!x].bin", "cd_root/\\*.bin", "cd_root/?.bin", "cd_root/data/*/deep.bin",
        "cd_root/data/title.adx", "cd_root/dat", "cd_root/data/title.pv?", "/*/cd_root/data/*",
        here + "/cd_root/*", here + "/cd_root/data/abs.bin", "/elsewhere/cd_root/data/title.pvr", "cd_root/[",
        "cd_root/[x"};
    // The fixed seed makes every run draw the same 300 rule sets.
    std::mt19937 random(8);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Line i gets weight i+1, so the weight read back tells which line matched.
        const int lines = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < lines; ++i)
            text += patterns[std::uniform_int_distribution<std::size_t>(0, patterns.size() - 1)(random)] +
                    " " + std::to_string(i + 1) + "\n";
        const disc::iso::SortWeights weights(text, "weights");
        for (const std::string& path : paths) {
            // This is the reference. It walks the rules in order and stops at the first one that
            // matches.
            std::int32_t expected = 0;
            const auto is_absolute = [](const std::string& name) {
                // A name is absolute if it starts with '/', or with a drive letter followed by
                // ":/".
                return name.starts_with('/') || (name.size() > 2 && name[1] == ':' && name[2] == '/');
            };
            // A relative path is made absolute under `here`, but only for comparison with absolute
            // patterns.
            const std::string absolute_path = is_absolute(path) ? path : here + "/" + path;
            for (const disc::iso::SortRule& rule : weights.rules()) {
                const bool absolute = is_absolute(rule.pattern);
                if (glob_match(rule.pattern, path) || (absolute && glob_match(rule.pattern, absolute_path))) {
                    expected = rule.weight;
                    break;
                }
            }
            // The printed text and path let a failing random case be rebuilt by hand.
            EXPECT_EQ(weights.weight_of(path), expected) << text << "path " << path;
        }
    }
}

TEST(SortWeights, RefusesLinesWithoutAWeight) {
    // The texts are: no weight, a word instead of a number, an empty pattern, a number too large
    // for a 32-bit weight, and a fraction on the second line after a good first line.
    for (const char* text : {"cd_root/x\n", "cd_root/x heavy\n", " 5\n", "x 99999999999\n", "ok 1\nx 1.5\n"}) {
        try {
            (void)disc::iso::SortWeights(text, "weights");
            ADD_FAILURE() << "accepted " << text;
        } catch (const disc::Error& error) {
            // Every refusal must name the text as "weights:", so the user can find the line.
            EXPECT_NE(std::string(error.what()).find("weights:"), std::string::npos) << error.what();
        }
    }
}

TEST(NameCharset, SingleByteSetsBecomeUtf8) {
    using disc::iso::NameCharset;
    // Names are accepted in either letter case, with or without the hyphen after "iso". Names not
    // in the list, "help" included, throw.
    EXPECT_EQ(disc::iso::parse_name_charset("UTF-8"), NameCharset::utf8);
    EXPECT_EQ(disc::iso::parse_name_charset("iso8859-1"), NameCharset::iso8859_1);
    EXPECT_EQ(disc::iso::parse_name_charset("ISO-8859-15"), NameCharset::iso8859_15);
    EXPECT_EQ(disc::iso::parse_name_charset("cp1252"), NameCharset::cp1252);
    EXPECT_EQ(disc::iso::parse_name_charset("CP437"), NameCharset::cp437);
    EXPECT_THROW((void)disc::iso::parse_name_charset("koi8-r"), disc::Error);
    EXPECT_THROW((void)disc::iso::parse_name_charset("help"), disc::Error);
    // The same bytes give different characters per charset. In the expected results, 0xA4 turns
    // into the euro sign only under 8859-15, and 0x80 only under cp1252.
    const std::string name = "caf\xE9 \xA4\x80";
    EXPECT_EQ(disc::iso::name_to_utf8(name, NameCharset::iso8859_1), "caf\u00e9 \u00a4\u0080");
    EXPECT_EQ(disc::iso::name_to_utf8(name, NameCharset::iso8859_15), "caf\u00e9 \u20ac\u0080");
    EXPECT_EQ(disc::iso::name_to_utf8(name, NameCharset::cp1252), "caf\u00e9 \u00a4\u20ac");
    // Under cp437, 0x82 and 0xE1 become e-acute and sharp s, and ASCII passes through unchanged.
    EXPECT_EQ(disc::iso::name_to_utf8("\x82\xE1", NameCharset::cp437), "\u00e9\u00df");
    EXPECT_EQ(disc::iso::name_to_utf8("plain", NameCharset::cp437), "plain");
}

TEST(RationalizedMode, ReadableReadOnlyNoSpecialBits) {
    struct Case {
        std::uint32_t mode;
        std::uint32_t expected;
    };
    // The file-type bits are kept, and every read bit is set. All three execute bits are set if
    // any one was set. Write, set-uid, set-gid and sticky bits are cleared. A folder with no
    // execute bit, 0040000, stays unsearchable at 0040444.
    const Case cases[] = {
        {0100600, 0100444}, // private file: readable by all, not writable
        {0100700, 0100555}, // an executable bit anywhere: executable by all
        {0104755, 0100555}, // set-uid cleared
        {0040700, 0040555}, // a searchable folder
        {0041777, 0040555}, // sticky bit cleared
        {0040000, 0040444},
        {0120777, 0120555},
    };
    // std::oct prints the failing mode in octal, as the table writes it.
    for (const Case& c : cases)
        EXPECT_EQ(disc::iso::rationalized_mode(c.mode), c.expected) << std::oct << c.mode;
}

} // namespace
