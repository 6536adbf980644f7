#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dset_fixture.hpp"
#include "forms/field.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "platform/strip.hpp"
#include "pn/display_sets/interactive_move.hpp"
#include "pn/display_sets/manip_form.hpp"
#include "pn/display_sets/move_form.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/ui/form_helpers.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/settings.hpp"
#include "pn/ui/view_over_form.hpp"
#include "resources/embedded.hpp"
#include "winsys/fonts.hpp"
#include "winsys/host_hooks.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/windows.hpp"

namespace {

/// The real form files under the offscreen window layer; the user's presses scripted in the modal
/// loop's place.
class DsetForms : public motion_test::MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        resources::install_embedded_resources();
        if (!forms::fi_lib().initialised) {
            ASSERT_EQ(forms::FIlib_init(), forms::FI_ST_OK);
        }
        dset_init_records();
        dset_membership_alloc(0);
        dset_manip_reset();
        dset_manip_form_reset();
        dset_move_form_reset();
        for (int id : {2, 7}) {
            dset_record& r = dset_use_slot(id);
            r.name = id == 2 ? "pipes" : "steel";
        }
    }
    void TearDown() override {
        dset_manip_form_reset();
        dset_manip_form_set_hooks({});
        posform_reset_state();
        MotionTest::TearDown();
    }
    /// Runs the manipulation form with the presses given to its routine in turn.
    int run(const std::function<void(forms::FI_form*)>& script) {
        dset_manip_form_hooks h;
        h.run_modal = [&](forms::FI_form* form, int&) { script(form); };
        h.edit_material = [this](dset_edit& copy, const std::string& name) {
            materials_asked.push_back(name);
            if (!chosen) return;
            copy.material = chosen;
            copy.colour_flag = true;
        };
        dset_manip_form_set_hooks(h);
        return manipulate_display_set();
    }
    /// A press on a cell of the list.
    static void press_cell(forms::FI_form* form, int row, int column) {
        forms::FIfield_set_active_row(form, dsmanip_gadget::list, row, 0);
        forms::FImcol_set_active_col(form, dsmanip_gadget::list, column, 0);
        dset_manip_form_notify(dset_manip_form_label, dsmanip_gadget::list, 0, form);
    }
    static void press(forms::FI_form* form, int gadget) { dset_manip_form_notify(0, gadget, 0, form); }
    static std::string cell(forms::FI_form* form, int row, int column) {
        std::string text;
        int select = 0, position = 0;
        forms::FIfield_get_text(form, dsmanip_gadget::list, row, column, 64, text, select, position);
        return text;
    }
    /// Queues a click of the select button on a cell of the list, as the window layer reports one.
    static void queue_cell_click(forms::FI_form* form, int row, int column) {
        forms::FI_gadget* list = forms::fi_find_gadget(form, dsmanip_gadget::list);
        ASSERT_TRUE(list);
        forms::FI_gadget* c = forms::fi_mcol_column(*list, column);
        ASSERT_TRUE(c);
        const forms::FI_box box = forms::fi_field_text_box(*c);
        const int height = forms::fi_field(*c).row_height;
        winsys::ButtonEvent e;
        e.window = form->window;
        e.x = (box.x1 + box.x2) / 2;
        e.y = box.y1 + height * row + height / 2;
        e.button = 1;
        e.transition = 2;
        winsys::queue_button_event(e);
    }
    static void queue_key(std::uint8_t key) {
        winsys::Enable_event_kinds(winsys::EV_KEY);
        const std::uint8_t bytes[2] = {key, 0};
        winsys::queue_key_event(1, bytes);
    }
    /// Runs the form in the program's own modal loop; each time it waits, the next step of the
    /// script acts as the user would (the last one must end the form).
    int run_waiting(std::vector<std::function<void(forms::FI_form*)>> steps) {
        dset_manip_form_hooks h;
        h.edit_material = [this](dset_edit&, const std::string& name) { materials_asked.push_back(name); };
        dset_manip_form_set_hooks(h);
        std::size_t waits = 0;
        winsys::host_hooks().wait_message = [&](std::uint64_t) {
            if (waits == steps.size()) throw std::runtime_error("the form does not end");
            steps[waits++](dset_manip_form());
        };
        const int answer = manipulate_display_set();
        winsys::connect_host_hooks();
        EXPECT_EQ(waits, steps.size()) << "the form ended early";
        return answer;
    }
    /// What the material chooser gives (nothing: the user cancelled), and the sets it was asked for.
    std::optional<dset_material> chosen;
    std::vector<std::string> materials_asked;
};

