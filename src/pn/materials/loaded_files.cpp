/*
 * Finds loaded design files by binary search in the file table's sorted orders, and builds paths
 * from its entries. The two look-ups share one template and differ in the index and the name they
 * read from an entry; that name must be the one the index is sorted by.
 */
#include "pn/materials/loaded_files.hpp"

#include <algorithm>

#include "base/natural_order.hpp"
#include "pn/materials/material_file.hpp"
#include "pn/model/file_table.hpp"

namespace {

template <typename Key>
int find_sorted(const std::vector<std::uint16_t>& order, std::string_view name, Key key) {
    const auto it =
        std::lower_bound(order.begin(), order.end(), name, [&](std::uint16_t file, std::string_view n) {
            const file_entry* e = file_table_entry(file);
            return e && base::natural_cmp(key(*e), n) < 0;
        });
    if (it == order.end()) return -1;
    const file_entry* e = file_table_entry(*it);
    // The search stops at the first entry not below the name, which may be another file: file3.dgn
    // among file2.dgn and file10.dgn stops at file10.dgn, so only an exact match counts.
    return e && key(*e) == name ? int(*it) : -1;
}

} // namespace

int file_find_by_name(std::string_view name) {
    return find_sorted(file_table_by_name(), name,
                       [](const file_entry& e) -> const std::string& { return e.name; });
}

int file_find_by_display_name(std::string_view name) {
    // A file whose logical name is its own name keeps no copy of it; the index is sorted by name then.
    return find_sorted(file_table_by_logical_name(), name, [](const file_entry& e) -> const std::string& {
        return e.logical_is_name ? e.name : e.logical_name;
    });
}

std::string loaded_file_path(int file_number) {
    const file_entry* e = file_table_entry(file_number);
    if (!e) return "";
    return (e->directory ? *e->directory : std::string()) + e->name;
}

std::string loaded_file_material_file(int file_number) {
    const std::string path = loaded_file_path(file_number);
    return path.empty() ? path : mat_make_file_name(path, "mat");
}
