#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dset_fixture.hpp"
#include "pn/display_sets/lines.hpp"

namespace {

std::string round_trip(const std::string& text, bool& good) {
    dset_lines lines;
    int depth = 1; // inside a block, so that END lines read
    good = dset_read_line(text, lines, depth, false, "t");
    if (!good) return {};
    std::string out = dset_lines_to_text(lines).front();
    return out.substr(0, out.size() - 1);
}

TEST(DsetLines, TextFormRoundTrips) {
    struct row {
        const char* in;
        const char* out; ///< null: the line is bad
    };
    const std::vector<row> rows{
        {"find all but level 3", " FIND ALL BUT Level 3"},
        {"THROW away all but Color 0", " THROW AWAY Color 0"},
        {"keep only level 64, 3,5", " KEEP ONLY Level 64,3,5"},
        {"add color 255", " ADD Color 255"},
        {"find level 0", nullptr},
        {"find level 65", nullptr},
        {"find level", nullptr},
        {"find level 3 x", nullptr},
        {"find colour 3", nullptr},
        {"find", " FIND "},
        {"end find", " END FIND"},
        {"find data ANY_NAME = a:b", " FIND Data ANY_NAME = a:b"},
        {"find data Line Number: = 12*", " FIND Data Line Number: = 12*"},
        {"find data SIZE >= 10", " FIND Data SIZE >= 10"},
        {"find data SIZE < -2.5", " FIND Data SIZE < -2.5"},
        {"find data SIZE > ten", nullptr},
        {"find data SIZE >= 10 20", nullptr},
        {"find data SIZE =", nullptr},
        {"find data SIZE ~ 3", nullptr},
        {"find picked Object(s)", " FIND Picked Object(s)"},
        {"find display set Pipes, Valves", " FIND Display Set Pipes, Valves"},
        {"find display set", nullptr},
        {"find file", nullptr},
        {"find file plant.dgn", " FIND File plant.dgn"},
        {"find volume inside 1 N 2 E 3 El to 4 N 5 E 6 El",
         " FIND Volume Inside 1 N, 2 E, 3 El to 4 N, 5 E, 6 El"},
        {"find volume overlap 4, 5, 6, 1, 2, 3", " FIND Volume Overlap 1 N, 2 E, 3 El to 4 N, 5 E, 6 El"},
        {"find volume inside 1 2 3 4 5", nullptr},
        {"find volume near 1 2 3 4 5 6", nullptr},
        {"look level 3", nullptr},
    };
    for (const row& r : rows) {
        bool good = false;
        const std::string out = round_trip(r.in, good);
        if (!r.out) {
            EXPECT_FALSE(good) << r.in;
            continue;
        }
        ASSERT_TRUE(good) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
        // The written text reads back to the same text.
        bool again = false;
        EXPECT_EQ(round_trip(out, again), out) << r.in;
    }
}

TEST(DsetLines, BlocksIndentAndEndAtDepthZeroIsBad) {
    dset_lines lines;
    int depth = 0;
    EXPECT_FALSE(dset_read_line("end find", lines, depth, false, "t"));
    for (const char* t : {"find", "find level 1", "add", "add color 2", "end", "end", "throw away level 9"})
        EXPECT_TRUE(dset_read_line(t, lines, depth, false, "t")) << t;
    EXPECT_EQ(depth, 0);
    const std::vector<std::string> expected{
        " FIND \n",          "    FIND Level 1\n", "    ADD \n",           "       ADD Color 2\n",
        "       END FIND\n", "    END FIND\n",     " THROW AWAY Level 9\n"};
    EXPECT_EQ(dset_lines_to_text(lines), expected);
}

TEST(DsetLines, BadLineIsReportedWithTheNameAsAnArgument) {
    std::vector<std::string> said;
    auto previous = base::set_status_sink([&](std::string_view t) { said.emplace_back(t); });
    dset_lines lines;
    int depth = 0;
    EXPECT_FALSE(dset_read_line("find level 99", lines, depth, true, "100%s %d"));
    base::set_status_sink(previous);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "Error, bad line in definition of display set '100%s %d'\n");
    EXPECT_EQ(said[1], "-->  'find level 99'\n");
}

TEST(DsetLines, WildcardsAndValueNumbers) {
    double x = 0;
    EXPECT_TRUE(dset_value_number("a-10.5", x));
    EXPECT_DOUBLE_EQ(x, -10.5);
    EXPECT_TRUE(dset_value_number("size -.5in", x));
    EXPECT_DOUBLE_EQ(x, -0.5);
    EXPECT_TRUE(dset_value_number("DN.25", x));
    EXPECT_DOUBLE_EQ(x, 0.25);
    EXPECT_FALSE(dset_value_number("none - . here", x));
}

class DsetEval : public DsetTest {
  protected:
    bool eval(const std::string& text, const display_object& o) {
        dset_lines lines;
        dset_parse_lines(dset_text_lines(text), lines);
        return dset_eval_definition(o, lines);
    }
};

TEST_F(DsetEval, OperatorsBlocksAndSkips) {
    display_object* o = square(3, 7);
    struct row {
        const char* text;
        bool expect;
    };
    const std::vector<row> rows{
        {"find level 3", true},
        {"find all but level 3", false},
        {"find level 4\nadd color 7", true},
        {"find level 3\nkeep only color 8", false},
        {"find level 3\nthrow away color 7", false},
        {"find level 3\nthrow away color 8", true},
        {"find\nend", false},
        {"find all but\nend", true},
        // An add after a true result is not tested, nor its block entered.
        {"find level 3\nadd\nfind color 1\nend", true},
        // A keep after a false result is skipped with its block.
        {"find level 9\nkeep only\nfind all but level 9\nend", false},
        // Open blocks end with the list.
        {"find\nfind color 7\nkeep only level 3", true},
        {"find level 9\nadd\nfind color 7\nkeep only level 3\nend\nthrow away level 3", false},
        {"find volume inside 0 0 0 to 10 10 10", false},
        {"find volume overlap -1 -1 0 to 0 0 0", true},
        {"find volume inside -1 -1 0 to 1 1 0", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(eval(r.text, *o), r.expect) << r.text;
}

} // namespace
