/*
 * Follows a file filter from its label to the names it keeps. The label yields a list of
 * wildcards, each wildcard becomes an anchored expression, the expression is compiled into a code
 * area of fixed size, and names are matched against the result. filter_names goes through the list
 * and edits the vector it is given, while the matches helper goes straight to compiling and
 * matching. A compile error is thrown as a pattern_error from pattern_compile, but reaches
 * filter_names' caller as -1 plus a call to the reporter.
 */
#include <gtest/gtest.h>

#include "base/temp_dir.hpp"
#include "pn/ui/name_patterns.hpp"

using namespace pn;

namespace {

class NamePatterns : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reporter holds this fixture's address, so TearDown has to remove it before the
        // errors vector goes away.
        set_pattern_error_reporter([this](int code) { errors.push_back(code); });
    }
    void TearDown() override { set_pattern_error_reporter({}); }
    std::vector<int> errors;

    // Takes the names by value because filter_names removes the failing ones from the vector in
    // place.
    std::vector<std::string> kept(std::string_view list, std::vector<std::string> names) {
        filter_names(list, names);
        return names;
    }
};

bool matches(std::string_view expression, std::string_view name) {
    // Starting at 0 gives each expression the whole code area; patterns of one list would share
    // it.
    std::size_t area = 0;
    return pattern_match(name, pattern_compile(expression, area));
}

TEST_F(NamePatterns, LabelsGiveTheirListsAndWildcardsTheirExpressions) {
    EXPECT_EQ(filter_patterns("All (*.rgb,*.tif)"), "*.rgb,*.tif");
    EXPECT_EQ(filter_patterns("No parentheses"), "");
    // An overlong list is refused as a whole, not cut.
    EXPECT_EQ(filter_patterns("(" + std::string(128, 'x') + ")"), "");
    // The star becomes ".*", the dot is escaped, and the anchors make the wildcard cover the whole
    // name; this is why "a.dgn.bak" fails "*.dgn" below.
    EXPECT_EQ(wildcard_to_pattern("*.dgn"), "^.*\\.dgn$");
    // Conversion stops at the comma, so one call handles one wildcard of the list.
    EXPECT_EQ(wildcard_to_pattern("x?.dat,*.c"), "^x.\\.dat$");
}

TEST_F(NamePatterns, WildcardListsKeepMatchingNamesWithoutRegardToCase) {
    EXPECT_EQ(kept("*.dgn,*.dxf", {"a.dgn", "b.dxf", "c.txt", "a.dgn.bak"}),
              (std::vector<std::string>{"a.dgn", "b.dxf"}));
    EXPECT_EQ(kept("*.DGN", {"Plant.dgn", "PLANT.DGN", "x.dg"}),
              (std::vector<std::string>{"Plant.dgn", "PLANT.DGN"}));
    EXPECT_EQ(kept("*.dst,*.*D", {"a.dst", "b.pnd", "c.PND", "d.txt"}),
              (std::vector<std::string>{"a.dst", "b.pnd", "c.PND"}));
    EXPECT_EQ(kept("x?.dat", {"x1.dat", "x12.dat", "x.dat"}), std::vector<std::string>{"x1.dat"});
    EXPECT_EQ(kept("*.[ch]", {"a.c", "b.h", "c.o", "D.C"}), (std::vector<std::string>{"a.c", "b.h", "D.C"}));
    // An empty list does not mean "everything": it matches the empty name alone.
    EXPECT_EQ(kept("", {"a", ""}), std::vector<std::string>{""});
    EXPECT_TRUE(errors.empty());
}