TEST_F(DsetForms, FlagsSwitchedBackAreNoChangeAndCancelRestoresTheDefaults) {
    namespace g = dsmanip_gadget;
    // Rows follow the names: pipes (2), then steel (7).
    EXPECT_EQ(run([](forms::FI_form* f) {
                  press_cell(f, 0, dsmanip_column::hide);
                  press_cell(f, 0, dsmanip_column::hide);
                  EXPECT_EQ(dset_change_byte(2), 0) << "on and off again is no change";
                  press_cell(f, 1, dsmanip_column::wire);
                  press_cell(f, 1, dsmanip_column::colour); // no material chosen: stays off
                  EXPECT_EQ(dset_change_byte(7), dset_changed::wire);
                  press(f, g::accept);
              }),
              1);
    EXPECT_FALSE(dset_get(2)->hide);
    EXPECT_TRUE(dset_get(7)->wire);
    EXPECT_FALSE(dset_get(7)->colour_flag);
    EXPECT_EQ(materials_asked, (std::vector<std::string>{"steel"}));

    EXPECT_EQ(run([](forms::FI_form* f) {
                  forms::FIgad_set_state(f, g::default_hide, 1);
                  press(f, g::default_hide);
                  press(f, g::hide_all);
                  EXPECT_EQ(dset_settings().default_hide, 1);
                  press(f, g::cancel);
              }),
              0);
    EXPECT_EQ(dset_settings().default_hide, 0) << "cancel puts the default back";
    EXPECT_FALSE(dset_get(2)->hide || dset_get(7)->hide) << "the live sets are untouched";
}

TEST_F(DsetForms, TheColourCellOfASetWithoutMaterialAsksForOneAndTheEditButtonChangesIt) {
    namespace g = dsmanip_gadget;
    namespace c = dsmanip_column;
    chosen = dset_new_material();
    chosen->name = "red";
    EXPECT_EQ(run([&](forms::FI_form* f) {
                  press_cell(f, 0, c::colour);
                  // A material was chosen: the cell is on, a swatch of set 2's colour.
                  const std::string on = cell(f, 0, c::colour);
                  ASSERT_EQ(on.size(), 7u) << "the column holds the whole cell text";
                  EXPECT_EQ(on[0], '\xFF');
                  EXPECT_EQ(((std::uint8_t(on[1]) << 7) & 0x3FFF) | (std::uint8_t(on[2]) & 0x7F), 2);
                  EXPECT_EQ(dset_change_byte(2), dset_changed::material | dset_changed::colour);
                  // Armed, the colour cell edits the material again and keeps its state.
                  chosen->name = "blue";
                  press(f, g::colour_edit);
                  press_cell(f, 0, c::colour);
                  EXPECT_NE(cell(f, 0, c::colour), "   -");
                  // Armed, another column disarms and toggles as usual.
                  forms::FIgad_set_state(f, g::colour_edit, 1);
                  press(f, g::colour_edit);
                  press_cell(f, 1, c::hide);
                  int armed = -1;
                  forms::FIgad_get_state(f, g::colour_edit, armed);
                  EXPECT_EQ(armed, 0);
                  EXPECT_NE(cell(f, 1, c::hide), "   -");
                  press(f, g::accept);
              }),
              1);
    EXPECT_EQ(materials_asked, (std::vector<std::string>{"pipes", "pipes"}));
    ASSERT_TRUE(dset_get(2)->material.has_value());
    EXPECT_EQ(dset_get(2)->material->name, "blue");
    EXPECT_TRUE(dset_get(2)->colour_flag);
    EXPECT_TRUE(dset_get(7)->hide);
    EXPECT_FALSE(dset_get(7)->material.has_value());
}

// A click on a cell switches it at once: the form waits for nothing more before it shows the
// change, and what the user types next goes to the form, not into the cell.
TEST_F(DsetForms, AClickOnACellActsAtOnceAndTheNextKeyGoesToTheForm) {
    namespace c = dsmanip_column;
    EXPECT_EQ(run_waiting({
                  [](forms::FI_form* f) { queue_cell_click(f, 1, c::hide); },
                  [](forms::FI_form* f) {
                      EXPECT_NE(cell(f, 1, c::hide), "   -") << "the click has not acted yet";
                      // The press was reported once: the library's next wait, any form's, waits for
                      // what comes.
                      queue_key('x');
                      std::uint32_t kind = 0;
                      forms::FIlib_window_ops().await_first_kind(winsys::EV_KEY | winsys::EV_BUTTON, kind);
                      EXPECT_EQ(kind, winsys::EV_KEY);
                      queue_cell_click(f, 0, c::wire);
                  },
                  [](forms::FI_form* f) {
                      EXPECT_NE(cell(f, 0, c::wire), "   -");
                      queue_key('x');
                      queue_key(pn::key_return);
                  },
              }),
              1);
    EXPECT_TRUE(dset_get(7)->hide);
    EXPECT_TRUE(dset_get(2)->wire);
    EXPECT_EQ(dset_get(2)->name, "pipes") << "the typed key reached no cell";
}

