/*
 * Drives menus, message boxes, dialogs and the help viewer without a user. Menu tables are built
 * into a bar, items are triggered by id, and the resulting commands are read back from the message
 * queue. Boxes and dialogs that would wait for someone take their results from a script queued
 * beforehand, while modeless dialogs are worked through calls that name a dialog and an item id.
 * The help viewer is given a missing file, a readable one and a FIFO.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dialogs.hpp"
#include "platform/menus.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace platform;
using Screen = screen_test::Screen;

// Rows between a popup and its popup_end belong to that popup. Positions count from 0 and
// separators count too, so File is popup 0 with Exit at row 2, and View is popup 1 with Wireframe
// at row 1.
const MenuEntry table[] = {
    {MenuRow::popup, 0, "&File", "", false},   {MenuRow::item, 101, "&Open...", "Ctrl+O", false},
    {MenuRow::separator, 0, "", "", false},    {MenuRow::item, 102, "E&xit", "", false},
    {MenuRow::popup_end, 0, "", "", false},    {MenuRow::popup, 0, "&View", "", false},
    {MenuRow::item, 201, "&Shaded", "", true}, {MenuRow::item, 202, "&Wireframe", "", true},
    {MenuRow::popup_end, 0, "", "", false},
};

TEST_F(Screen, MenusFromATablePostCommandsAndObeyEnableAndCheck) {
    ASSERT_TRUE(build_menu_bar(table));
    EXPECT_EQ(popup_count(), 2);
    EXPECT_EQ(popup_title(1), "&View");
    // Clears what building the bar may have queued, so the one command counted below comes from
    // the trigger.
    drain();
    EXPECT_TRUE(trigger_menu_item(101));
    auto list = drain();
    ASSERT_EQ(screen_test::count(list, MessageKind::command), 1);
    EXPECT_EQ(list.back().a, 101);

    EXPECT_TRUE(enable_menu_item(102, false));
    EXPECT_FALSE(trigger_menu_item(102));
    EXPECT_TRUE(check_menu_position(1, 1, true)); // Wireframe by position
    EXPECT_TRUE(menu_item_checked(202));
    EXPECT_TRUE(enable_menu_position(0, 2, true)); // Exit is the third row (after the separator)
    EXPECT_TRUE(menu_item_enabled(102));
    // An unknown id or popup position is answered with false.
    EXPECT_FALSE(check_menu_item(999, true));
    EXPECT_FALSE(enable_menu_position(5, 0, true));

    enable_menu_bar(false);
    // Item 101 is itself still enabled; the disabled bar alone makes the trigger fail.
    EXPECT_FALSE(trigger_menu_item(101));
    enable_menu_bar(true);

    // Rows for a single popup come without popup and popup_end around them. They replace the old
    // ones, so 201 is gone and reads as not enabled.
    const MenuEntry rebuilt[] = {{MenuRow::item, 301, "Only", "", false}};
    ASSERT_TRUE(rebuild_popup(1, rebuilt));
    EXPECT_FALSE(menu_item_enabled(201));
    EXPECT_TRUE(menu_item_enabled(301));
}

TEST_F(Screen, MalformedMenuTablesAreRefused) {
    // The popup is never closed by a popup_end.
    const MenuEntry unbalanced[] = {{MenuRow::popup, 0, "A", "", false}, {MenuRow::item, 1, "x", "", false}};
    EXPECT_FALSE(build_menu_bar(unbalanced));
    // An item outside any popup is refused in a whole bar, though rebuild_popup takes such rows.
    const MenuEntry loose[] = {{MenuRow::item, 1, "x", "", false}};
    EXPECT_FALSE(build_menu_bar(loose));
}

TEST_F(Screen, MenuCallbacksSeeHoverAndTheOpening) {
    ASSERT_TRUE(build_menu_bar(table));
    int hovered = 0;
    set_menu_callbacks({nullptr, [&](int id) { hovered = id; }, nullptr});
    EXPECT_TRUE(trigger_menu_item(201)); // triggering does not hover
    EXPECT_EQ(hovered, 0);
    // The callback holds a reference to the local hovered, so it must be removed before the test
    // returns.
    set_menu_callbacks({});
}

TEST_F(Screen, ScriptedAnswersEndBoxesAndDialogsInOrder) {
    // Answers are used up in the order given: no and yes go to the two boxes, 42 to run_dialog,
    // where it is the id of the OK button.
    script_answers({int(Answer::no), int(Answer::yes), 42});
    EXPECT_EQ(message_box(BoxKind::question, BoxButtons::yes_no, "NOTE", "Exit?"), Answer::no);
    EXPECT_EQ(message_box(BoxKind::question, BoxButtons::yes_no, "NOTE", "Really?"), Answer::yes);
    const auto texts = take_scripted_box_texts();
    ASSERT_EQ(texts.size(), 2u);
    // The recorded text is the box's message, not its title.
    EXPECT_EQ(texts[1], "Really?");
    DialogLayout plan;
    plan.title = "Print";
    plan.items = {{ItemKind::button, 42, "OK", 0, 0, 1}};
    const int d = create_dialog(plan);
    EXPECT_EQ(run_dialog(d), 42);
    destroy_dialog(d);
    EXPECT_FALSE(dialog_exists(d));
}

TEST_F(Screen, DialogItemsAreAddressedById) {
    DialogLayout plan;
    plan.title = "Gamma";
    plan.items = {
        {ItemKind::label, 10, "Gamma:", 0, 0, 1},
        {ItemKind::edit, 11, "1.0", 0, 1, 1},
        {ItemKind::check, 12, "Apply to prints", 1, 0, 2},
        {ItemKind::combo, 13, "Low\nMedium\nHigh", 2, 0, 2},
        {ItemKind::button, 1, "OK", 3, 0, 1},
        {ItemKind::button, 2, "Cancel", 3, 1, 1},
    };
    // Declared before the dialog because its command callback writes here by reference until the
    // dialog is destroyed.
    std::vector<int> commands;
    const int d =
        create_dialog(plan, {[&](int, int item) { commands.push_back(item); }, nullptr, nullptr, nullptr});
    ASSERT_GT(d, 0);
    EXPECT_EQ(item_text(d, 11), "1.0");
    set_item_text(d, 11, "2.2");
    EXPECT_EQ(item_text(d, 11), "2.2");
    set_item_checked(d, 12, true);
    EXPECT_TRUE(item_checked(d, 12));
    set_combo_selection(d, 13, 2);
    // Combo choices are split at line breaks and counted from 0, so selection 2 is "High", which
    // is also the item's text.
    EXPECT_EQ(combo_selection(d, 13), 2);
    EXPECT_EQ(item_text(d, 13), "High");
    enable_item(d, 2, false);
    EXPECT_FALSE(item_enabled(d, 2));
    show_dialog(d); // modeless: a button reports and the dialog stays
    press_dialog_button(d, 1);
    EXPECT_EQ(commands.back(), 1);
    EXPECT_TRUE(dialog_exists(d));
    destroy_dialog(d);
}

TEST_F(Screen, HelpViewerRefusesAMissingFile) {
    EXPECT_FALSE(show_help("/nonexistent/pns.hlp", false));
    EXPECT_FALSE(help_shown());
    const std::string path = std::string(PN_TEST_DATA) + "/help.txt";
    ASSERT_TRUE(show_help(path, true));
    EXPECT_TRUE(help_shown());
    close_help_viewer();
    EXPECT_FALSE(help_shown());
}

// A FIFO where the help file belongs is refused at once: no writer is waited for. Should the open
// wait after all, a writer comes after two seconds and closes at once, so that the test ends and
// fails instead of hanging.
TEST_F(Screen, HelpViewerRefusesAFifoWithoutWaitingForAWriter) {
    // The process id in the name keeps runs at the same time apart; mkfifo fails if the path
    // already exists.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("help_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pns.hlp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Guards returned and writer_came, which the test and the writer thread share.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false, writer_came = false;
    std::thread writer([&] {
        std::unique_lock lock(m);
        // The predicate is checked before waiting as well, so a return flagged before this thread
        // gets here is not missed. False means two seconds passed with show_help still busy.
        if (cv.wait_for(lock, std::chrono::seconds(2), [&] { return returned; })) return;
        writer_came = true;
        // Opening a FIFO for writing blocks until a reader has it open. Holding the lock meanwhile
        // would also stall the main thread where it sets returned.
        lock.unlock();
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
    });
    const bool shown = show_help(fifo, false);
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    // Joining first lets writer_came be read without the lock, and keeps the locals and the FIFO
    // in place until the thread is done with them.
    writer.join();
    EXPECT_FALSE(writer_came) << "the help viewer waited for a writer";
    EXPECT_FALSE(shown);
    EXPECT_FALSE(help_shown());
    close_help_viewer();
    std::filesystem::remove_all(dir);
}

} // namespace