TEST_F(NamePatterns, AnErrorIsReportedAndKeepsEveryName) {
    std::vector<std::string> names = {"a.c", "b"};
    EXPECT_EQ(filter_names("*.[", names), -1);
    EXPECT_EQ(errors, std::vector<int>{pattern_open_bracket});
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(NamePatterns, OnlyThirtyTwoExpressionsAreRead) {
    std::string list;
    // n0 to n31 use up the 32 places, so "last" is the 33rd entry and is not read.
    for (int i = 0; i < 32; ++i)
        list += "n" + std::to_string(i) + ",";
    list += "last";
    EXPECT_EQ(kept(list, {"n31", "last"}), std::vector<std::string>{"n31"});
}

TEST_F(NamePatterns, ExpressionSyntax) {
    struct Case {
        const char* expression;
        const char* name;
        bool match;
    };
    // Expressions search anywhere in the name unless anchored, and "^", "$" and "*" are ordinary
    // characters where they cannot act as operators. A back reference needs the exact text its
    // group took: in "aabaa" the group takes "aa" and "aa" follows the b, but in "aaba" just one
    // "a" is left.
    const Case cases[] = {
        {"abc", "xxabcxx", true},
        {"^abc", "xabc", false},
        {"abc$", "abcx", false},
        {"a$b", "a$b", true},
        {"x^y", "x^y", true},
        {"*a", "*a", true},
        {"\\(*a\\)", "*a", true},
        {"a.c", "abc", true},
        {"a\\.c", "abc", false},
        {"[]a]", "]", true},
        {"[a-]x", "-x", true},
        {"[^a-c]", "b", false},
        {"[^a-c]", "\xe9", true},
        {"^[a-c]$", "\xe9", false},
        {"^a\\{2\\}$", "aa", true},
        {"^a\\{2\\}$", "aaa", false},
        {"^a\\{2,\\}$", "aaaa", true},
        {"^a\\{1,2\\}b$", "aaab", false},
        {"^\\(ab\\)\\1$", "abab", true},
        {"^\\(a*\\)b\\1$", "aabaa", true},
        {"^\\(a*\\)b\\1$", "aaba", false},
        {"^\\(ab\\)\\1*$", "ababab", true},
        {"a\\nb", "a\nb", true},
        {"^A\\{2\\}$", "aA", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.expression, c.name), c.match) << c.expression << " on " << c.name;
}

TEST_F(NamePatterns, CompileErrorsCarryTheirNumbers) {
    // An empty expression is an error here, although an empty wildcard list is not. "\1" inside
    // the first group fails because that group is still open when it is referred to.
    const std::pair<const char*, int> cases[] = {
        {"a\\{256\\}", pattern_bound_too_large},
        {"a\\{x\\}", pattern_bad_interval_char},
        {"\\(a\\1\\)", pattern_group_not_closed},
        {"a\\", pattern_bad_newline},
        {"", pattern_no_previous},
        {"\\(a", pattern_unbalanced_groups},
        {"a\\)", pattern_unbalanced_groups},
        {"\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", pattern_too_many_groups},
        {"a\\{1,2,3\\}", pattern_too_many_numbers},
        {"a\\{1\\x", pattern_no_brace},
        {"a\\{3,2\\}", pattern_bounds_reversed},
        {"[abc", pattern_open_bracket},
    };
    for (const auto& [expression, code] : cases) {
        std::size_t area = 0;
        try {
            pattern_compile(expression, area);
            ADD_FAILURE() << expression << " compiled";
        } catch (const pattern_error& e) {
            EXPECT_EQ(e.code, code) << expression;
        }
    }
}

TEST_F(NamePatterns, TheSharedCodeAreaFillsUp) {
    // Each "[a]" costs 17 bytes: 121 of them and the end need 2058 > 2048.
    std::string expression;
    for (int i = 0; i < 121; ++i)
        expression += "[a]";
    std::size_t area = 0;
    EXPECT_THROW(pattern_compile(expression, area), pattern_error);
    // The failed compile may have moved the counter, so it is set back before the next attempt.
    area = 0;
    // Dropping the first "[a]" leaves 120 of them: 120 * 17 + 1 = 2041, which fits in 2048.
    EXPECT_NO_THROW(pattern_compile(expression.substr(3), area));
    EXPECT_EQ(area, 120u * 17 + 1);
}

TEST_F(NamePatterns, ManyStarsDoNotBacktrackWithoutEnd) {
    // Plain backtracking tries about length^stars ways before failing here.
    std::string wildcard;
    for (int i = 0; i < 30; ++i)
        wildcard += "*a";
    wildcard += "*b";
    // The name satisfies the thirty "*a" parts in a great many ways and fails just at the final
    // "b", the worst case for a matcher that retries them all.
    const std::string name(200, 'a');
    EXPECT_EQ(kept(wildcard, {name, name + "b"}), std::vector<std::string>{name + "b"});
}

TEST_F(NamePatterns, ADirectoryIsListedThroughTheFilter) {
    test_support::TempDir dir;
    dir.write("Plant.DGN", "");
    dir.write("b.dgn", "");
    dir.write("c.txt", "");
    // Sorting ignores case: by plain byte values "Plant.DGN" would come before "b.dgn".
    EXPECT_EQ(list_files_matching(dir.path(), "*.dgn"), (std::vector<std::string>{"b.dgn", "Plant.DGN"}));
    EXPECT_TRUE(list_files_matching(dir.path() + "/none", "*").empty());
}

} // namespace