// The list's report of a press is for the entry that the press starts. Wherever a press falls on
// the list (a cell, the id and name columns, below the last row, the scroll bar, the edges), no
// report is left over for the next entry, in this form or another, to end it at once.
TEST_F(DsetForms, NoPressOnTheListLeavesAReportForTheNextEntry) {
    std::vector<std::string> stale;
    EXPECT_EQ(run_waiting({
                  [&](forms::FI_form* f) {
                      forms::FI_gadget* list = forms::fi_find_gadget(f, dsmanip_gadget::list);
                      ASSERT_TRUE(list);
                      const forms::FI_gadget* bar = forms::fi_mcol(*list).row_bar.get();
                      ASSERT_TRUE(bar);
                      for (int transition : {1, 2})
                          for (int y = int(list->y1) - 3; y <= int(list->y2) + 3; y += 16)
                              for (int x = int(list->x1) - 3; x <= int(bar->x2) + 3; x += 12) {
                                  forms::FIf_handle_button(f, x, y, 1, transition, 0);
                                  queue_key('x');
                                  std::uint32_t kind = 0;
                                  forms::FIlib_window_ops().await_first_kind(
                                      winsys::EV_KEY | winsys::EV_BUTTON, kind);
                                  int count = 0;
                                  if (kind == winsys::EV_KEY)
                                      winsys::Take_key_event(count);
                                  else
                                      stale.push_back(std::to_string(x) + "," + std::to_string(y));
                              }
                      queue_key(pn::key_escape);
                  },
              }),
              0);
    EXPECT_TRUE(stale.empty()) << "a press report left at " << stale.front();
}

// A click below the last row, in the part of a flag column that holds no row, switches nothing
// (the column puts its cursor in the last row, whose cell stays as it was).
TEST_F(DsetForms, AClickBelowTheLastRowSwitchesNoCell) {
    namespace c = dsmanip_column;
    EXPECT_EQ(run_waiting({
                  [](forms::FI_form* f) { queue_cell_click(f, 5, c::hide); },
                  [](forms::FI_form* f) {
                      EXPECT_EQ(cell(f, 1, c::hide), "   -") << "the last row's cell was switched";
                      queue_cell_click(f, 1, c::wire);
                  },
                  [](forms::FI_form* f) {
                      EXPECT_NE(cell(f, 1, c::wire), "   -") << "a click on a row still switches its cell";
                      queue_key(pn::key_return);
                  },
              }),
              1);
    EXPECT_FALSE(dset_get(7)->hide);
    EXPECT_TRUE(dset_get(7)->wire);
}

// Keyboard entry that comes to the list without a press (here a scheduled start, as the library
// gives a form's start gadget) is no press: the entry it starts in a cell waits for keys instead of
// ending at once and switching the cell.
TEST_F(DsetForms, AnEntryThatNoPressBringsToTheListIsNotTakenForAPress) {
    namespace g = dsmanip_gadget;
    namespace c = dsmanip_column;
    EXPECT_EQ(run_waiting({
                  [](forms::FI_form* f) { queue_cell_click(f, 0, c::hide); },
                  [](forms::FI_form* f) {
                      ASSERT_NE(cell(f, 0, c::hide), "   -");
                      ASSERT_EQ(forms::FIgad_start_entry(f, g::list), forms::FI_ST_OK);
                  },
                  // The hide cell that was pressed last has the entry now, and waits in it.
                  [](forms::FI_form* f) {
                      EXPECT_NE(cell(f, 0, c::hide), "   -")
                          << "the entry ended at once and switched the cell";
                      queue_cell_click(f, 0, c::name); // ends the entry; a name is no flag
                  },
                  [](forms::FI_form* f) {
                      EXPECT_NE(cell(f, 0, c::hide), "   -");
                      queue_key(pn::key_escape);
                  },
              }),
              0);
}

