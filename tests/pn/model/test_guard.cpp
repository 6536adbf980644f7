/*
 * Checks that a display object whose method faults is marked bad while the work goes on with the
 * other objects. Installing the guard replaces the entries of the shared method table with
 * wrappers, and uninstalling puts the earlier entries back. The tests therefore set their own
 * methods in the table first. Real memory faults are raised by writing to a page that allows no
 * access.
 */
#include <sys/mman.h>

#include <csignal>

#include "model_fixture.hpp"
#include "pn/model/guard.hpp"

namespace {

class Guard : public ModelTest {};

/// A page that faults when touched.
volatile int* forbidden_page() {
    // PROT_NONE forbids reads and writes alike, so touching the page raises a signal. The static
    // makes one mapping serve every call.
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}
volatile int* nowhere = forbidden_page();

void faulting_draw(display_object&, const view_record&) {
    *nowhere = 1;
}
void quiet_draw(display_object&, const view_record&) {}

TEST_F(Guard, AFaultMarksTheObjectBadAndReportsOnce) {
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    next_element();
    place_ellipse(head, circle({0, 0, 3}, 1), tail);
    auto all = objects();
    // This has to come before the install, so that the wrapper encloses this method and the last
    // uninstall restores it.
    object_methods().draw_wire[obj_ellipse] = faulting_draw;
    int boxes = 0;
    guard_set_report_box([&](const char*, const char* caption) {
        EXPECT_STREQ(caption, "Panoscope");
        ++boxes;
    });
    view_record view;
    messages.clear();
    guard_draw_install();
    guard_draw_install(); // nested: still one set of wrappers
    for (display_object* o : all)
        object_methods().draw_wire[std::size_t(o->type)](*o, view);
    guard_draw_uninstall();
    // Two installs need two uninstalls: after the first one the wrapper is still in place.
    EXPECT_NE(object_methods().draw_wire[obj_ellipse], faulting_draw);
    bad_objects_report();
    guard_draw_uninstall();
    EXPECT_EQ(object_methods().draw_wire[obj_ellipse], faulting_draw);
    for (display_object* o : all)
        EXPECT_TRUE(o->flags & object_flag::bad);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Restarted with error handlers, marking bad objects");
    EXPECT_NE(messages[1].find("Type = ELLIPSE, Level =  3, Color =  7"), std::string::npos);
    EXPECT_EQ(messages[3], "Error handlers uninstalled, bad objects will not display");
    // Both ellipses faulted, but the box is shown once for the whole pass.
    EXPECT_EQ(boxes, 1);
    guard_set_report_box({});
}

TEST_F(Guard, APassWithoutFaultsReportsNothing) {
    object_methods().draw_wire[obj_ellipse] = quiet_draw;
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    messages.clear();
    guard_draw_install();
    view_record view;
    object_methods().draw_wire[obj_ellipse](*last(), view);
    bad_objects_report();
    guard_draw_uninstall();
    // The restart and uninstall messages belong to passes in which something faulted; a quiet
    // install and uninstall adds none.
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(last()->flags & object_flag::bad);
}

TEST_F(Guard, APickThatFaultsRunsAgainGuardedAndSkipsTheBadObject) {
    place_ellipse(head, circle({0, 0, 0}, 1), tail);
    next_element();
    place_ellipse(head, circle({5, 0, 0}, 1), tail);
    auto all = objects();
    // Being static, this can be used in the lambda below without a capture.
    static display_object* victim = all[0];
    object_methods().locate_range[obj_ellipse] = [](display_object& o, const pick_ray& r, hit_list& h,
                                                    const view_record& v, bool one) {
        if (&o == victim) *nowhere = 2;
        locate_range_default(o, r, h, v, one);
    };
    display_object* objs[4];
    double dist[4];
    hit_list hits{objs, dist, 0};
    view_record view;
    rtree_locate_range({{-10, 0, 0}, {1, 0, 0}}, hits, view, false);
    EXPECT_TRUE(victim->flags & object_flag::bad);
    ASSERT_EQ(hits.count, 1);
    // The object behind the bad one is still found, and it is counted once.
    EXPECT_EQ(objs[0], all[1]);
    hit_list again{objs, dist, 0};
    messages.clear();
    rtree_locate_range({{-10, 0, 0}, {1, 0, 0}}, again, view, false);
    EXPECT_EQ(again.count, 1);
    // The second pick passes over the marked object without calling its method, so there is no new
    // fault to report.
    EXPECT_TRUE(messages.empty());
}

} // namespace
