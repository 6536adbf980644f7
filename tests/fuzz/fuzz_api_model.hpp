// The small model that the fuzz targets of the programming interface start each input from:
// elements on a few levels, some of two objects, two display sets (one moved and coloured), three
// tags, every object holding a handle (8, 16, ...), so that requests name live objects as often as
// forged ones.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/status.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/evaluate.hpp"
#include "pn/display_sets/lines.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/found_list.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/placement.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tags.hpp"
#include "pn/views/levels.hpp"
#include "rdzeps/zeps_element.hpp"

inline void fuzz_api_define(int id, std::string_view name, const char* text) {
    dset_record& r = dset_use_slot(id);
    r.name = name;
    dset_parse_lines(dset_text_lines(text), r.lines, name);
    dset_resolve_display_lines(r.lines);
    dset_evaluate_new(id);
}

inline void fuzz_api_build_model() {
    found_list_clear();
    tags_reset();
    model_reset();
    handles_reset_for_tests();
    view_table_reset();
    levels_reset();
    symbology_set_hooks({});
    octree_set_hooks({});
    objects_init();
    rtree_init({-1000, -1000, -1000}, {1000, 1000, 1000});
    symbology_begin_master();
    dset_init_records();
    dset_membership_alloc(0);
    dset_manip_reset();
    dset_manip_set_hooks({});

    zeps_place_head head{3, 7, 0x808080, 0x0066E5};
    zeps_place_tail tail{};
    std::int64_t element = 0;
    for (int i = 0; i < 12; ++i) {
        zeps_set_element_number(++element);
        head.level = std::uint8_t(3 + i % 3);
        head.colour_index = std::uint8_t(1 + i % 2);
        const float x = float(10 * i);
        const std::vector<base::Vec3> v{{x, 0, 0}, {x + 2, 0, 0}, {x + 2, 2, 0}, {x, 2, 0}};
        place_shape(head, v, tail);
        if (i % 4 == 0) place_shape(head, v, tail); // a second object of the same element
    }
    fuzz_api_define(1, "threes", "find level 3");
    fuzz_api_define(2, "not fours", "find all but level 4\nadd display threes");
    dset_record& moved = *dset_get(2);
    moved.has_move = moved.move = true;
    moved.dist_delta = {5, 0, 0};
    dset_reapply_manipulations({2}, true);

    tags_set_hooks({});
    pntag_init_symbology();
    for (int n = 1; n <= 3; ++n) {
        tag_new_fields f;
        f.number = n;
        f.display = f.location = {double(n), 1, 0};
        f.size = 5;
        f.text = n == 2 ? "valve V-2" : "pump P-1";
        pntag_new_record(std::move(f));
    }
    tags_globals().last_number = 3;
    tags_globals().hooks.object_deleted = [](display_object& o) { handles_forget(&o); };

    objects_for_each([](display_object& o) { return handle_of(&o), 0; });
    for (const auto& [number, tag] : tags_globals().by_number)
        handle_of(tag.get());
}

/// No status output and no boxes: the display sets' notes and questions go nowhere.
inline void fuzz_api_quiet() {
    base::set_status_sink([](std::string_view) {});
    dset_ui_hooks quiet;
    quiet.note = [](const std::string&) {};
    quiet.error_box = [](const std::string&, const std::string&, const std::string&) {};
    dset_ui_set_hooks(quiet);
}

/// Whether a function number runs in process: not those that wait for the user, write files where
/// the request says, draw into or change the view windows and the screen, or end the program; the
/// end-to-end fuzz sends those to a running viewer. Numbers past the tables run, and answer 2.
inline bool fuzz_api_runs_here(std::uint32_t n) {
    static const std::unordered_set<std::uint32_t> elsewhere = {1,  2,  4,  5,  6,  14, 17, 18, 19, 24,
                                                                25, 26, 36, 37, 38, 40, 41, 42, 43, 51,
                                                                61, 62, 64, 65, 66, 67, 68, 69, 70};
    return !elsewhere.contains(n);
}

/// The message protocol's dispatcher started without a transport, its replies taken and answered 0.
inline void fuzz_api_start_in_process() {
    fuzz_api_quiet();
    api_set_started_for_tests(true);
    api_fill_function_table();
    api_set_reply_sink([](std::span<const std::uint8_t>) { return 0u; });
}