// The form is shown again after the material form that a colour cell opens; a press on a view's
// caption then still leaves it above the view.
TEST_F(DsetForms, TheFormStaysAboveAClickedViewAlsoAfterTheMaterialFormWasShown) {
    std::optional<bool> first, again;
    EXPECT_EQ(run_waiting({
                  [&](forms::FI_form* f) {
                      first = test_support::form_stays_above_a_clicked_view(f);
                      queue_cell_click(f, 0, dsmanip_column::colour);
                  },
                  [&](forms::FI_form* f) {
                      again = test_support::form_stays_above_a_clicked_view(f);
                      queue_key(pn::key_escape);
                  },
              }),
              0);
    EXPECT_EQ(materials_asked, (std::vector<std::string>{"pipes"}));
    EXPECT_EQ(first, std::optional<bool>(true));
    EXPECT_EQ(again, std::optional<bool>(true)) << "the view was raised over the form shown again";
}

TEST_F(DsetForms, TheMovePanelStaysAboveAViewThatIsClickedWhileItWaits) {
    posform_create(pn::window_settings{});
    ASSERT_NE(position_form(), nullptr);
    dset_edit copy;
    std::optional<bool> above;
    int waits = 0;
    winsys::host_hooks().wait_message = [&](std::uint64_t) {
        if (++waits > 1000) throw std::runtime_error("the move edit does not end");
        if (above) return;
        above = test_support::form_stays_above_a_clicked_view(position_form());
        dset_move_panel_notify(0, move_panel_gadget::done, 0, position_form());
        queue_key(' ');
    };
    EXPECT_FALSE(dset_move_edit(copy, "pipes"));
    winsys::connect_host_hooks();
    EXPECT_EQ(above, std::optional<bool>(true)) << "the view was raised over the position form";
}

