/*
 * Runs text criteria over a few squares and checks the found list and the display set table. A
 * search goes from text lines through object_search to found_list, while a definition is parsed by
 * dset_read_line and then handed to dset_define, which answers below zero on refusal. The list and
 * the table outlive a call, so later checks build on earlier ones.
 */
#include <gtest/gtest.h>

#include "dset_fixture.hpp"
#include "pn/display_sets/search.hpp"
#include "pn/model/found_list.hpp"

namespace {

class DsetSearch : public DsetTest {};

TEST_F(DsetSearch, FindsFirstObjectsAndSkipsBadOnes) {
    display_object* a = square(3, 1);
    display_object* b = square(3, 2);
    display_object* c = square(4, 1);
    b->flags |= object_flag::bad;
    // Blank lines and outer spaces are ignored. Object a meets both criteria but is listed once; b
    // is on level 3 too, but its bad flag keeps it out.
    ASSERT_TRUE(object_search(false, dset_text_lines("  find level 3  \n\nadd color 1")));
    std::vector<void*> found = found_list().entries();
    EXPECT_EQ(found, (std::vector<void*>{a, c}));
    EXPECT_FALSE(object_search(false, dset_text_lines("find level 99")));
    EXPECT_EQ(found_count(), 2) << "a bad criterion leaves the list as it was";
    ASSERT_TRUE(object_search(true, dset_text_lines("find level 7")));
    EXPECT_EQ(found_count(), 0);
    found_list_clear();
}

TEST_F(DsetSearch, DefiningReplacesBySameNameAndKeepsFlags) {
    display_object* a = square(3, 1);
    display_object* b = square(4, 1);
    define(2, "threes", "find level 3");
    dset_get(2)->hide = true;
    dset_reapply_manipulations({2}, true);
    dset_definition d;
    d.id = 5;
    d.name = "threes";
    int depth = 0;
    dset_read_line("find level 4", d.lines, depth, false, d.name);
    dset_define(std::move(d));
    // The name decides: set 2 goes because set 5 now bears its name, and its hide flag moves
    // along.
    EXPECT_FALSE(dset_get(2));
    ASSERT_TRUE(dset_get(5));
    EXPECT_TRUE(dset_get(5)->hide);
    EXPECT_FALSE(in_set(a, 2) || in_set(a, 5));
    EXPECT_TRUE(in_set(b, 5));
    expect_use_counts();
    dset_definition bad;
    bad.id = 0;
    bad.name = "x";
    EXPECT_EQ(dset_define(std::move(bad)), -1);
}

TEST_F(DsetSearch, DescriptionsThatWouldEndInTheFileAreRefused) {
    struct row {
        const char* description;
        bool taken;
    };
    // Only a line that reads as a complete file header is refused, even when indented;
    // "[DEFINITION" lacks its bracket and passes.
    for (const row& r : {row{"pipes <over 2 in>\n[old] racks", true}, row{"a\n  <Definition>", false},
                         row{"<Display Set> 3", false}, row{"x\n[MANIPULATION SECTION]\ny", false},
                         row{"[DEFINITION", true}}) {
        dset_definition d;
        d.id = 7;
        d.name = "racks";
        d.description = r.description;
        int depth = 0;
        dset_read_line("find level 4", d.lines, depth, false, d.name);
        EXPECT_EQ(dset_define(std::move(d)) >= 0, r.taken) << r.description;
        EXPECT_EQ(dset_get(7) != nullptr, r.taken) << r.description;
        if (dset_get(7)) {
            dset_delete({7});
            // Empties slot 7, so that the next row's null check starts from nothing.
            dset_table_current().slots[7] = nullptr;
        }
    }
}

} // namespace
