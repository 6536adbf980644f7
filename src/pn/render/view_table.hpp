// The three view records and the table that reaches them by view number.
//
// The records live for the whole run. Full-screen, snapshot and print code may point an entry of the
// table at a copy of a record for a while, so code reaches a view through the table each time and
// never keeps the address.
#pragma once

#include <array>

#include "pn/shapes/view_record.hpp"

struct view_table_state {
    std::array<view_record, view_table_size> records{}; ///< main, plan, elevation
    std::array<view_record*, view_table_size> table{};  ///< by view number
    int count = 0;                                      ///< 0 until the three views exist, then 3
};

/// The table's state (tests reset it with view_table_reset).
view_table_state& view_tables();
/// Points the table at the three records and numbers them 0, 1, 2; count stays 0.
void view_table_reset();
/// The view of a number 0..2 through the table.
view_record& view_at(int number);
/// Views that exist (0 before start-up has made them).
int view_count();
