#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.hpp"
#include "platform/stop_request.hpp"
#include "platform/strip.hpp"
#include "pn/motion/motion_engine.hpp"
#include "pn/motion/motion_hooks.hpp"
#include "pn/motion/motion_input.hpp"
#include "pn/motion/motion_modes.hpp"
#include "pn/motion/motion_timer.hpp"
#include "pn/motion/position_form.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/motion/spaceball_device.hpp"
#include "pn/render/view_table.hpp"
#include "pn/shell/app.hpp"
#include "pn/shell/main_loop.hpp"
#include "pn/shell/wiring.hpp"
#include "pn/ui/message_fields.hpp"
#include "winsys/frame_fixture.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/timers.hpp"

namespace {

using namespace winsys;

class Loop : public frame_test::Frame {
  protected:
    void SetUp() override {
        Frame::SetUp();
        reset_main_loop();
        view_table_reset();
        tables = build_command_tables();
        set_loop_tables(&tables);
        // The position form's hook runs once in every pass that had events: it plays the script,
        // one step per pass, so later events arrive in later passes.
        loop_hooks().input_route_posform = [this](std::uint32_t&) {
            if (pass < script.size()) script[pass]();
            ++pass;
        };
        loop_hooks().ask_yes_no = [this](const std::string&, const std::string&, const std::string& line2,
                                         const std::string&) {
            questions.push_back(line2);
            return answer;
        };
    }
    void TearDown() override { reset_main_loop(); }

    /// Each script step must queue the event of the next pass; a last step, should the script not
    /// end the loop itself, closes a window so that the loop ends.
    void run_loop() {
        script.push_back([] { queue_gone_event(99); });
        app_event_loop();
    }
    /// Types the line into the open key-in box and presses Return.
    void type_line(const std::string& line) { platform::inject_keyin_text(line + "\r"); }

    command_tables tables;
    std::vector<std::function<void()>> script;
    std::size_t pass = 0;
    std::vector<std::string> questions;
    bool answer = false;
};

TEST(ButtonRules, PocketMenuConeDragTrackingAndTheStateMachine) {
    struct Case {
        int window, view, button, transition;
        interaction state;
        button_rule rule;
    };
    const Case cases[] = {
        {3, view_main, 2, 2, interaction::show, button_rule::pocket_menu},    // right click, nothing shown
        {3, view_main, 2, 2, interaction::erase, button_rule::state_machine}, // steps to the next element
        {3, -1, 2, 2, interaction::erase, button_rule::pocket_menu},          // outside the views
        {0, -1, 2, 2, interaction::show, button_rule::state_machine},         // the frame itself never
        {0, -1, 0, 2, interaction::erase, button_rule::pocket_menu},          // Ctrl+left always
        {4, view_plan, 1, 2, interaction::show, button_rule::cone_drag},      // click in the plan view
        {4, view_plan, 1, 2, interaction::erase, button_rule::state_machine}, // erasing: the machine
        {4, view_plan, 1, 1, interaction::erase, button_rule::pointer_track}, // press in the plan view
        {3, view_main, 1, 1, interaction::show, button_rule::state_machine},  // press on the main view
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_button(c.window, c.view, c.button, c.transition, c.state), c.rule)
            << c.window << " " << c.view << " " << c.button << " " << c.transition;
}

TEST_F(Loop, ASecondQueuedMenuCommandRunsInTheNextPassAndOtherValuesAreDropped) {
    std::vector<int> ran;
    set_menu_handler(tables, menu_row::fit, [&](double) {
        ran.push_back(15);
        return 1;
    });
    set_menu_handler(tables, menu_row::zoom_in_1_5, [&](double) {
        ran.push_back(16);
        loop_state().leave_loop = true;
        return 1;
    });
    queue_command_event(15 | menu_command_bit);
    queue_command_event(16 | menu_command_bit);
    app_event_loop();
    EXPECT_EQ(ran, (std::vector<int>{15, 16}));

    // A value without the menu bit is not dispatched and does not stay in the queue.
    ran.clear();
    pass = 0;
    reset_event_queues();
    Enable_event_kinds(frame_test::all_kinds);
    queue_command_event(77);
    script = {[] { queue_command_event(16 | menu_command_bit); }};
    run_loop();
    EXPECT_EQ(ran, (std::vector<int>{16}));
    std::int32_t left = 0;
    EXPECT_NE(Peek_command_event(left), 0);
}

TEST_F(Loop, KeyinLinesAreCutTo79AndAssignmentsRunNothing) {
    std::vector<std::string> lines;
    tables.run_line = [&](int) {
        lines.push_back(loop_state().keyin_copy);
        return 1;
    };
    set_keyin_handler(tables, keyin_row::exit, confirm_exit);
    answer = true;
    const std::string long_line = "run " + std::string(96, 'x');
    // The key-in box empties the line when its prompt opens, so lines are typed while it is open;
    // the pass that takes a line only queues a value the loop drops, so the line stays as typed.
    const auto filler = [] { queue_command_event(77); };
    filler();
    script = {[&] { type_line(long_line); }, filler, [&] { type_line("exit = 1"); }, filler,
              [&] { type_line("exit"); }};
    run_loop();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], long_line.substr(0, 79));
    // Only the plain "exit" asked; its "Yes" ended the loop before the script's closing window.
    EXPECT_EQ(questions, (std::vector<std::string>{" Do you wish to exit Panoscope?"}));
    EXPECT_EQ(pass, 6u);
}

