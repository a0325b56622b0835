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
    EXPECT_EQ(line.source, "C:\\My Game");
}

TEST(CommandLine, ShortFormsAndAnyOrder) {
    const auto line = disc::iso::parse_command_line({"src", "-o", "out.iso", "-R", "-J", "-V", "name"});
    EXPECT_TRUE(line.joliet);
    EXPECT_TRUE(line.rock_ridge);
    EXPECT_FALSE(line.long_names);
    EXPECT_EQ(line.session.start, 0u);
    EXPECT_EQ(line.source, "src");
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
        {{"-o", "out.iso", "-graft-points", "src"}, "unknown option -graft-points"},
        {{"-o", "out.iso", "src", "other"}, "more than one source folder"},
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

TEST(CommandLine, SessionAndEpochNumbers) {
    const auto session = disc::iso::parse_session("11702,11702");
    EXPECT_EQ(session.previous_start, 11702u);
    EXPECT_EQ(disc::iso::parse_session("0,4294967295").start, 4294967295u);
    EXPECT_EQ(disc::iso::parse_source_date_epoch("1700000000"), 1700000000);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch("yesterday"), disc::Error);
    EXPECT_THROW((void)disc::iso::parse_source_date_epoch(""), disc::Error);
}

} // namespace
