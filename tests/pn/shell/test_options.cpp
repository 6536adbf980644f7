/*
 * Feeds word lists to parse_command_line and compares the returned command_options with what is
 * expected. A table checks the outcome of good and mistaken command lines, then single calls check
 * the stored option values. A last test pins how the usage text begins.
 */
#include <gtest/gtest.h>

#include "pn/shell/options.hpp"

namespace {

struct options_case {
    std::vector<std::string> words;
    int errors; ///< 0 or "some"
    bool help;
    const char* file; ///< nullptr: none
};

TEST(CommandLine, OptionsFilesAndMistakes) {
    // A mistake does not stop the parse: after "-?" the file is still found, and of two files the
    // first is kept while the second counts as an error.
    const options_case cases[] = {
        {{"plant.dgn"}, 0, false, "plant.dgn"},
        {{"-s", "-i", "plant.dgn"}, 0, false, "plant.dgn"},
        {{"-si", "plant.dgn"}, 0, false, "plant.dgn"},
        {{"-sl", "start.log", "plant.dgn"}, 0, false, "plant.dgn"},
        {{"-?", "plant.dgn"}, 1, false, "plant.dgn"},
        {{"-", "plant.dgn"}, 1, false, "plant.dgn"},
        {{"-s", "-", "plant.dgn"}, 1, false, "plant.dgn"},
        {{"-mY", "plant.dgn"}, 0, false, "plant.dgn"},
        {{"-m", "n", "plant.dgn"}, 0, false, "plant.dgn"},
        {{"-m", "x", "plant.dgn"}, 1, false, "plant.dgn"},
        {{"-m"}, 1, false, nullptr},
        {{"-l"}, 1, false, nullptr},
        {{"-q", "plant.dgn"}, 1, false, "plant.dgn"},
        {{"a.dgn", "b.dgn"}, 1, false, "a.dgn"},
        {{"/?"}, 0, true, nullptr},
        {{}, 0, false, nullptr},
    };
    for (const auto& c : cases) {
        // An empty list has no words[0] to read, so that row needs a substitute label.
        SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words[0]);
        const command_options o = parse_command_line(c.words);
        EXPECT_EQ(o.errors > 0, c.errors > 0);
        EXPECT_EQ(o.help_asked, c.help);
        if (c.file) {
            // Must be an ASSERT, as the next line dereferences o.file.
            ASSERT_TRUE(o.file);
            EXPECT_EQ(*o.file, c.file);
        } else {
            EXPECT_FALSE(o.file);
        }
    }
}

TEST(CommandLine, OptionValues) {
    const command_options o =
        parse_command_line({"-a", "-d", "-g", "-t", "-w", "-my", "-l", "start.log", "x.pni"});
    EXPECT_EQ(o.errors, 0);
    EXPECT_EQ(o.area_clip, 6);
    EXPECT_EQ(o.use_file_as_is, 1);
    EXPECT_EQ(o.generic_pixel_format, 1);
    EXPECT_EQ(o.textures_off, 1);
    EXPECT_EQ(o.builtin_settings, 1);
    EXPECT_EQ(o.dset_manipulations, 1);
    EXPECT_EQ(o.startup_log, "start.log");
    // Yes is stored as 1 and no as 2, so a plain truth test cannot tell them apart.
    EXPECT_EQ(parse_command_line({"-mNo"}).dset_manipulations, 2);
    EXPECT_EQ(parse_command_line({"-il", "a.log", "-mn", "x.dgn"}).startup_log, "a.log");
    EXPECT_EQ(parse_command_line({"-lb.log"}).startup_log, "b.log");
}

TEST(CommandLine, UsageNamesVersionAndProgram) {
    const std::string u = usage_text("/opt/pn/panoscope");
    // rfind from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(u.rfind("Panoscope version 3.6.beta.2\n  usage: /opt/pn/panoscope [-s]", 0), 0u);
}

} // namespace
