/*
 * Checks the key-in and menu tables from building through binding to dispatch: a row enum value
 * picks the entry, a handler is bound to it once, and a typed line or a menu value then runs it.
 * Most dispatch tests use a recorder whose handlers note their names, so the order and choice of
 * calls can be compared. Other tests look at the row names, the menu bar, the fully wired tables
 * and the built-in message catalogue. The status sink and the catalogue are set through global
 * calls, so the tests that change them set them again before they end.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/status.hpp"
#include "pn/shell/app.hpp"
#include "pn/shell/commands.hpp"
#include "pn/ui/messages.hpp"
#include "resources/embedded.hpp"

namespace {

// Handlers made here capture this recorder's address, so it must outlive the tables it hands out
// and must not be copied or moved while they are in use.
struct recorder {
    std::vector<std::string> calls;
    command_tables tables() {
        command_tables t = build_command_tables();
        // The handler keeps the bare pointer, not a copy of the text, so names must be string
        // literals or live as long as the table.
        auto keyin = [this](const char* name) {
            return [this, name](int) {
                calls.push_back(name);
                return 1;
            };
        };
        EXPECT_TRUE(set_keyin_handler(t, keyin_row::exit, keyin("exit")));
        EXPECT_TRUE(set_keyin_handler(t, keyin_row::toggle_shade, keyin("shade")));
        // keyin_row_count is one past the last row, so the refusal shows that the bounds are
        // checked.
        EXPECT_FALSE(set_keyin_handler(t, keyin_row(keyin_row_count), keyin("none")));
        EXPECT_FALSE(set_menu_handler(t, menu_row::none, keyin_as_menu(keyin("none"))));
        t.run_line = keyin("run");
        set_menu_handler(t, menu_row::exit, keyin_as_menu(keyin("exit")));
        for (menu_row row :
             {menu_row::show_main_view, menu_row::show_plan_view, menu_row::show_elevation_view,
              menu_row::show_position_form, menu_row::show_text_window})
            set_menu_handler(t, row, [this](double which) {
                // The row's double argument is cut to an int for the record: an argument of 2.0 is
                // noted as "show 2".
                calls.push_back("show " + std::to_string(int(which)));
                return 1;
            });
        return t;
    }
};

TEST(KeyinTable, ExactMatchesOnlyAndRunLines) {
    recorder r;
    const command_tables t = r.tables();
    // An empty second text means that no recorded handler may run. Case and a trailing space both
    // count, while "runtime" reaches run_line because only the start of the line has to match
    // "run".
    const std::pair<const char*, const char*> cases[] = {
        {"toggle shade", "shade"}, {"Toggle shade", ""}, {"toggle shade ", ""}, {"exit", "exit"},
        {"runtime", "run"},        {"run", "run"},       {"zoom in", ""},       {"nonsense", ""},
    };
    for (auto [line, expected] : cases) {
        r.calls.clear();
        keyin_dispatch(t, line, 0);
        EXPECT_EQ(r.calls.empty() ? std::string() : r.calls[0], expected) << line;
    }
}

TEST(KeyinTable, RowsInOrderWithoutDuplicatesBeforeTheirTwins) {
    const auto names = keyin_names();
    // Stops the test here on a mismatch, since the loop below indexes names by row number.
    ASSERT_EQ(names.size(), std::size_t(keyin_row_count));
    // The named rows are the table's rows, the pocket menu's first thirty among them.
    const std::pair<keyin_row, std::string_view> rows[] = {
        {keyin_row::toggle_shade, "toggle shade"},
        {keyin_row::exit, "exit"},
        {keyin_row::tile, "tile"},
        {keyin_row::two_button_spaced, "2 button"},
        {keyin_row::zoom_in_1_5, "zoom in 1.5"},
        {keyin_row::range, "range"},
    };
    for (auto [row, name] : rows)
        EXPECT_EQ(names[std::size_t(row)], name);
    EXPECT_EQ(int(keyin_row::tile), 29);
    // A set keeps one of each name, so its size falls below the table's as soon as a name is
    // repeated.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
}

TEST(MenuTable, DispatchByRowWithArguments) {
    recorder r;
    const command_tables t = r.tables();
    ASSERT_EQ(t.menu.size(), std::size_t(menu_row_count));
    EXPECT_EQ(t.menu[std::size_t(menu_row::fit)].help, "Fit Design to Specified View");
    // The comparison is exact: the table must hold this same eight-digit rounding, as 2.0 / 3.0 is
    // a different double.
    EXPECT_EQ(t.menu[std::size_t(menu_row::zoom_in_1_5)].argument, 0.66666667);
    EXPECT_EQ(t.menu[std::size_t(menu_row::annotations)].help, "Set Main View to Display Annotations");
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + 8)), 1);
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + 54)), 1);
    // Row 8 is exit, and row 54 is one of the show rows, with the argument 2.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"exit", "show 2"}));
    // Out of the table, and rows with no command yet, run nothing.
    EXPECT_EQ(menu_command_value(menu_id_base + menu_row_count), 0);
    // The bit is set by hand so that the value reaches menu_dispatch without the range check in
    // menu_command_value.
    EXPECT_EQ(menu_dispatch(t, menu_command_bit | 67), 0);
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + 1)), 0);
}

TEST(MenuTable, EveryMenuBarItemHasARow) {
    for (const auto& row : menu_bar_rows()) {
        if (row.row != platform::MenuRow::item || row.id == 0x2000) continue;
        EXPECT_NE(menu_command_value(row.id), 0) << row.text;
    }
}

TEST(MainLoop, OnlyValuesThatAreNoMenuCommandAreDroppedAfterAPass) {
    EXPECT_TRUE(drop_after_pass(0));
    EXPECT_TRUE(drop_after_pass(17));
    EXPECT_FALSE(drop_after_pass(menu_command_value(menu_id_base + int(menu_row::wireframe))));
}

} // namespace
TEST(CommandTables, ASecondBindingIsRefusedReportedAndTheFirstKept) {
    command_tables t = build_command_tables();
    std::string reported;
    // The sink refers to the local string, so the earlier sink is put back before this test ends.
    const base::StatusSink before =
        base::set_status_sink([&](std::string_view text) { reported.append(text); });
    std::vector<int> ran;
    // push_back returns nothing, so the comma passes on the number after it; each handler has its
    // own number, which tells from the result which one ran.
    EXPECT_TRUE(set_keyin_handler(t, keyin_row::fit, [&](int) { return ran.push_back(1), 1; }));
    EXPECT_FALSE(set_keyin_handler(t, keyin_row::fit, [&](int) { return ran.push_back(2), 2; }));
    EXPECT_TRUE(set_menu_handler(t, menu_row::refresh_all, [&](double) { return ran.push_back(3), 3; }));
    EXPECT_FALSE(set_menu_handler(t, menu_row::refresh_all, [&](double) { return ran.push_back(4), 4; }));
    base::set_status_sink(before);
    EXPECT_EQ(keyin_dispatch(t, "fit", 0), 1);
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + int(menu_row::refresh_all))), 3);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    // One count serves both tables: one refused key-in and one refused menu row make 2.
    EXPECT_EQ(t.refused_bindings, 2);
    EXPECT_NE(reported.find("key-in \"fit\""), std::string::npos) << reported;
    EXPECT_NE(reported.find("menu row 64"), std::string::npos) << reported;
}

TEST(WiredTables, EveryKeyInAndMenuRowHasAHandler) {
    const command_tables t = wired_command_tables();
    // Each part of the program binds only its own rows, each once.
    EXPECT_EQ(t.refused_bindings, 0);
    // Names and row numbers are gathered rather than counted, so that a failure prints which rows
    // have no handler.
    std::set<std::string> keyins;
    for (const auto& k : t.keyins)
        if (!k.handler) keyins.emplace(k.name);
    std::set<int> rows;
    for (int r = 1; r < int(t.menu.size()); ++r)
        if (!t.menu[std::size_t(r)].handler) rows.insert(r);
    EXPECT_EQ(keyins, std::set<std::string>{});
    EXPECT_EQ(rows, std::set<int>{});
    EXPECT_TRUE(t.run_line);
}

TEST(Catalogue, TheBuiltInCatalogueDescribesEveryPocketMenuCommand) {
    // The embedded resources go in first, because the directory named next offers no catalogue
    // file to read.
    resources::install_embedded_resources();
    pn::load_message_catalogue("/nonexistent-program-directory");
    EXPECT_EQ(pn::translate("toggle shade"), "Toggle Display Between Wireframe / Shaded");
    EXPECT_EQ(pn::translate("exit"), "Exit Panoscope");
    EXPECT_EQ(pn::translate("Select new center point"), "Enter new center point");
    const auto names = keyin_names();
    constexpr std::size_t pocket_buttons = 30;
    ASSERT_GE(names.size(), pocket_buttons);
    // Text that comes back unchanged is taken as having no entry in the catalogue.
    for (std::size_t k = 0; k < pocket_buttons; ++k)
        EXPECT_NE(pn::translate(names[k]), names[k]) << names[k];
    pn::load_message_catalogue_text("");
}
