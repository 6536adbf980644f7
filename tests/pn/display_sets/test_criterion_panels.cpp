/*
 * Runs the volume and pick panels of a display-set criterion on the real position form and checks
 * the line they edit, the gadgets they show and the state they leave behind. Point input is a
 * queue of steps: whenever a panel asks for a point, the next step runs, may look at the live
 * panel, and answers with a point, a reset or a press. Pick tests replace the wait of the pick
 * with scripted presses and feed the preceding question from the key queue. Coordinates pass
 * through hooks that treat them as plain numbers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/status.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/display_sets/criterion_panels.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/symbology.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/ui/settings.hpp"
#include "pn/ui/view_input.hpp"
#include "pn/views/overlay.hpp"
#include "resources/embedded.hpp"
#include "winsys/events.hpp"

namespace {

namespace g = criterion_panel_gadget;

/// The panels on the real position form. Coordinates are plain numbers; the point input is
/// scripted through the motion hooks, presses on the panel go through its routine or as clicks.
class CriterionPanels : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        posform_reset_state();
        posform_create(pn::window_settings{});
        ASSERT_NE(position_form(), nullptr);
        dset_criterion_panels_reset();
        pn::view_input_reset();
        auto& h = motion_hook_table();
        // Text loses the fraction, so the coordinates in these tests are whole numbers.
        h.coord_to_text = [](double v, int) { return std::to_string(int(v)); };
        // std::stod throws on text that holds no number or one out of range; the hook must answer
        // false then, so both exceptions are turned into that answer.
        h.coord_from_text = [](const std::string& t, int, double& v) {
            try {
                v = std::stod(t);
                return true;
            } catch (...) {
                return false;
            }
        };
        h.point_input_3d = [this](int) {
            motion_point_result r;
            // An empty script answers abort, so a panel that asks more often than the test expects
            // comes to an end.
            if (inputs_.empty()) {
                r.abort = 1;
                return r;
            }
            // The step is copied out before the erase, which would otherwise destroy the function
            // about to be called.
            auto next = inputs_.front();
            inputs_.erase(inputs_.begin());
            return next();
        };
        line.kind = dset_kind::volume_inside;
        // The sink writes into this fixture, so TearDown puts the previous one back before the
        // fixture goes away.
        previous_sink_ = base::set_status_sink([this](std::string_view t) { printed.emplace_back(t); });
    }
    void TearDown() override {
        base::set_status_sink(previous_sink_);
        dset_criterion_panels_reset();
        pn::view_input_reset();
        posform_reset_state();
        MotionTest::TearDown();
    }

    static motion_point_result point(double x, double y, double z) {
        motion_point_result r;
        r.point = {x, y, z};
        r.ok = true;
        return r;
    }
    static motion_point_result reset() {
        motion_point_result r;
        r.reset = 1;
        return r;
    }
    /// A press on the panel while the point is asked for: it ends the input.
    static motion_point_result press(int gadget) {
        // The panel's routine raises view_input_interrupt when the press is to end the input. The
        // flag is handed on as abort and then cleared, or the next point asked for would find it
        // still set.
        dset_criterion_panel_notify(position_form_label, gadget, 0, position_form());
        motion_point_result r;
        r.abort = pn::view_input_globals().view_input_interrupt;
        pn::view_input_globals().view_input_interrupt = 0;
        return r;
    }
    // Steps run in the order they were added and only when a point is asked for, so what a step
    // captures by reference must live until the panel has returned.
    void then(std::function<motion_point_result()> step) { inputs_.push_back(std::move(step)); }

    static std::string field(int gadget) {
        std::string text;
        int select = 0, position = 0;
        forms::FIfield_get_text(position_form(), gadget, 0, 0, 32, text, select, position);
        return text;
    }
    static int colour(int gadget) {
        // The starting value tells a failed query from a real colour index in the comparison.
        int c = -1;
        forms::FIgad_get_color(position_form(), gadget, c);
        return c;
    }
    static bool hidden(int gadget) {
        int a = 0;
        forms::FIgad_get_attributes(position_form(), gadget, a);
        return (a & forms::FI_ATTR_HIDDEN) != 0;
    }

    dset_line line;
    std::vector<std::string> printed;

  private:
    std::vector<std::function<motion_point_result()>> inputs_;
    base::StatusSink previous_sink_;
};

// The corners finally taken are (7, 2, 3) for the first and (-5, 40, 1) for the second. Each axis
// is sorted on its own, so lo becomes (-5, 2, 1) and hi (7, 40, 3), and neither equals a point
// that was given. The earlier (10, 20, 30) is replaced when the second corner is asked for again.
TEST_F(CriterionPanels, CornersInEitherOrderGiveABoxOrderedLowToHigh) {
    line.lo = {1, 2, 3};
    line.hi = {4, 5, 6};
    dset_set_volume_prompt_state(volume_corner::second);
    struct seen {
        int first_caption, second_caption;
        overlay_marker other;
    };
    std::vector<seen> during;
    // Takes a snapshot from inside a step, as captions and markers are reset when the panel
    // closes. The argument is the marker of the corner not being asked for: 0 while the second is
    // entered, 1 while the first is.
    auto look = [&](int other_marker) {
        during.push_back({colour(g::first_caption), colour(g::second_caption),
                          overlay_globals().markers[std::size_t(other_marker)]});
    };
    // The second corner first, then a reset that skips the first, the second corner again, and
    // the first corner last.
    then([&] {
        look(0);
        return point(10, 20, 30);
    });
    then([&] {
        look(1);
        return reset();
    });
    then([&] { return point(-5, 40, 1); });
    then([&] {
        look(1);
        return point(7, 2, 3);
    });
    // After the first corner the prompt has moved on to the second again, so the accept arrives
    // while the second is asked for.
    then([&] { return press(g::accept); });
    EXPECT_EQ(volume_form(line, "Pumps"), 1);

    EXPECT_EQ(line.lo.x, -5);
    EXPECT_EQ(line.lo.y, 2);
    EXPECT_EQ(line.lo.z, 1);
    EXPECT_EQ(line.hi.x, 7);
    EXPECT_EQ(line.hi.y, 40);
    EXPECT_EQ(line.hi.z, 3);
    // The next use starts with the corner that was asked last.
    EXPECT_EQ(dset_volume_prompt_state(), volume_corner::second);

    // Three of the five steps take a snapshot; fewer would mean that the panel closed early, and
    // the indexing below would run past the end.
    ASSERT_EQ(during.size(), 3u);
    // Entering the second corner: the first is marked in yellow where its fields say.
    EXPECT_EQ(during[0].first_caption, corner_caption_done);
    EXPECT_EQ(during[0].second_caption, corner_caption_active);
    EXPECT_EQ(during[0].other.colour, 0x00FFFFu);
    EXPECT_EQ(during[0].other.point.x, 1);
    EXPECT_EQ(during[0].other.point.y, 2);
    EXPECT_EQ(during[0].other.point.z, 3);
    // Entering the first: the second in white, at the point given for it.
    EXPECT_EQ(during[1].first_caption, corner_caption_active);
    EXPECT_EQ(during[1].second_caption, corner_caption_idle);
    EXPECT_EQ(during[1].other.colour, 0xFFFFFFu);
    EXPECT_EQ(during[1].other.point.x, 10);
    EXPECT_EQ(during[1].other.point.y, 20);
    // The replaced second corner has moved its marker as well, from (10, 20) to (-5, 40).
    EXPECT_EQ(during[2].other.point.x, -5);
    EXPECT_EQ(during[2].other.point.y, 40);

    // The panel is gone, the motion's mode button back, the markers off.
    EXPECT_TRUE(hidden(g::volume_group));
    EXPECT_TRUE(hidden(g::cancel));
    EXPECT_TRUE(hidden(g::set_name));
    EXPECT_FALSE(hidden(posform_gadget::mode_button));
    // A marker with no views set is shown nowhere.
    EXPECT_EQ(overlay_globals().markers[0].views, 0);
    EXPECT_EQ(overlay_globals().markers[1].views, 0);
}

TEST_F(CriterionPanels, TypedCornersAreRewrittenAndCancelKeepsTheLine) {
    line.op = dset_op::add;
    line.negate = true;
    line.kind = dset_kind::volume_overlap;
    line.lo = {1, 2, 3};
    line.hi = {4, 5, 6};
    // These are filled inside the step, while the panel is up, and compared once it has returned.
    std::string operator_word, criterion_word, typed;
    int operator_x = 0, criterion_x = 0, y1 = 0, y2 = 0, name_hidden = -1;
    then([&] {
        forms::FIgad_get_text(position_form(), g::volume_operator, operator_word);
        forms::FIgad_get_text(position_form(), g::volume_criterion, criterion_word);
        forms::FIgad_get_origin(position_form(), g::volume_operator, operator_x, y1);
        forms::FIgad_get_origin(position_form(), g::volume_criterion, criterion_x, y2);
        name_hidden = hidden(g::set_name);
        // Setting the text alone does not tell the panel anything; the press that follows stands
        // for the end of typing. The routine then reads 77 and writes it back padded, which is why
        // the field is read after the press and before the step returns.
        forms::FIfield_set_text(position_form(), g::second_east, 0, 0, "77", 0);
        auto r = press(g::second_east);
        typed = field(g::second_east);
        return r;
    });
    then([&] { return press(g::cancel); });
    EXPECT_EQ(volume_form(line, ""), -1);
    // The word combines two members of the line: op add gives ADD, and negate adds ALL BUT.
    EXPECT_EQ(operator_word, "ADD ALL BUT");
    EXPECT_EQ(criterion_word, "Volume Overlap");
    // The criterion stands to the right of the operator on the same row.
    EXPECT_GT(criterion_x, operator_x);
    EXPECT_EQ(y1, y2);
    EXPECT_EQ(name_hidden, 1) << "no name, no name field";
    EXPECT_EQ(typed, "           77");
    // The panel edits its own fields, and the line takes them over on accept only: 77 was typed
    // for hi.x, yet it is still 4.
    EXPECT_EQ(line.hi.x, 4) << "a cancelled panel changes nothing";
    // A typed coordinate ends the input without switching the corner.
    EXPECT_EQ(dset_volume_prompt_state(), volume_corner::first);
}

TEST_F(CriterionPanels, AnUnexpectedPromptStateIsReportedAndAsksNothing) {
    posform_lock_gadgets();
    // The cast produces a state that is neither corner. The prompt has to name the number in its
    // message and answer 0 rather than pick a corner.
    dset_set_volume_prompt_state(static_cast<volume_corner>(5));
    then([] { return point(1, 1, 1); });
    EXPECT_EQ(prompt_dset_vol_form(), 0);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), "Error: inside prompt_dset_vol_form, prompt_state = 5\n");
}

// Three objects are chained as one element and share a group whose list starts at a. Picking b,
// the middle one, still lists a, b and c in chain order, so the walk starts from the group and not
// from the object picked. An object without a group counts as an element by itself.
TEST_F(CriterionPanels, AnElementIsPickedOnceWithAllItsObjects) {
    found_list_clear();
    display_object a, b, c, lone;
    element_group group;
    group.objects = &a;
    a.group = b.group = c.group = &group;
    a.next_of_element = &b;
    b.next_of_element = &c;
    EXPECT_TRUE(dset_pick_add_element(b));
    EXPECT_FALSE(dset_pick_add_element(c)) << "its element is already listed";
    EXPECT_FALSE(dset_pick_add_element(a));
    EXPECT_TRUE(dset_pick_add_element(lone));
    EXPECT_EQ(found_list().entries(), (std::vector<void*>{&a, &b, &c, &lone}));
    // The found list points at locals of this test, so it has to be emptied before they go out of
    // scope. The reset of the panels does that too.
    dset_criterion_panels_reset();
    EXPECT_EQ(found_count(), 0);
}

/// The pick panel answered by the user: keys queued for the question, and the panel's buttons pressed
/// when the pick's wait hands the position form its events. A queued key-in line wakes that wait;
/// the question's box takes no such event.
class PickPanel : public CriterionPanels {
  protected:
    void SetUp() override {
        CriterionPanels::SetUp();
        // Counts every pass of the pick's wait, with or without a press, so a test can tell a
        // panel that never waited from one that was answered.
        pn::view_input_globals().hooks.route_posform = [this](std::uint32_t&) {
            ++waits;
            if (!presses.empty()) {
                dset_criterion_panel_notify(position_form_label, presses.front(), 0, position_form());
                presses.erase(presses.begin());
            }
        };
        line.kind = dset_kind::picked;
        // One object already in the line is what makes the panel ask whether to clear the previous
        // ones.
        line.set_picked({&kept});
    }
    void TearDown() override {
        // The event queues outlive a test, and a key left unread would answer the next test's
        // question.
        winsys::reset_event_queues();
        CriterionPanels::TearDown();
    }
    static void key(std::uint8_t byte) {
        const std::uint8_t bytes[2] = {byte, 0};
        ASSERT_EQ(winsys::queue_key_event(1, bytes), 0);
    }
    static void wake() { ASSERT_EQ(winsys::queue_keyin_event(0), 0); }
    display_object kept;
    std::vector<int> presses;
    int waits = 0;
};

TEST_F(PickPanel, ClearingThePreviousObjectsAndAcceptingLeavesNone) {
    key(13); // Return takes the question's default: clear them
    wake();
    presses = {g::accept};
    EXPECT_EQ(pick_objects_form(line, "Valves"), 0);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(line.picked.empty());
    // The list and the set hold the same objects in two forms and must be emptied together.
    EXPECT_TRUE(line.picked_set.empty());
    EXPECT_EQ(found_count(), 0);
    EXPECT_TRUE(hidden(g::pick_group));
    EXPECT_TRUE(hidden(g::set_name));
    EXPECT_FALSE(hidden(posform_gadget::mode_button));
    EXPECT_TRUE(pn::view_input_globals().keys_to_keyin) << "typed keys go to the key-in line again";
}

TEST_F(PickPanel, CancellingTheQuestionKeepsTheObjectsAndPicksNothing) {
    // Byte 27 is Escape. No wake and no press are queued, because the panel must return from the
    // question without reaching its wait.
    key(27);
    EXPECT_EQ(pick_objects_form(line, ""), -1);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(line.picked, (std::vector<display_object*>{&kept}));
    EXPECT_EQ(found_count(), 0);
    EXPECT_TRUE(hidden(g::pick_group));
}

TEST_F(PickPanel, WithoutObjectsNothingIsAskedAndCancelAnswersMinusOne) {
    // With nothing picked before there is no question, so no key is queued for one; the wake and
    // the cancel go straight to the pick.
    line.set_picked({});
    wake();
    presses = {g::cancel};
    EXPECT_EQ(pick_objects_form(line, ""), -1);
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(line.picked.empty());
    // The count field keeps its text after the panel has closed, so it can still be read here.
    EXPECT_EQ(field(g::pick_count), "0");
}

} // namespace
