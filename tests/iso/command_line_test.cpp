#include "command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "common/error.h"

namespace {

using Arguments = std::vector<std::string>;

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
    EXPECT_FALSE(line.rationalize);
    EXPECT_TRUE(line.system_area.empty());
}

TEST(CommandLine, ShortFormsAndAnyOrder) {
    const auto line = disc::iso::parse_command_line({"src", "-o", "out.iso", "-R", "-J", "-V", "name"});
    EXPECT_TRUE(line.joliet);
    EXPECT_TRUE(line.rock_ridge);
    EXPECT_FALSE(line.long_names);
    EXPECT_EQ(line.session.start, 0u);
    EXPECT_EQ(line.pathspecs, Arguments{"src"});
    EXPECT_TRUE(disc::iso::parse_command_line({"--help"}).help);
    EXPECT_TRUE(disc::iso::parse_command_line({"--version"}).version);
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
    struct Case {
        Arguments arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"-o", "out.iso", "-f", "src"}, "unknown option -f"},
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
    };
    for (const Case& c : cases) {
        try {
            (void)disc::iso::parse_command_line(c.arguments);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const disc::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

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
    const auto rock = disc::iso::parse_command_line({"-rock", "-o", "x", "s"});
    EXPECT_TRUE(rock.rock_ridge);
    EXPECT_FALSE(rock.rationalize);
}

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

TEST(CommandLine, UsageErrorsAreTheirOwnKind) {
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-nope", "s"}), disc::UsageError);
    EXPECT_THROW((void)disc::iso::parse_command_line({"-o", "x", "-C", "5,1", "s"}), disc::UsageError);
}

TEST(CommandLine, SessionAndEpochNumbers) {
    const auto session = disc::iso::parse_session("11702,11702");
    EXPECT_EQ(session.previous_start, 11702u);
    EXPECT_EQ(disc::iso::parse_session("0,4294967295").start, 4294967295u);
    EXPECT_EQ(disc::iso::parse_source_date_epoch("1700000000"), 1700000000);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch("yesterday"), disc::Error);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch(""), disc::Error);
}

} // namespace