TEST_F(Loop, ClosingAsksEachTimeAndNoKeepsTheLoopRunning) {
    close_request();
    script = {[&] { close_request(); },
              [&] {
                  answer = true;
                  close_request();
              }};
    run_loop();
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_TRUE(loop_state().leave_loop);
}

TEST_F(Loop, AbortedLoadingAsksAboutTheDisplaySetFileFirst) {
    loop_state().load_aborted = true;
    answer = false;
    confirm_exit(0);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Display Set information may not be valid");
    EXPECT_TRUE(loop_state().write_dst_anyway);
    EXPECT_FALSE(loop_state().leave_loop);
}

TEST_F(Loop, ButtonsShowSelectAndStepThroughElementsOnTheMainView) {
    view_tables().count = view_table_size;
    view_at(view_main).window = 5;
    view_at(view_plan).window = 6;
    int located = 0, unhighlighted = 0, stepped = 0, menus = 0;
    bool element = true;
    loop_hooks().locate_at_point = [&](view_record&, int, int) { ++located; };
    loop_hooks().locate_has_element = [&] { return element; };
    loop_hooks().locate_unhighlight = [&] { ++unhighlighted; };
    loop_hooks().locate_select_under = [&] { return ++stepped < 2; };
    loop_hooks().pocket_menu = [&] {
        ++menus;
        return -1;
    };
    handle_button(5, 10, 10, 1, 2); // click: shown
    EXPECT_EQ(loop_state().state, interaction::erase);
    handle_button(5, 10, 10, 2, 2); // right click: the next one under the point
    EXPECT_EQ(loop_state().state, interaction::erase);
    handle_button(5, 10, 10, 2, 2); // none left
    EXPECT_EQ(loop_state().state, interaction::show);
    EXPECT_EQ(menus, 0);
    handle_button(5, 10, 10, 2, 2); // now the pocket menu
    EXPECT_EQ(menus, 1);
    handle_button(5, 10, 10, 1, 1); // press: follows the pointer
    EXPECT_EQ(loop_state().state, interaction::select_under);
    element = false;
    handle_button(5, 12, 12, 1, 0); // release over nothing
    EXPECT_EQ(loop_state().state, interaction::show);
    EXPECT_EQ(located, 3);
    EXPECT_GE(unhighlighted, 2);
}

TEST_F(Loop, AStartedTourStepsOnTheTimerThatTookTheBillboardsSlot) {
    reset_timers();
    motion_reset_state();
    motion_mode_reset_state();
    motion_timer_reset_state();
    posform_reset_state();
    motion_hook_table() = motion_hooks{};
    motion_init();
    int steps = 0;
    motion_hook_table().draw_frame = [] {};
    // The tour's last frame: the step shows it and the motion ends.
    motion_hook_table().keyframe_step = [&](int) {
        ++steps;
        return 0;
    };
    loop_hooks().motion_run = [](std::uint32_t pending) { motion_main_loop_input(pending); };
    shell_timer_ids ids;
    loop_hooks().shell_timer = [&](std::int32_t timer) { return shell_timer_event(ids, timer); };

    ASSERT_EQ(Arm_timer(90, 0, ids.billboard), 0);
    ASSERT_EQ(Arm_timer(600, 1, ids.signal), 0);
    // The billboard's one-shot expires: its slot is freed and its event queued.
    const int billboard = ids.billboard;
    Disarm_timer(billboard);
    queue_timer_event(billboard);
    int tour_timer = -1;
    script = {[&] {
        motion_start(motion_keyframes);
        tour_timer = motion_timer_globals().timer;
        queue_timer_event(tour_timer);
    }};
    run_loop();
    EXPECT_EQ(tour_timer, billboard); // the premise: the tour's timer reuses the slot
    EXPECT_EQ(ids.billboard, -1);
    EXPECT_EQ(steps, 1);
    ASSERT_NE(motion_input_ptr(), nullptr);
    EXPECT_EQ(motion_input_ptr()->motion_kind, motion_none);
    motion_exit();
    motion_reset_state();
    motion_hook_table() = motion_hooks{};
    reset_timers();
}

