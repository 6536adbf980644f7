// "Find object": each shown object fits the main view to its whole element and highlights it.
#include <gtest/gtest.h>

#include "pn/model/labels_search.hpp"
#include "pn/model/symbology.hpp"

namespace {

TEST(ObjectSearch, PickFitsAndHighlightsTheWholeElement) {
    object_methods().extreme_points[obj_shape] = extreme_points_default;
    display_object a, b;
    a.type = b.type = obj_shape;
    a.low = {0, 0, 0};
    a.high = {1, 1, 1};
    b.low = {5, -2, 0};
    b.high = {6, 0, 3};
    element_group group;
    group.objects = &a;
    a.group = b.group = &group;
    a.next_of_element = &b;

    view_record view;
    std::vector<display_object*> highlighted;
    std::vector<base::Vec3> fitted;
    std::vector<std::string> calls;
    object_search_hooks h;
    h.main_view = [&] { return &view; };
    h.fit_directions = [](base::Vec3* d) {
        d[0] = {1, 0, 0};
        d[1] = {-1, 0, 0};
        return 2;
    };
    h.fit_extents = [&](int n, const base::Vec3* p, const base::Vec3*) { fitted.assign(p, p + n); };
    h.highlight_object = [&](display_object& o) { highlighted.push_back(&o); };
    h.highlight_end = [&] { calls.push_back("end"); };
    h.describe = [&](display_object&) { calls.push_back("describe"); };
    object_search_set_hooks(h);

    object_search_pick(b);
    EXPECT_EQ(highlighted, (std::vector<display_object*>{&a, &b}));
    ASSERT_EQ(fitted.size(), 2u);
    EXPECT_EQ(fitted[0].x, 0); // least along +x: the first object's low side
    EXPECT_EQ(fitted[1].x, 6); // least along -x: the second object's high side
    EXPECT_EQ(calls, (std::vector<std::string>{"end", "describe"}));

    // Browsing that ends with cancel puts the main view back; the menu bar is greyed meanwhile.
    bool restored = false;
    std::vector<bool> menu;
    h.menu_bar = [&](bool on) { menu.push_back(on); };
    h.search_form = [&](std::vector<display_object*>& found) {
        found = {&a, &b};
        return true;
    };
    h.keep_main_view = [&]() -> std::function<void()> { return [&] { restored = true; }; };
    int browsed = 0;
    h.browse = [&](std::vector<display_object*>& found, const std::function<void(display_object&)>& pick) {
        for (display_object* o : found)
            pick(*o), ++browsed;
        return false;
    };
    object_search_set_hooks(h);
    find_object();
    EXPECT_EQ(browsed, 2);
    EXPECT_TRUE(restored);
    EXPECT_EQ(menu, (std::vector<bool>{false, true}));
    object_search_set_hooks({});
}

} // namespace
