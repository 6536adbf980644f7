#include <gtest/gtest.h>

#include <set>

#include "pn/shell/app.hpp"
#include "pn/shell/commands.hpp"

namespace {

struct recorder {
    std::vector<std::string> calls;
    command_handlers handlers() {
        command_handlers h;
        h.confirm_exit = [this](int) {
            calls.push_back("exit");
            return 1;
        };
        h.toggle_shade = [this](int) {
            calls.push_back("shade");
            return 1;
        };
        h.run_program_keyin = [this](int) {
            calls.push_back("run");
            return 1;
        };
        h.show_window = [this](double which) {
            calls.push_back("show " + std::to_string(int(which)));
            return 1;
        };
        return h;
    }
};

TEST(KeyinTable, ExactMatchesOnlyAndRunLines) {
    recorder r;
    const command_handlers h = r.handlers();
    const command_tables t = build_command_tables(h);
    const std::pair<const char*, const char*> cases[] = {
        {"toggle shade", "shade"}, {"Toggle shade", ""}, {"toggle shade ", ""}, {"exit", "exit"},
        {"runtime", "run"},        {"run", "run"},       {"zoom in", ""},       {"nonsense", ""},
    };
    for (auto [line, expected] : cases) {
        r.calls.clear();
        keyin_dispatch(t, h, line, 0);
        EXPECT_EQ(r.calls.empty() ? std::string() : r.calls[0], expected) << line;
    }
}

TEST(KeyinTable, RowsInOrderWithoutDuplicatesBeforeTheirTwins) {
    const auto names = keyin_names();
    ASSERT_EQ(names.size(), 83u);
    EXPECT_EQ(names[0], "toggle shade");
    EXPECT_EQ(names[28], "exit");
    EXPECT_EQ(names[29], "tile");
    EXPECT_EQ(names[82], "range");
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
}

TEST(MenuTable, DispatchByRowWithArguments) {
    recorder r;
    const command_tables t = build_command_tables(r.handlers());
    ASSERT_EQ(t.menu.size(), std::size_t(menu_row_count));
    EXPECT_EQ(t.menu[15].help, "Fit Design to Specified View");
    EXPECT_EQ(t.menu[16].argument, 0.66666667);
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + 8)), 1);
    EXPECT_EQ(menu_dispatch(t, menu_command_value(menu_id_base + 54)), 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"exit", "show 2"}));
    // Out of the table, and rows with no command yet, run nothing.
    EXPECT_EQ(menu_command_value(menu_id_base + menu_row_count), 0);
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
    EXPECT_FALSE(drop_after_pass(menu_command_value(menu_id_base + 24)));
}

} // namespace
