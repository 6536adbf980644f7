/*
 * The view table is one function-local static, built on first use, and both the reset and the
 * lookup go through it. A lookup answers the record its entry points at now, which need not be one
 * of the state's own.
 */
#include "pn/render/view_table.hpp"

view_table_state& view_tables() {
    static view_table_state state = [] {
        view_table_state s;
        for (int i = 0; i < view_table_size; ++i) {
            s.records[std::size_t(i)].view_number = i;
            s.table[std::size_t(i)] = &s.records[std::size_t(i)];
        }
        return s;
    }();
    return state;
}

void view_table_reset() {
    auto& s = view_tables();
    for (int i = 0; i < view_table_size; ++i) {
        s.records[std::size_t(i)] = view_record{};
        s.records[std::size_t(i)].view_number = i;
        s.table[std::size_t(i)] = &s.records[std::size_t(i)];
    }
    s.count = 0;
}

view_record& view_at(int number) {
    auto& s = view_tables();
    // A number out of range falls back to entry 0, so the index stays inside the table.
    const int n = number >= 0 && number < view_table_size ? number : 0;
    return *s.table[std::size_t(n)];
}

int view_count() {
    return view_tables().count;
}
