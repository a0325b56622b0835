/*
 * Checks disc::iso::parse_command_line, which turns an argument vector into one structure of
 * flags, session sectors, volume texts, attribute overrides, exclude patterns and path specs, and
 * throws disc::Error on any line it refuses. Each test passes a literal vector and reads fields
 * back. The refusal test only checks that its fragment occurs somewhere in the message, so
 * messages may carry more context around it. parse_session and parse_source_date_epoch are also
 * called directly at the end.
 */
#include "command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/error.h"

namespace {

using Arguments = std::vector<std::string>;

// A full line as a build script passes it. -C takes "previous,start" as two sector numbers, an
// empty -V value is accepted and kept empty, and the folder with a space stays one path spec.
TEST(CommandLine, TheBuildScriptLineParses) {
    const auto line = disc::iso::parse_command_line(
        {"-C", "0,11702", "-V", "", "-joliet", "-rock", "-l", "-o", "C:\\Temp\\data.iso", "C:\\My Game"});
    EXPECT_EQ(line.session.previous_start, 0u);
    EXPECT_EQ(line.session.start, 11702u);
    EXPECT_EQ(line.volume_name, "");
    EXPECT_TRUE(line.joliet);
    EXPECT_TRUE(line.rock_ridge);
    EXPECT_TRUE(line.long_names);
    EXPECT_EQ(line.output, "C:\\Temp\\data.iso");
    EXPECT_EQ(line.pathspecs, Arguments{"C:\\My Game"});
    // -rock alone sets rock_ridge but not rationalize; only -r sets both (see the homebrew line
    // below).
    EXPECT_FALSE(line.rationalize);
    // No -G was given, so no system area file is recorded.
    EXPECT_TRUE(line.system_area.empty());
}

// Options and the source folder may come in any order. Without -l long_names stays off, and
// without -C the session start is 0.
TEST(CommandLine, ShortFormsAndAnyOrder) {
    const auto line = disc::iso::parse_command_line({"src", "-o", "out.iso", "-R", "-J", "-V", "name"});
    EXPECT_TRUE(line.joliet);
    EXPECT_TRUE(line.rock_ridge);
    EXPECT_FALSE(line.long_names);
    EXPECT_EQ(line.session.start, 0u);
    EXPECT_EQ(line.pathspecs, Arguments{"src"});
    // --help and --version are accepted on their own, with neither -o nor a source folder.
    EXPECT_TRUE(disc::iso::parse_command_line({"--help"}).help);
    EXPECT_TRUE(disc::iso::parse_command_line({"--version"}).version);
}

// Each case must throw a disc::Error whose message contains the fragment. For example, "-C 0,-5:
// expected" matches however the sentence goes on.
TEST(CommandLine, RefusesWhatItDoesNotKnow) {
    struct Case {
        Arguments arguments;
        const char* message;
    };
    // Length limits count characters: 33 is one past the volume and system name limit of 32, and
    // 129 is one past the 128 of the other texts. 4294967296 is one past the largest 32-bit
    // number. "0798" has digits that are not octal. When both -o and the folder are empty, the
    // folder is reported first. -M, -dev and the boot options are known options that are refused
    // by name rather than as unknown.
    const Case cases[] = {
        {{"-o", "out.iso", "-hfs", "src"}, "unknown option -hfs"},
        {{"-o", "out.iso", "-hide", "x", "src"}, "unknown option -hide"},
        {{"-o", "out.iso", "-T", "src"}, "unknown option -T"},
        {{"-o", "out.iso", "src", "-G"}, "option -G needs a value"},
        {{"-o", "out.iso", "src", "-G", ""}, "option -G needs a file name"},
        {{"-o", "out.iso", "src", "-m", ""}, "option -m needs a pattern"},
        {{"-o", "out.iso", "src", "-sort"}, "option -sort needs a value"},
        {{"-print-size"}, "no source folder"},
        {{"-o", "out.iso"}, "no source folder"},
        {{"src"}, "no output file"},
        {{"src", "-o"}, "option -o needs a value"},
        {{"-C", "0,11702", "-V", "X", "-joliet", "-rock", "-l", "-o", "out.iso", ""},
         "no source folder given (the folder argument is empty)"},
        {{"-o", "out.iso", "", "src"}, "no source folder given (the folder argument is empty)"},
        {{"-o", "", "src"}, "no output file given (the -o value is empty)"},
        {{"-o", "", ""}, "no source folder given (the folder argument is empty)"},
        {{"src", "-o", "x", "-C", "11702"}, "-C 11702: expected two sector numbers"},
        {{"src", "-o", "x", "-C", "0,abc"}, "-C 0,abc: expected two sector numbers"},
        {{"src", "-o", "x", "-C", "0,-5"}, "-C 0,-5: expected"},
        {{"src", "-o", "x", "-C", "0,4294967296"}, "-C 0,4294967296: expected"},
        {{"src", "-o", "x", "-C", "20,10"}, "cannot start after the new one"},
        {{"src", "-o", "x", "-V", std::string(33, 'V')}, "volume name \"VVV"},
        {{"src", "-o", "x", "-A", std::string(129, 'A')}, "-A \"AAA"},
        {{"src", "-o", "x", "-appid", std::string(129, 'A')}, "-appid \"AAA"},
        {{"src", "-o", "x", "-P", std::string(129, 'P')}, "longer than 128 characters"},
        {{"src", "-o", "x", "-p", std::string(129, 'p')}, "longer than 128 characters"},
        {{"src", "-o", "x", "-volset", std::string(129, 'v')}, "longer than 128 characters"},
        {{"src", "-o", "x", "-sysid", std::string(33, 'S')}, "longer than 32 characters"},
        {{"src", "-o", "x", "-input-charset", ""}, "-input-charset needs a character set name"},
        {{"src", "-o", "x", "-input-charset", "koi8-r"}, "koi8-r"},
        {{"src", "-o", "x", "-iso-level", "0"}, "-iso-level 0: expected a level from 1 to 4"},
        {{"src", "-o", "x", "-iso-level", "5"}, "-iso-level 5: expected a level from 1 to 4"},
        {{"src", "-o", "x", "-dir-mode", "0798"}, "-dir-mode 0798: expected permission bits in octal"},
        {{"src", "-o", "x", "-file-mode", "17777"}, "-file-mode 17777: expected"},
        {{"src", "-o", "x", "-new-dir-mode", ""}, "-new-dir-mode : expected"},
        {{"src", "-o", "x", "-uid", "-1"}, "-uid -1: expected a number"},
        {{"src", "-o", "x", "-gid", "4294967296"}, "-gid 4294967296: expected a number"},
        {{"src", "-o", "x", "-exclude-list", ""}, "option -exclude-list needs a file name"},
        {{"src", "-o", "x", "-M", "old.iso"}, "option -M: merging an earlier session is not supported"},
        {{"src", "-o", "x", "-dev", "/dev/sr0"}, "option -dev: merging an earlier session is not supported"},
        {{"src", "-o", "x", "-b", "boot.img"}, "option -b: El Torito boot records are not supported"},
        {{"src", "-o", "x", "-no-emul-boot"}, "option -no-emul-boot: El Torito"},
    };
    // A parse that returns means the case was accepted, and that is recorded as a failure under
    // its fragment. A thrown error passes only if the fragment is found in it.
    for (const Case& c : cases) {
        try {
            (void)disc::iso::parse_command_line(c.arguments);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// -r sets both rock_ridge and rationalize, and -G stores the system area file name exactly as
// given.
TEST(CommandLine, TheHomebrewLineParses) {
    const auto line = disc::iso::parse_command_line(
        {"-C", "0,11702", "-V", "GAME", "-G", "IP.BIN", "-r", "-J", "-l", "-o", "game.iso", "cd_root"});
    EXPECT_EQ(line.session.start, 11702u);
    EXPECT_EQ(line.volume_name, "GAME");
    EXPECT_EQ(line.system_area, "IP.BIN");
    EXPECT_TRUE(line.rock_ridge);
    EXPECT_TRUE(line.rationalize);
    EXPECT_TRUE(line.joliet);
    EXPECT_TRUE(line.long_names);
    EXPECT_EQ(line.output, "game.iso");
    EXPECT_EQ(line.pathspecs, Arguments{"cd_root"});
}

// The long names must yield the same structure as the short ones, so both lines go through one set
// of expectations. -exclude and -old-exclude (-m and -x) append to one list in line order. One
// -verbose counts as 1, and -appid marks application_given.
TEST(CommandLine, LongFormsMeanTheSameAsShortOnes) {
    const auto a = disc::iso::parse_command_line({"-cdrecord-params", "0,11702", "-volid", "V", "-generic-boot", "ip",
                                                  "-rational-rock", "-joliet", "-full-iso9660-filenames", "-output",
                                                  "o.iso", "-appid", "app", "-publisher", "pub", "-preparer", "prep",
                                                  "-exclude", "*.o", "-old-exclude", "core", "-verbose", "a", "b"});
    const auto b = disc::iso::parse_command_line({"-C", "0,11702", "-V", "V", "-G", "ip", "-r", "-J", "-l", "-o",
                                                  "o.iso", "-A", "app", "-P", "pub", "-p", "prep", "-m", "*.o", "-x",
                                                  "core", "-v", "a", "b"});
    for (const auto* line : {&a, &b}) {
        EXPECT_EQ(line->session.start, 11702u);
        EXPECT_EQ(line->volume_name, "V");
        EXPECT_EQ(line->system_area, "ip");
        EXPECT_TRUE(line->rock_ridge && line->rationalize && line->joliet && line->long_names);
        EXPECT_EQ(line->output, "o.iso");
        EXPECT_TRUE(line->texts.application_given);
        EXPECT_EQ(line->texts.application_id, "app");
        EXPECT_EQ(line->texts.publisher_id, "pub");
        EXPECT_EQ(line->texts.preparer_id, "prep");
        EXPECT_EQ(line->excludes, (Arguments{"*.o", "core"}));
        EXPECT_EQ(line->verbose, 1);
        EXPECT_EQ(line->pathspecs, (Arguments{"a", "b"}));
    }
    // -rock is the long form of -R, not of -r, so rationalize stays false.
    const auto rock = disc::iso::parse_command_line({"-rock", "-o", "x", "s"});
    EXPECT_TRUE(rock.rock_ridge);
    EXPECT_FALSE(rock.rationalize);
}

// With -print-size no -o is needed, and output stays empty. Path specs such as "a=b" are kept
// whole; -graft-points only sets a flag here. Without -A, application_given stays false.
TEST(CommandLine, PrintSizeNeedsNoOutputAndQuietIsKept) {
    const auto line = disc::iso::parse_command_line(
        {"-print-size", "-quiet", "-graft-points", "-sort", "weights", "-sysid", "S", "-volset", "VS",
         "-input-charset", "iso8859-1", "a=b", "c"});
    EXPECT_TRUE(line.print_size);
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.graft_points);
    EXPECT_EQ(line.sort_file, "weights");
    EXPECT_EQ(line.texts.system_id, "S");
    EXPECT_EQ(line.texts.volume_set_id, "VS");
    EXPECT_EQ(line.input_charset, "iso8859-1");
    EXPECT_TRUE(line.output.empty());
    EXPECT_EQ(line.pathspecs, (Arguments{"a=b", "c"}));
    EXPECT_FALSE(line.texts.application_given);
}

// The refusals caught as disc::Error above are, for unknown options, bad -C, overlong names,
// unknown charsets and boot options, of the narrower kind disc::UsageError.
TEST(CommandLine, UsageErrorsAreTheirOwnKind) {
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-nope", "s"}), disc::UsageError);
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-C", "5,1", "s"}), disc::UsageError);
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-V", std::string(33, 'V'), "s"}), disc::UsageError);
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-input-charset", "koi8-r", "s"}), disc::UsageError);
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-b", "boot", "s"}), disc::UsageError);
    // The longest values still fit: 32 characters, not bytes.
    EXPECT_NO_THROW((void)disc::iso::parse_command_line(
        {"-o", "x", "-V", std::string(32, 'V'), "-sysid", "\xC3\xA9" + std::string(31, 'S'), "s"}));
}

// Modes are read as octal with or without a leading zero: "711" gives 0711 and "4755" gives 04755.
// -exclude-list may repeat and accumulates in order, and "-" is accepted as the output name.
TEST(CommandLine, OptionsOfLayoutLinksAndAttributes) {
    const auto line = disc::iso::parse_command_line(
        {"-f", "-D", "-iso-level", "4", "-joliet-long", "-hide-rr-moved", "-exclude-list", "a.lst", "-exclude-list",
         "b.lst", "-dir-mode", "0700", "-file-mode", "4755", "-new-dir-mode", "711", "-uid", "42", "-gid", "0",
         "-input-charset", "cp437", "-o", "-", "src"});
    EXPECT_TRUE(line.follow_links);
    EXPECT_TRUE(line.no_relocation);
    EXPECT_EQ(line.iso_level, 4);
    EXPECT_TRUE(line.joliet_long);
    EXPECT_TRUE(line.joliet); // -joliet-long implies -J
    EXPECT_TRUE(line.hide_rr_moved);
    EXPECT_EQ(line.exclude_lists, (Arguments{"a.lst", "b.lst"}));
    EXPECT_EQ(line.overrides.directory_mode, 0700u);
    EXPECT_EQ(line.overrides.file_mode, 04755u);
    EXPECT_EQ(line.overrides.made_directory_mode, 0711u);
    EXPECT_EQ(line.overrides.uid, 42u);
    EXPECT_EQ(line.overrides.gid, 0u);
    EXPECT_TRUE(line.rock_ridge); // modes and owners live in Rock Ridge entries
    EXPECT_EQ(line.charset, disc::iso::NameCharset::cp437);
    EXPECT_EQ(line.output, "-");
    // With the long forms and no mode or owner option, Rock Ridge stays off and uid stays an empty
    // optional.
    const auto plain = disc::iso::parse_command_line({"-follow-links", "-disable-deep-relocation", "-o", "x", "s"});
    EXPECT_TRUE(plain.follow_links && plain.no_relocation);
    EXPECT_FALSE(plain.rock_ridge);
    EXPECT_FALSE(plain.overrides.uid.has_value());
    // -new-dir-mode alone does not turn on Rock Ridge, unlike -dir-mode, -file-mode, -uid and
    // -gid.
    EXPECT_FALSE(disc::iso::parse_command_line({"-new-dir-mode", "0555", "-o", "x", "s"}).rock_ridge);
}

// parse_session accepts equal previous and new starts and the full 32-bit range up to 4294967295.
// parse_source_date_epoch throws on text that is not a number and on an empty value.
TEST(CommandLine, SessionAndEpochNumbers) {
    const auto session = disc::iso::parse_session("11702,11702");
    EXPECT_EQ(session.previous_start, 11702u);
    EXPECT_EQ(disc::iso::parse_session("0,4294967295").start, 4294967295u);
    EXPECT_EQ(disc::iso::parse_source_date_epoch("1700000000"), 1700000000);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch("yesterday"), disc::Error);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch(""), disc::Error);
}

} // namespace