TEST_F(Loop, AStopRequestEndsTheLoopFromACommandsNestedWait) {
    // A command with a loop of its own, like a modal form: it waits for a timer event at a time and
    // ends by itself only after many of them.
    int nested_waits = 0;
    set_keyin_handler(tables, keyin_row::stereo_distances, [&](int) {
        for (; nested_waits < 50; ++nested_waits) {
            if (nested_waits == 3) platform::request_stop(SIGTERM);
            queue_timer_event(7);
            std::uint32_t pending = 0;
            pn::input_wait(EV_TIMER, pending);
            std::int32_t timer = 0;
            Take_timer_event(timer);
        }
        return 1;
    });
    // The line is typed while the key-in box is open, in the pass after a filler value.
    queue_command_event(77);
    script = {[&] { type_line("stereo distances"); }};
    run_loop();
    // The nested loop gave way at its next wait, and the main loop took the request and ended.
    EXPECT_EQ(nested_waits, 3);
    EXPECT_EQ(loop_state().stop_signal, SIGTERM);
    EXPECT_EQ(platform::pending_stop(), 0);
    EXPECT_EQ(pass, 2u); // the filler's pass and the line's, never the script's closing window

    // A request met in the main loop's own wait ends it the same way.
    pass = 0;
    script.clear();
    platform::request_stop(SIGINT);
    queue_command_event(77);
    run_loop();
    EXPECT_EQ(loop_state().stop_signal, SIGINT);
    EXPECT_EQ(pass, 0u);
}

TEST_F(Loop, AStopRequestThatComesWhileACommandRunsBesideTheSignalTimerStillCountsAsAStop) {
    reset_timers();
    shell_timer_ids ids;
    loop_hooks().shell_timer = [&](std::int32_t timer) { return shell_timer_event(ids, timer); };
    ASSERT_EQ(Arm_timer(600, 1, ids.signal), 0);
    // A menu command that waits for nothing (a redraw, say) runs while the terminate request comes;
    // the signal timer's event was taken by the same pass and is handled after the command.
    int ran = 0;
    set_menu_handler(tables, menu_row::fit, [&](double) {
        ++ran;
        platform::request_stop(SIGTERM);
        return 1;
    });
    queue_command_event(15 | menu_command_bit);
    queue_timer_event(ids.signal);
    app_event_loop();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(loop_state().leave_loop);
    EXPECT_EQ(loop_state().stop_signal, SIGTERM) << "the run ends as stopped, not as a confirmed exit";
    EXPECT_EQ(platform::pending_stop(), 0);
    reset_timers();
}

TEST_F(Loop, TheDesktopSessionEndsTheIdleLoopWithoutTheQuestionButNoCommandsWait) {
    app_install_callbacks();
    // A command that waits for input of its own refuses the end of the session.
    bool refused_in_command = false;
    set_keyin_handler(tables, keyin_row::stereo_distances, [&](int) {
        refused_in_command = !platform::session_end_request();
        return 1;
    });
    queue_command_event(77);
    std::thread session_manager;
    script = {[&] { type_line("stereo distances"); },
              [&] {
                  EXPECT_FALSE(platform::session_end_request()) << "the loop is busy between its waits";
                  // The loop waits next with nothing to do; the session manager asks from its thread.
                  session_manager = std::thread([] {
                      for (int tries = 0; !platform::session_end_request(); ++tries) {
                          // Never agreed to: a stop ends the loop, and the checks below fail.
                          if (tries == 5000) return platform::request_stop(SIGTERM);
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      }
                  });
              }};
    app_event_loop();
    session_manager.join();
    reset_app_callbacks();
    EXPECT_TRUE(refused_in_command);
    EXPECT_TRUE(loop_state().leave_loop);
    EXPECT_TRUE(questions.empty()) << "a log-off asks nothing";
    EXPECT_EQ(loop_state().stop_signal, 0) << "and it saves like a confirmed exit";
    EXPECT_FALSE(platform::session_end_request()) << "the loop has ended";
}