// The mode buttons are clicked as the user does, through the forms library: once the press is over,
// the one clicked last is down, also when it was down already, and the others are up.
TEST_F(DsetForms, TheMovePanelsChosenModeButtonStaysDown) {
    namespace g = move_panel_gadget;
    posform_create(pn::window_settings{});
    forms::FI_form* form = position_form();
    ASSERT_NE(form, nullptr);
    const std::vector<int> modes{g::mode_delta, g::mode_distance, g::mode_destination};
    const std::vector<int> clicks{g::mode_distance, g::mode_delta, g::mode_delta, g::mode_destination};
    // Longer than a pressed button stays down before it would pop up.
    constexpr int ticks_after_click = 20;
    std::vector<std::vector<int>> states;
    std::size_t clicked = 0;
    int waits = 0, since_click = 0;
    winsys::host_hooks().wait_message = [&](std::uint64_t) {
        if (++waits > 1000) throw std::runtime_error("the move edit does not end");
        advance_ticks(1);
        // The clicks go to the panel's own wait: first out of the destination mode, whose point
        // entry waits in a loop of its own.
        if (waits == 1) dset_move_panel_notify(0, g::mode_delta, 0, form);
        if (clicked > 0 && ++since_click < ticks_after_click) return;
        if (clicked > states.size()) {
            std::vector<int> now;
            for (int mode : modes) {
                int state = 0;
                forms::FIgad_get_state(form, mode, state);
                now.push_back(state);
            }
            states.push_back(now);
        }
        if (clicked == clicks.size()) {
            dset_move_panel_notify(0, g::done, 0, form);
            queue_key(' ');
            return;
        }
        int x = 0, y = 0, width = 0, height = 0;
        forms::FIgad_get_origin(form, clicks[clicked], x, y);
        forms::FIgad_get_size(form, clicks[clicked], width, height);
        winsys::ButtonEvent e;
        e.window = form->window;
        e.x = x + width / 2;
        e.y = y + height / 2;
        e.button = 1;
        e.transition = 2;
        winsys::queue_button_event(e);
        ++clicked;
        since_click = 0;
    };
    dset_edit copy;
    EXPECT_FALSE(dset_move_edit(copy, "pipes"));
    winsys::connect_host_hooks();
    const std::vector<std::vector<int>> expected{{0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(states, expected) << "the states of Delta, Dist. and Dest. after each click";
}

// The selection panel of a move covers the position form's frame; once the move is cancelled the
// frame shows as the form's full repaint draws it, with no piece of it lost beside another (the
// bar under the elevation gauge).
TEST_F(DsetForms, ACancelledMoveLeavesThePositionFormsFrameWhole) {
    posform_create(pn::window_settings{});
    forms::FI_form* form = position_form();
    ASSERT_NE(form, nullptr);
    dset_move_reset();
    int window = -1, form_width = 0, form_height = 0;
    forms::FIf_get_window(form, window);
    forms::FIf_get_size(form, form_width, form_height);
    // The frame: the rows and columns of the form's edge band.
    constexpr int band = 5;
    auto frame = [&] {
        int w = 0, h = 0;
        const auto shown = winsys::window_pixels(window, w, h);
        std::vector<std::uint32_t> out;
        for (int y = 0; y < std::min(h, form_height); ++y)
            for (int x = 0; x < std::min(w, form_width); ++x)
                if (x < band || y < band || x >= form_width - band || y >= form_height - band)
                    out.push_back(shown[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
        return out;
    };
    motion_hook_table().point_input_3d = [](int) {
        motion_point_result r;
        r.reset = 1; // the user cancels at once
        return r;
    };
    motion_mode_set(motion_mode_dset_pick);
    dset_move_start(0);
    EXPECT_EQ(motion_mode_globals().motion_mode, motion_mode_normal);
    const std::vector<std::uint32_t> shown = frame();
    forms::FIf_refresh_area(form, 0, 0, form_width, form_height);
    const std::vector<std::uint32_t> repainted = frame();
    ASSERT_EQ(shown.size(), repainted.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        differ += shown[i] != repainted[i];
    EXPECT_EQ(differ, 0u) << "pixels of the frame differ from the form's repaint";
    dset_move_reset();
}

TEST_F(DsetForms, EveryListFontSizeCarriesTheCheckMarkAndTheSwatch) {
    for (double body : {12.0, 15.0, 18.0, 20.0, 25.0, 30.0}) {
        float actual = 0;
        int font = -1;
        ASSERT_EQ(forms::fi_find_font("mono821b", body, actual, font), forms::FI_ST_OK) << body;
        int m_advance = 0, cell = 0, left = 0, top = 0, width = 0, height = 0;
        winsys::Query_glyph_metrics(font, 'M', m_advance, cell, left, top, width, height);
        for (int ch : {0x96, 0x97, 0x98, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14}) {
            int advance = 0;
            ASSERT_EQ(winsys::Query_glyph_metrics(font, ch, advance, cell, left, top, width, height), 0)
                << body << " " << ch;
            EXPECT_EQ(advance, m_advance) << "symbols keep the cell grid";
            EXPECT_GT(width * height, 0) << body << " " << ch;
        }
    }
}

TEST_F(DsetForms, AColourCellShowsTheSetsColourInABlackOutline) {
    constexpr std::uint32_t green = 0x208020; // the same in either byte order
    dset_record& pipes = *dset_get(2);
    pipes.colour_flag = true;
    pipes.hide = true;
    pipes.colour = green;
    pipes.material = dset_new_material();
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    run([&](forms::FI_form* f) {
        int window = -1;
        forms::FIf_get_window(f, window);
        const auto shown = winsys::window_pixels(window, w, h);
        px.assign(shown.begin(), shown.end());
        press(f, dsmanip_gadget::cancel);
    });
    ASSERT_GT(w * h, 0);
    auto at = [&](int x, int y) { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)] & 0xFFFFFF; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x, y) == green)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0) << "no pixel of the set's colour";
    EXPECT_GE(x1 - x0 + 1, 2 * 9) << "the fill spans its cells";
    EXPECT_GE(y1 - y0 + 1, 8);
    const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    EXPECT_EQ(at(x0 - 1, my), 0u);
    EXPECT_EQ(at(x1 + 1, my), 0u);
    EXPECT_EQ(at(mx, y0 - 1), 0u);
    EXPECT_EQ(at(mx, y1 + 1), 0u);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            ASSERT_EQ(at(x, y), green) << "a solid block, at " << x << "," << y;
}

TEST_F(DsetForms, ChoosingASetToMoveAsksForItsPointInThePromptField) {
    posform_create(pn::window_settings{});
    ASSERT_NE(position_form(), nullptr);
    dset_move_reset();
    pn::msg_field_set(pn::field_prompt, winsys::justify_left, "before");
    std::string asked;
    motion_hook_table().point_input_3d = [&asked](int) {
        asked = platform::label_text(pn::field_prompt - 1);
        motion_point_result r;
        r.reset = 1; // the user gives up at once
        return r;
    };
    dset_move_start(1);
    EXPECT_EQ(asked, "Select or enter reference point and display set");
    EXPECT_EQ(platform::label_text(pn::field_prompt - 1), " ") << "the prompt is taken away afterwards";
    dset_move_reset();
}

} // namespace
