/*
 * Checks how display sets are evaluated against objects and how their hide, move, colour and wire
 * settings reach those objects. Tests usually build squares, define sets by text, change settings
 * on the records, and then read back the flags, extents and membership on each object. Settings
 * written straight into a record take effect only once dset_reapply_manipulations runs, so that
 * call stands between the set-up and the checks. The set table and the settings are reached
 * through global functions, which is why sets are named by number throughout. Some tests use no
 * objects and call the sorting, angle and matrix helpers directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/status.hpp"
#include "dset_fixture.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/manipulate.hpp"

namespace {

class DsetEvaluate : public DsetTest {};

TEST_F(DsetEvaluate, MembersEqualABruteForceComputation) {
    // The fixed seed makes the 400 objects the same on each run, since the standard defines the
    // sequence mt19937 produces. Levels run from 1 to 6, colours from 0 to 7 and centres from -30
    // to 29, so squares fall inside, outside and across the edge of the volume used below.
    std::mt19937 rng(7);
    std::vector<display_object*> all;
    for (int i = 0; i < 400; ++i)
        all.push_back(
            square(int(rng() % 6) + 1, int(rng() % 8), float(rng() % 60) - 30, float(rng() % 60) - 30));
    // Set 4 has to be defined before set 2, whose text refers to it by the name "Level three".
    define(4, "Level three",
           "FIND Level 3\nADD Color 5\nTHROW AWAY Volume Inside 0 N 0 E -5 El to 40 N 40 E 5 El");
    define(2, "Nested",
           "FIND\n FIND Level 1,2\n KEEP ONLY Color 0,1,2\nEND FIND\nADD ALL BUT\n FIND Level 6\n "
           "ADD Display Set Level three\nEND FIND");
    for (display_object* o : all) {
        const int level = o->symbology->level, colour = o->symbology->colour_index;
        // An object is inside only if its whole extent lies in the closed box from 0 to 40 in x
        // and y. A square centred at x = 0 starts at -1, so it counts as outside and is not thrown
        // away.
        const bool in_box = o->low.x >= 0 && o->high.x <= 40 && o->low.y >= 0 && o->high.y <= 40;
        const bool four = (level == 3 || colour == 5) && !in_box;
        // ADD ALL BUT adds the complement of its nested list, hence the negated second half. An
        // object of level 1 and colour 3 fails the first half, but is neither on level 6 nor in
        // set 4, so it joins set 2.
        const bool two = ((level == 1 || level == 2) && colour <= 2) || !(level == 6 || four);
        EXPECT_EQ(in_set(o, 4), four);
        EXPECT_EQ(in_set(o, 2), two);
    }
    expect_use_counts();
}

TEST_F(DsetEvaluate, OrderFollowsReferencesAndCyclesAreReported) {
    display_object* o = square(3, 1);
    // Set 2 names set 9, which does not exist yet: evaluation at start-up puts 9 first.
    dset_record& two = dset_use_slot(2);
    two.name = "two";
    int depth = 0;
    // The lines are read straight into the record here, so the reference to "nine" can stay open
    // until dset_resolve_display_lines runs, after set 9 has its name.
    dset_read_line("find display set nine", two.lines, depth, false, "two");
    dset_record& nine = dset_use_slot(9);
    nine.name = "nine";
    // The nesting depth is carried from line to line of one definition, so it goes back to zero
    // before another definition is read.
    depth = 0;
    dset_read_line("find level 3", nine.lines, depth, false, "nine");
    dset_resolve_display_lines(two.lines);
    EXPECT_EQ(dset_check_order(), (std::vector<int>{9, 2}));
    // Set 2 takes its members from set 9, so the object can be in both only if 9 is evaluated
    // first, although 2 is the lower number.
    dset_update(dset_ids_in_use(), false, nullptr);
    EXPECT_TRUE(in_set(o, 9));
    EXPECT_TRUE(in_set(o, 2));

    // Nine now names two as well.
    depth = 0;
    dset_read_line("add display set two", nine.lines, depth, false, "nine");
    dset_resolve_display_lines(nine.lines);
    messages.clear();
    dset_check_order();
    std::string text;
    for (const auto& m : messages)
        text += m;
    EXPECT_NE(text.find("Error - Display Set Definitions are Cyclic"), std::string::npos);
    EXPECT_NE(text.find("  Cycle in Display Set ids:\n    2 9\n"), std::string::npos) << text;
}

TEST(DsetTsort, SelfReferenceIsNoCycleAndCoveredCyclesGo) {
    // A pair of equal numbers only makes that number known: 3 appears in no other pair and still
    // has to come out in the order.
    dset_tsort_result r = dset_tsort({{1, 1}, {1, 2}, {2, 2}, {3, 3}});
    EXPECT_TRUE(r.cycles.empty());
    EXPECT_EQ(r.order, (std::vector<int>{1, 2, 3}));
    r = dset_tsort({{5, 5}, {5, 5}});
    EXPECT_EQ(r.order, (std::vector<int>{5}));
    // Two loops share the numbers 1 and 2 here: 1-2-3 and 1-2. Even then each of the three numbers
    // must appear in the order, so a cycle loses no set.
    r = dset_tsort({{1, 2}, {2, 3}, {3, 1}, {2, 1}});
    ASSERT_FALSE(r.cycles.empty());
    for (const auto& c : r.cycles)
        EXPECT_GE(c.size(), 2u);
    EXPECT_EQ(r.order.size(), 3u);
}

TEST(DsetAngles, RequestAnglesAreWholeDegreesWithinATurn) {
    const float inf = std::numeric_limits<float>::infinity();
    // The fraction is cut towards zero before wrapping, so -0.5 gives 0 and not 359, and 725.25
    // becomes 725 and then 5. The values of 3e9 do not fit a 32-bit int: 3e9 leaves 120 after
    // whole turns, and -3e9 leaves -120, which wraps to 240. Infinities and NaN give 0.
    const std::pair<float, float> cases[] = {
        {0, 0},    {359.9f, 359}, {360, 0},     {-0.5f, 0}, {-90, 270}, {725.25f, 5},
        {-720, 0}, {3e9f, 120},   {-3e9f, 240}, {inf, 0},   {-inf, 0},  {std::nanf(""), 0},
    };
    for (const auto& [in, out] : cases) {
        const float a = dset_normal_angle(in);
        EXPECT_EQ(a, out) << in;
        // Negative zero compares equal to zero, so the check above would let it through; an input
        // such as -720 could produce it.
        EXPECT_FALSE(std::signbit(a)) << in;
    }
}

TEST_F(DsetEvaluate, JoiningASetKeepsWhatTheOtherSetsGive) {
    display_object* a = square(3, 1);
    display_object* b = square(4, 1);
    define(1, "threes", "find level 3");
    dset_get(1)->hide = true;
    dset_reapply_manipulations({1}, true);
    // With this default at 1, a set whose hide flag is on has its members hidden; at 0 the sense
    // is reversed. The second reapply is needed for the new default to reach the objects.
    dset_settings().default_hide = 1;
    dset_reapply_manipulations({1}, true);
    ASSERT_TRUE(a->flags & object_flag::dset_hidden_main);
    ASSERT_FALSE(b->flags & object_flag::dset_hidden_main);
    // A plain set over both: a stays hidden, b stays shown.
    define(2, "ones", "find color 1");
    EXPECT_TRUE(in_set(a, 2));
    EXPECT_TRUE(a->membership->hidden);
    EXPECT_TRUE(a->flags & object_flag::dset_hidden_main);
    EXPECT_FALSE(b->flags & object_flag::dset_hidden_main);
    expect_use_counts();
}

TEST_F(DsetEvaluate, LowestColouredSetWinsAndTheNextOnceItIsDeleted) {
    display_object* o = square(3, 1);
    // Both sets hold the same object, set 3 with red and set 7 with blue, so whichever channel is
    // larger shows which set supplied the colour.
    for (int id : {3, 7}) {
        define(id, "set" + std::to_string(id), "find level 3");
        dset_record& r = *dset_get(id);
        r.material = dset_new_material();
        r.material->values.set(mat_flag::color_not_given, false);
        r.material->values.color = {id == 3 ? 1.0f : 0.0f, 0.0f, id == 7 ? 1.0f : 0.0f};
        r.colour_flag = true;
        dset_change_byte(id) = 0;
    }
    dset_reapply_manipulations({3, 7}, true);
    ASSERT_TRUE(o->membership->colour_valid);
    const auto& red = o->membership->override_symbology;
    EXPECT_GT(red.diffuse[0], red.diffuse[2]);
    // Red sits in bits 16 to 23 of the packed word and blue in the lowest eight.
    EXPECT_GT((red.colour_word >> 16) & 0xffu, red.colour_word & 0xffu) << "red as the loader keeps it";
    // Membership is worked out again for the sets that remain, so the object now takes its blue
    // from set 7. The slot is emptied only after this call.
    dset_delete({3});
    dset_table_current().slots[3] = nullptr;
    ASSERT_TRUE(o->membership);
    ASSERT_TRUE(o->membership->colour_valid);
    EXPECT_LT(o->membership->override_symbology.diffuse[0], o->membership->override_symbology.diffuse[2]);
    expect_use_counts();
}

TEST_F(DsetEvaluate, MovesTurnAboutTheReferenceAndDeletingPutsBack) {
    move_matrix f, inv;
    // The turn comes first and the shift second. A positive z angle turns clockwise seen from
    // above: (10, 0) goes to (0, -10), and adding 100 in x gives (100, -10). Shifting first would
    // have given (0, -110).
    dset_move_matrices({100, 0, 0}, {0, 0, 90}, {0, 0, 0}, f, inv);
    const base::Vec3f p = dset_transform_point({10, 0, 0}, f);
    EXPECT_NEAR(p.x, 100, 1e-4);
    EXPECT_NEAR(p.y, -10, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);
    dset_move_matrices({3, -4, 5}, {20, 35, 290}, {7, 8, 9}, f, inv);
    // Multiplying the two matrices must give the identity, tried with turns about all three axes
    // and a reference point away from the origin.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += f[std::size_t(i)][std::size_t(k)] * inv[std::size_t(k)][std::size_t(j)];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5) << i << "," << j;
        }

    display_object* o = square(3, 1, 10, 0, 0);
    define(5, "moved", "find level 3");
    dset_record& r = *dset_get(5);
    r.has_move = true;
    r.dist_delta = {100, 0, 0};
    r.ang_delta = {0, 0, 90};
    r.move = true;
    dset_reapply_manipulations({5}, true);
    ASSERT_TRUE(o->membership->move.moved);
    // The square has a half width of 1, so its centre moves from (10, 0) to (100, -10) and its
    // extent becomes 99 to 101 in x and -11 to -9 in y.
    EXPECT_NEAR(o->low.x, 99, 1e-3);
    EXPECT_NEAR(o->high.y, -9, 1e-3);
    base::Vec3f lo, hi;
    dset_range(5, lo, hi);
    EXPECT_NEAR(lo.y, -11, 1e-3);
    dset_delete({5});
    dset_table_current().slots[5] = nullptr;
    // No other set holds the object, so its membership is dropped altogether and its extent
    // returns to the unmoved values.
    EXPECT_EQ(o->membership, nullptr);
    EXPECT_NEAR(o->low.x, 9, 1e-4);
    EXPECT_NEAR(o->high.y, 1, 1e-4);
    dset_range(5, lo, hi);
    // With no object to measure, the low corner stays at the huge value 2.0e9, so callers can tell
    // an empty range from a real one.
    EXPECT_EQ(lo.x, 2.0e9f);
}

TEST_F(DsetEvaluate, HideShowDefaultsAndMainViewOnly) {
    display_object* in = square(3, 1);
    display_object* out = square(4, 1);
    display_object* none = square(5, 1);
    define(1, "threes", "find level 3");
    define(2, "fours", "find level 4");
    dset_get(1)->hide = true;
    dset_settings().default_hide = 0; // show: only the flagged set stays visible
    dset_reapply_manipulations({1}, true);
    EXPECT_FALSE(in->flags & object_flag::dset_hidden_main);
    EXPECT_TRUE(out->flags & object_flag::dset_hidden_main);
    // An object that belongs to no set is hidden too when the default is to show only flagged
    // sets.
    EXPECT_TRUE(none->flags & object_flag::dset_hidden_elevation);
    int views = 0;
    // Changing the default reverses what is visible without touching set 1's hide flag, and no
    // separate reapply is needed. All views are reported as changed.
    dset_set_default_manipulation(1, 0, 0, views);
    EXPECT_TRUE(in->flags & object_flag::dset_hidden_plan);
    EXPECT_FALSE(out->flags & object_flag::dset_hidden_main);
    EXPECT_FALSE(none->flags & object_flag::dset_hidden_main);
    EXPECT_EQ(views, dset_view::all);
    dset_edit_session e = dset_edit_begin();
    dset_set_main_view_only(1);
    views = dset_edit_commit(e);
    // Hiding now holds in the main view alone, so the plan shows the object again. The plan and
    // elevation bits are masked out because other views may be reported as well.
    EXPECT_TRUE(in->flags & object_flag::dset_hidden_main);
    EXPECT_FALSE(in->flags & object_flag::dset_hidden_plan);
    EXPECT_EQ(views & (dset_view::plan | dset_view::elevation), dset_view::plan | dset_view::elevation);
}

TEST_F(DsetEvaluate, ManipulationRequests) {
    square(3, 1);
    define(1, "threes", "find level 3");
    dset_manip_request q;
    q.m = true;
    // Asking to keep a move that the set has never had is refused, as is keeping a material it has
    // never had further down.
    q.keep_move = true;
    int views = 0;
    EXPECT_EQ(dset_set_manipulation(1, q, views), dset_manip_status::no_move);
    EXPECT_EQ(dset_set_manipulation(9, q, views), dset_manip_status::no_set);
    // Each new kind of request starts from an empty one, so flags from the previous case do not
    // carry over.
    q = {};
    q.c = true;
    q.keep_material = true;
    EXPECT_EQ(dset_set_manipulation(1, q, views), dset_manip_status::no_material);
    q.keep_material = false;
    EXPECT_EQ(dset_set_manipulation(1, q, views), dset_manip_status::material_not_found);
    q = {};
    q.m = true;
    // Requested angles are stored as whole degrees within a turn: -30 becomes 330, 725.9 becomes 5
    // and -360 becomes 0.
    q.angles = {-30, 725.9f, -360};
    q.w = true;
    EXPECT_EQ(dset_set_manipulation(1, q, views), dset_manip_status::ok);
    const dset_record& r = *dset_get(1);
    EXPECT_EQ(r.ang_delta.x, 330);
    EXPECT_EQ(r.ang_delta.y, 5);
    EXPECT_EQ(r.ang_delta.z, 0);
    EXPECT_TRUE(r.wire && r.move && r.has_move);
    EXPECT_EQ(dset_settings().wire_state, 0);
    EXPECT_TRUE(dset_settings().any_moved);
}

} // namespace

namespace {

class DsetUpdates : public DsetTest {};

TEST_F(DsetUpdates, APlainOverlappingSetChangesNothingShown) {
    std::vector<display_object*> all;
    // Levels repeat every 5 objects and colours every 3, so 30 objects cover each of the 15 pairs
    // twice.
    for (int i = 0; i < 30; ++i)
        all.push_back(square(i % 5 + 1, i % 3, float(i), 0, 0));
    define(1, "ones", "find level 1,2");
    define(2, "twos", "find color 1");
    dset_get(1)->hide = true;
    dset_get(2)->move = true;
    dset_get(2)->has_move = true;
    dset_get(2)->dist_delta = {5, 5, 0};
    dset_reapply_manipulations({1, 2}, true);
    std::vector<std::uint16_t> flags;
    std::vector<base::Vec3f> lows;
    std::vector<int> states;
    for (display_object* o : all) {
        flags.push_back(o->flags);
        lows.push_back(o->low);
        // Packs the state into one number: 2 for hidden plus 1 for moved, or -1 for an object with
        // no membership. Extents are recorded after the move, so applying the shift a second time
        // would show up below.
        states.push_back(o->membership ? o->membership->hidden * 2 + o->membership->move.moved : -1);
    }
    define(3, "overlap", "find level 2,3\nadd color 0,1");
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->flags, flags[i]) << i;
        EXPECT_EQ(all[i]->low, lows[i]) << i;
        // An object that was in no set and joins set 3, such as level 3 with colour 0, gains a
        // membership. It is marked hidden only if the default is to show flagged sets alone, and
        // its flags must still match those recorded before.
        EXPECT_EQ(all[i]->membership ? all[i]->membership->hidden * 2 + all[i]->membership->move.moved : -1,
                  states[i] == -1 && in_set(all[i], 3) ? (dset_settings().default_hide ? 0 : 2) : states[i])
            << i;
    }
    expect_use_counts();
}

TEST_F(DsetUpdates, OnlyFilesWithoutTheirAssociationAreEvaluated) {
    display_object* master = square(3, 1);
    symbology_end_load();
    set_file_count(2);
    set_file_current(1);
    symbology_begin_reference();
    display_object* reference = square(3, 1);
    symbology_end_reference(1);
    set_file_current(0);
    ASSERT_EQ(reference->symbology->file_number, 1);
    dset_record& r = dset_use_slot(4);
    r.name = "threes";
    int depth = 0;
    // The set is filled in by hand because define evaluates at once, which would put the master's
    // square in the set before the association flags are given.
    dset_read_line("find level 3", r.lines, depth, false, r.name);
    set_dset_file_associated(0, true);
    set_dset_file_associated(1, false);
    dset_update_all();
    // The master's square matches the rule by its level, so its absence from the set shows that
    // file 0 was passed over.
    EXPECT_FALSE(in_set(master, 4)) << "the master's memberships came from the file";
    EXPECT_TRUE(in_set(reference, 4));
}

} // namespace