TEST_F(Loop, TheLoopAsksTheSixAxisDeviceForDataAndDoesNotPileUpRequests) {
    using namespace spaceball_test;
    reset_timers();
    motion_reset_state();
    motion_timer_reset_state();
    motion_hook_table() = motion_hooks{};
    motion_init();
    spaceball_reset_state();
    pty_device device;
    ASSERT_TRUE(device.open());
    // A device that sends nothing until it is asked, then one packet of no push per request, each
    // 10 ms after the one before, as a slow line sends them.
    bytes zero = escaped(data_packet(1, {0, 0, 0, 0, 0, 0}));
    zero.push_back('\r');
    device.start(false, zero, std::chrono::milliseconds(10));
    spaceball_init();
    ASSERT_EQ(motion_input_ptr()->device_ok, 1);
    for (int i = 0; i < 50 && !spaceball_globals().ports[0].rotation_on; ++i) {
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(spaceball_globals().ports[0].rotation_on);
    EXPECT_EQ(device.requests(), 0) << "the reset itself asks for no data";

    int packets = 0;
    spaceball_globals().handlers.zero_data = [&](int port, int) {
        ++packets;
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the loop passes between packets
        spaceball_request_data();                                  // as the driver's own handler asks
        (void)port;
    };
    loop_hooks().motion_run = [](std::uint32_t) {
        std::int32_t timer = 0;
        while (Take_timer_event(timer) == 0) {
        }
        spaceball_poll();
    };
    // Ends the loop once enough packets came, or when the guard's timer woke a loop left waiting.
    int guard = -1;
    ASSERT_EQ(Arm_timer(180, 0, guard), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    loop_hooks().input_route_posform = [&](std::uint32_t&) {
        if (packets >= 20 || std::chrono::steady_clock::now() > until) queue_gone_event(99);
    };
    app_event_loop();
    EXPECT_GE(packets, 20) << "the device was never asked";
    // One request at a time: requests added by every pass would wait at the device in ever greater
    // numbers. A reply that comes later than the reply wait (a slow build on a loaded machine) is
    // asked for again, and then two requests wait. How many packets come in the pass that sees the
    // twentieth is no measure: a loaded machine that holds the loop between its request and its look
    // for the reply lets the reply come first, and the pass reads on.
    EXPECT_LE(device.most_waiting(), 2);
    EXPECT_LE(device.requests(), packets + 2);
    device.stop();
    spaceball_reset_state();
    motion_exit();
    motion_reset_state();
    reset_timers();
}

TEST_F(Loop, PocketMenuChoiceRunsItsKeyinRow) {
    std::vector<std::string> ran;
    for (int row : {0, 29})
        set_keyin_handler(tables, keyin_row(row), [&, row](int) {
            ran.emplace_back(keyin_names()[std::size_t(row)]);
            return 1;
        });
    int choice = 29;
    loop_hooks().pocket_menu = [&] { return choice; };
    menu_keyin(0);
    choice = -1;
    menu_keyin(0);
    choice = 0;
    handle_button(0, 5, 5, 0, 2); // Ctrl+left click on the frame
    EXPECT_EQ(ran, (std::vector<std::string>{"tile", "toggle shade"}));
}

} // namespace

namespace {

TEST_F(Loop, AFieldColourReachesEveryScreenThatHasColourIndexes) {
    winsys::reset_message_strip();
    msg_fields_colour_all(2, 4);
    msg_fields_colour_all(1, 9);
    const auto& colours = winsys::message_strip().field_colour;
    EXPECT_EQ(colours[0], 9u);
    EXPECT_EQ(colours[1], 4u);
    EXPECT_EQ(colours[2], 7u);
    // A field the strip does not have changes nothing.
    msg_fields_colour_all(5, 1);
    EXPECT_EQ(colours[3], 7u);
    winsys::reset_message_strip();
}

} // namespace
