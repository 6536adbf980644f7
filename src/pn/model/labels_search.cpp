/*
 * Runs the search command as a chain of hooks: the form fills a list, its first object is shown,
 * and the browsing hook may call object_search_pick again for others. The static hook set is the
 * only state kept between calls. Each hook is tested before use, so an unset one drops just its
 * own step. Showing an object ends the previous highlight first, so highlights do not pile up.
 */
#include "pn/model/labels_search.hpp"

#include <array>

#include "pn/model/symbology.hpp"

namespace {

object_search_hooks& hooks() {
    static object_search_hooks h;
    return h;
}

/// Calls visit for every object of the object's element (the object alone when it has no group).
template <typename Visit> void for_each_of_element(display_object& object, Visit visit) {
    if (!object.group) {
        visit(object);
        return;
    }
    for (display_object* o = object.group->objects; o; o = o->next_of_element)
        visit(*o);
}

} // namespace

void object_search_set_hooks(object_search_hooks h) {
    hooks() = std::move(h);
}

void object_search_pick(display_object& object) {
    const object_search_hooks& h = hooks();
    if (h.highlight_end) h.highlight_end();
    std::array<base::Vec3, object_search_fit_directions> directions{}, points{};
    int n =
        h.fit_directions ? std::min(h.fit_directions(directions.data()), object_search_fit_directions) : 0;
    if (h.describe) h.describe(object);
    const view_record* view = h.main_view ? h.main_view() : nullptr;
    if (view && n > 0) {
        int seen = 0;
        const object_method_tables& m = object_methods();
        for_each_of_element(object, [&](display_object& o) {
            if (o.type < 0 || o.type >= object_table_slots) return;
            if (auto extreme = m.extreme_points[std::size_t(o.type)])
                extreme(o, *view, n, points.data(), directions.data(), seen);
        });
        // The count stays zero when no object of the element has an extreme-points method; the
        // view is then left alone rather than fitted to zero-filled points.
        if (seen > 0 && h.fit_extents) h.fit_extents(n, points.data(), directions.data());
    }
    if (h.highlight_object) for_each_of_element(object, [&](display_object& o) { h.highlight_object(o); });
}

void find_object() {
    const object_search_hooks& h = hooks();
    if (h.menu_bar) h.menu_bar(false);
    std::vector<display_object*> found;
    if (h.search_form && h.search_form(found) && !found.empty()) {
        if (h.textwin_clear) h.textwin_clear();
        // Taken before the first pick, because picking refits the main view and a later copy would
        // already hold the fitted one.
        std::function<void()> restore = h.keep_main_view ? h.keep_main_view() : nullptr;
        object_search_pick(*found.front());
        bool accepted = h.browse ? h.browse(found, [](display_object& o) { object_search_pick(o); }) : true;
        if (h.highlight_end) h.highlight_end();
        if (!accepted) {
            if (h.textwin_clear) h.textwin_clear();
            if (restore) restore();
        }
    }
    found.clear();
    if (h.menu_bar) h.menu_bar(true);
}
