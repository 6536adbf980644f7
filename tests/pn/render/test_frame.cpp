#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "alloc_count.hpp"
#include "bare_gl_view.hpp"
#include "platform/gl_surface.hpp"
#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/highlight.hpp"
#include "pn/render/traversal.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"

namespace {

using base::Vec3f;

constexpr int width = 640, height = 480;
constexpr std::uint32_t background = 0x203040;

std::atomic<int> draws{0};

struct test_box : display_object {
    std::uint32_t colour = 0;
};

/// A lit box over the object's range, in the object's colour.
void draw_box(display_object& o, const view_record&) {
    draws.fetch_add(1, std::memory_order_relaxed);
    platform::gl_recorder& rec = gl_rec();
    const std::uint32_t c = static_cast<const test_box&>(o).colour;
    const std::array<float, 4> colour{float((c >> 16) & 0xff) / 255, float((c >> 8) & 0xff) / 255,
                                      float(c & 0xff) / 255, 1};
    rec.material_diffuse(colour);
    rec.material_ambient(colour);
    const Vec3f l = o.low, h = o.high;
    // Six faces, each a strip of four corners wound counter-clockwise from outside.
    const Vec3f faces[6][4] = {
        {{l.x, l.y, l.z}, {h.x, l.y, l.z}, {l.x, l.y, h.z}, {h.x, l.y, h.z}}, // -y
        {{h.x, h.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}}, // +y
        {{l.x, h.y, l.z}, {l.x, l.y, l.z}, {l.x, h.y, h.z}, {l.x, l.y, h.z}}, // -x
        {{h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}}, // +x
        {{l.x, l.y, h.z}, {h.x, l.y, h.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z}}, // +z
        {{l.x, h.y, l.z}, {h.x, h.y, l.z}, {l.x, l.y, l.z}, {h.x, l.y, l.z}}, // -z
    };
    const Vec3f normals[6] = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        rec.normal(normals[f].x, normals[f].y, normals[f].z);
        rec.begin(platform::gl_primitive::triangle_strip);
        for (const Vec3f& p : faces[f])
            rec.vertex(p.x, p.y, p.z);
        rec.end();
    }
}

/// The box drawn once for each unit of its edge: objects whose recording differs much in size.
void draw_box_repeated(display_object& o, const view_record& view) {
    const int times = std::max(1, int(o.high.x - o.low.x));
    for (int i = 0; i < times; ++i)
        draw_box(o, view);
}

/// Writes the pixels as a binary PPM when PN_RENDER_PICTURES names a folder.
void keep_picture(const std::vector<std::uint32_t>& px, const std::string& name) {
    const char* dir = std::getenv("PN_RENDER_PICTURES");
    if (!dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (std::uint32_t p : px) {
            const unsigned char rgb[3] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
    }
}

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!platform::gl_available()) GTEST_SKIP() << "no off-screen OpenGL here";
        window_ = render_test::open_bare_window(width, height);
        ASSERT_GT(window_, 0);

        model_reset();
        objects_init();
        rtree_init({-100, -100, -100}, {100, 100, 100});
        object_methods().draw_shaded[obj_shape] = draw_box;
        object_methods().draw_wire[obj_shape] = draw_box;

        ASSERT_GT(render_test::reset_renderer(), 0);
        view_record& v = render_test::make_main_view(window_, width, height, 1920, background);
        ASSERT_NE(v.gl_contexts[0], 0);
    }
    void TearDown() override {
        if (!platform::gl_available()) return;
        view_gl_delete(view());
        traversal_reset();
        render_frame_reset();
        model_reset();
        platform::destroy_window(window_);
    }

    view_record& view() { return view_at(view_main); }

    display_object& box(Vec3f low, Vec3f high, std::uint32_t colour) {
        auto& o = objects_.emplace_back();
        o.type = obj_shape;
        o.colour = colour;
        o.low = low;
        o.high = high;
        rtree_insert(rtree_root(), o, low, high, false);
        return o;
    }

    /// `count` boxes one high in rows of `columns` on the plane y = 0, `step` apart from (x, z) on,
    /// each `size` wide and deep.
    void box_grid(int count, int columns, float step, float size, float x, float z, std::uint32_t colour) {
        for (int i = 0; i < count; ++i) {
            const int row = i / columns, column = i % columns;
            box({float(column) * step + x, 0, float(row) * step + z},
                {float(column) * step + (x + size), 1, float(row) * step + (z + size)}, colour);
        }
    }

    /// `count` boxes of random colours on a coarse grid, so that many faces lie in one plane and the
    /// drawing order decides, seen from an eye off every axis.
    void scattered_boxes(unsigned seed, int count) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> cell(-12, 12), size(1, 4), colour(0, 0xFFFFFF);
        for (int i = 0; i < count; ++i) {
            const Vec3f low{float(cell(random)) * 2, float(cell(random)) * 2, float(cell(random)) * 2};
            const float s = float(size(random)) * 2;
            box(low, {low.x + s, low.y + s, low.z + s}, std::uint32_t(colour(random)));
        }
        view().eye = {40, -90, 30};
    }

    std::vector<std::uint32_t> pixels() {
        return platform::gl_read_colour(gl_context_real(view().gl_contexts[0]), platform::gl_buffer::front, 0,
                                        0, width, height);
    }

    int window_ = 0;
    std::deque<test_box> objects_;
};

std::uint32_t at(const std::vector<std::uint32_t>& px, int x, int y) {
    return px[std::size_t(y) * width + std::size_t(x)];
}

TEST_F(Frame, ABoxDrawnThroughTheRecorderReachesTheWindow) {
    box({-10, -10, -10}, {10, 10, 10}, 0xFF0000);
    view_update(view());
    const auto px = pixels();
    keep_picture(px, "box");
    EXPECT_EQ(at(px, 5, 5), background);
    const std::uint32_t centre = at(px, width / 2, height / 2);
    // Lit red: no green or blue, some red.
    EXPECT_GT((centre >> 16) & 0xff, 0x40u);
    EXPECT_EQ(centre & 0xffff, 0u);
    // The face spans 1920 * 10 / 90 = 213 pixels each side of the centre.
    EXPECT_EQ(at(px, width / 2 + 200, height / 2), centre);
    EXPECT_EQ(at(px, width / 2 + 230 > width - 1 ? width - 1 : width / 2 + 230, height / 2), background);

    // The changed area was shown in the window's own pixels (0x00BBGGRR words).
    platform::sync_for_pen(window_);
    int w = 0, h = 0;
    auto shown = platform::client_pixels(window_, w, h);
    ASSERT_EQ(w, width);
    const auto bgr = [](std::uint32_t rgb) {
        return ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
    };
    EXPECT_EQ(shown[std::size_t(height / 2) * std::size_t(w) + std::size_t(width / 2)], bgr(centre));
    EXPECT_EQ(shown[5 * std::size_t(w) + 5], bgr(background));
}

TEST_F(Frame, AResizedWindowGetsBuffersACameraAndAPictureOfItsNewSize) {
    box({-10, -10, -10}, {10, 10, 10}, 0xFF0000);
    view_update(view());
    for (const auto& [w, h] : {std::pair{width + 160, height + 120}, std::pair{width - 240, height - 180}}) {
        // The kept picture and the buffers are of the old size until the view follows the window.
        platform::place_window(window_, {0, 0, w - 1, h - 1});
        view().screen_dist *= double(w) / double(view().width); // the cone angle stays
        view().width = w;
        view().height = h;
        view_window_resized(view());
        EXPECT_EQ(view().kept_image, view_kept::none);
        EXPECT_EQ(view().screen_centre.x, w / 2);
        view_update(view());
        // What the window shows (0x00BBGGRR words).
        platform::sync_for_pen(window_);
        int shown_w = 0, shown_h = 0;
        const auto px = platform::client_pixels(window_, shown_w, shown_h);
        ASSERT_EQ(shown_w, w);
        ASSERT_EQ(shown_h, h);
        const std::uint32_t centre = px[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)];
        EXPECT_GT(centre & 0xff, 0x40u) << w << " x " << h << ": the box is in the middle";
        EXPECT_EQ(centre & 0xffff00, 0u) << w << " x " << h;
        const std::uint32_t bgr_background =
            ((background & 0xff) << 16) | (background & 0xff00) | ((background >> 16) & 0xff);
        EXPECT_EQ(px[std::size_t(h - 2) * std::size_t(w) + std::size_t(w - 2)], bgr_background)
            << w << " x " << h << ": the far corner is drawn too";
    }
}

TEST_F(Frame, APointOneUnitRightAtDistanceTenLands192PixelsRightInThePixels) {
    // Eye at y = -100 looking along +y; the point is at distance 10 and 1 unit to the right.
    box({0.98f, -90.02f, -0.02f}, {1.02f, -89.98f, 0.02f}, 0x00FF00);
    view_update(view());
    const auto px = pixels();
    int x = 0, y = 0;
    ASSERT_EQ(view_project_point(view(), Vec3f{1, -90, 0}, x, y), 1);
    EXPECT_EQ(x, 320 + 192);
    EXPECT_NE(at(px, 512, 240), background);
    EXPECT_EQ(at(px, 505, 240), background);
    EXPECT_EQ(at(px, 519, 240), background);
}

TEST_F(Frame, AnUpdateAllocatesNoMoreForTenTimesTheObjects) {
    if (!render_test::alloc_counting_available()) GTEST_SKIP() << "the sanitizer's allocator counts nothing";
    // Once the work list, the batches and their arrays have grown, drawing more objects (so more
    // strips, batches and runs) asks for no more memory: what an update allocates is its own. Both
    // walks record on the GUI thread here, so the count does not hang on how threads are scheduled.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-8, 8);
    auto add_boxes = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const Vec3f low{place(random), place(random), place(random)};
            box(low, {low.x + 1, low.y + 1, low.z + 1}, 0x808080);
        }
    };
    // The count takes in the OpenGL driver's threads, which now and then allocate for their own
    // reasons; they never make an update allocate less, so the fewest of a few updates is ours.
    constexpr int counted_updates = 5;
    auto allocations_of_an_update = [&] {
        view_update(view());
        view_update(view());
        std::uint64_t fewest = ~std::uint64_t(0);
        for (int i = 0; i < counted_updates; ++i) {
            render_test::alloc_counter counter;
            view_update(view());
            // An update shows its picture only when the last showing is 50 ms old, which on a busy
            // machine the larger model's update always is: show it, with the screen's events, here
            // in every case (a wait that is over at once).
            platform::wait(0);
            fewest = std::min(fewest, counter.count());
        }
        return fewest;
    };
    for (int threads : {0, 1}) {
        SCOPED_TRACE(threads);
        draw_threads_set(threads);
        objects_.clear();
        model_reset();
        objects_init();
        object_methods().draw_shaded[obj_shape] = draw_box;
        object_methods().draw_wire[obj_shape] = draw_box;
        rtree_init({-100, -100, -100}, {100, 100, 100});
        add_boxes(300);
        const std::uint64_t few = allocations_of_an_update();
        add_boxes(2700);
        draws = 0;
        const std::uint64_t many = allocations_of_an_update();
        // Painting the shown picture on the screen allocates a few times more or fewer from one
        // showing to the next (its regions and worker tasks; on a loaded machine up to six more
        // were seen); an update's own growth would be counted per batch of the 2,700 new boxes,
        // over twenty.
        constexpr std::uint64_t screen_noise = 8;
        EXPECT_LE(many, few + screen_noise);
        EXPECT_EQ(draws.load(), (2 + counted_updates) * 3000); // every box in each update
    }
}

TEST_F(Frame, TheBatchBuffersStopGrowingOnceTheSameViewHasBeenDrawn) {
    // Objects of very different weight, so that batches differ much in size: a buffer that held a
    // small batch in one update and is handed a large one in the next grows again.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-30, 30);
    std::uniform_int_distribution<int> weight(1, 12);
    for (int i = 0; i < 4000; ++i) {
        const Vec3f low{place(random), place(random), place(random)};
        const float s = float(weight(random));
        box(low, {low.x + s, low.y + s, low.z + s}, 0x808080);
    }
    object_methods().draw_shaded[obj_shape] = draw_box_repeated;
    view().eye = {60, -160, 50};
    draw_threads_set(std::min(8, std::max(2, draw_threads_max())));
    for (int i = 0; i < 3; ++i)
        view_update(view());
    const std::size_t room = last_traversal_counts().batch_room;
    EXPECT_GT(room, 0u);
    for (int i = 0; i < 12; ++i) {
        view_update(view());
        EXPECT_EQ(last_traversal_counts().batch_room, room) << "update " << i;
    }
}

TEST_F(Frame, NearerSurfacesHideFartherOnesInParallelViewsToo) {
    box({-5, 0, -5}, {5, 10, 5}, 0x0000FF);      // nearer to the eye
    box({-20, 20, -20}, {20, 30, 20}, 0xFFFF00); // behind it and larger
    for (int perspective : {1, 0}) {
        view().perspective = perspective;
        view_update(view());
        const auto px = pixels();
        const std::uint32_t centre = at(px, width / 2, height / 2);
        EXPECT_EQ(centre >> 8, 0u) << "perspective " << perspective; // blue only
        EXPECT_NE(centre, background);
    }
}

TEST_F(Frame, OneThreadAndEightGiveTheSamePicture) {
    scattered_boxes(7, 3000);
    draw_threads_set(0);
    view_update(view());
    const auto single = pixels();
    keep_picture(single, "boxes");
    // The draw threads are kept from update to update: fewer of them, then more again, take the
    // same work.
    for (int threads : {1, 8, 4, 8}) {
        draw_threads_set(threads);
        view_update(view());
        EXPECT_EQ(pixels(), single) << threads << " threads";
        if (threads == 8 && draw_threads_max() >= 8) {
            EXPECT_EQ(last_traversal_counts().threads_started, 7);
            EXPECT_GT(last_traversal_counts().batches, 8);
        }
    }
}

TEST_F(Frame, DrawingAsideWhileFilesAreReadGivesThePictureOfTheGuiThreadAndKeepsTexturesGoing) {
    scattered_boxes(11, 2000);
    std::mutex lock;
    std::set<std::thread::id> ran_on;
    platform::gl_set_execute_observer([&](const platform::gl_batch&) {
        std::lock_guard guard(lock);
        ran_on.insert(std::this_thread::get_id());
    });
    enum class way { in_turn, aside, aside_taken_back };
    // The objects drawn one by one as the loader places them, what is recorded sent on every so often.
    const auto draw_as_read = [&](way how) {
        ran_on.clear();
        view_render(view(), 0, 0, width, height, render_kind::ordinary);
        const bool aside = how != way::in_turn && gl_draw_aside_begin(view());
        EXPECT_EQ(aside, how != way::in_turn);
        std::uint32_t texture = 0;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            draw_box(objects_[i], view());
            if (i % 150 == 149) gl_execute_pending(view());
            if (i == objects_.size() / 2) {
                // A texture made meanwhile on the GUI thread still reaches the shared store.
                const std::vector<std::uint8_t> rgb(2 * 2 * 3, 0x80);
                texture = platform::gl_texture_create(2, 2, false, rgb);
                EXPECT_NE(texture, 0u);
                // Making the view's context current takes it back: the rest runs on this thread.
                if (how == way::aside_taken_back) {
                    EXPECT_TRUE(gl_make_current(view()));
                }
            }
        }
        if (aside) gl_draw_aside_end(view());
        view_render_finish(view(), 0);
        platform::gl_texture_delete(texture);
        std::lock_guard guard(lock);
        return ran_on;
    };
    const auto here = std::set<std::thread::id>{std::this_thread::get_id()};
    EXPECT_EQ(draw_as_read(way::in_turn), here);
    const auto in_turn = pixels();
    const auto aside = draw_as_read(way::aside);
    EXPECT_EQ(aside.count(std::this_thread::get_id()), 1u) << "the clear before the objects runs here";
    EXPECT_EQ(aside.size(), 2u) << "the objects run on a thread of their own";
    EXPECT_EQ(pixels(), in_turn);
    EXPECT_EQ(draw_as_read(way::aside_taken_back).size(), 2u);
    EXPECT_EQ(pixels(), in_turn);
    // Afterwards the view draws on the GUI thread as ever.
    EXPECT_EQ(draw_as_read(way::in_turn), here);
    EXPECT_EQ(pixels(), in_turn);
    platform::gl_set_execute_observer({});
}

TEST_F(Frame, CullingDropsObjectsOutsideTheView) {
    box({-1, -1, -1}, {1, 1, 1}, 0xFFFFFF);
    box({60, -1, -1}, {62, 1, 1}, 0xFFFFFF);     // right of the cone at that depth
    box({-1, -150, -1}, {1, -148, 1}, 0xFFFFFF); // behind the eye
    for (int threads : {0, 4}) {
        draw_threads_set(threads);
        draws = 0;
        view_update(view());
        EXPECT_EQ(draws.load(), 1) << threads;
    }
}

std::mutex drawn_lock;
std::vector<const display_object*> drawn;

void draw_recorded(display_object& o, const view_record&) {
    std::lock_guard guard(drawn_lock);
    drawn.push_back(&o);
}

TEST_F(Frame, ANarrowViewDrawsExactlyTheVisibleObjectsOfCrowdedNodes) {
    object_methods().draw_shaded[obj_shape] = draw_recorded;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-40, 40), size(0.5f, 30);
    // Long boxes across the centre planes crowd the upper nodes' lists, whose boxes are then
    // tested from their packed copies; every seventh object's level is off in the main view.
    for (int i = 0; i < 3000; ++i) {
        const Vec3f low{place(random), place(random), place(random)};
        display_object& o = box(low, low + Vec3f{size(random), size(random), size(random)}, 0xFFFFFF);
        if (i % 7 == 0) o.flags |= object_flag::level_off_main;
    }
    packed_node_lists root_lists;
    ASSERT_TRUE(rtree_packed_lists(*rtree_root(), root_lists));
    view().eye = {5, -160, 10};
    view().target = {5, 0, 10};
    view().screen_dist = 8000; // a field of a few degrees
    view_setup_camera(view());
    std::vector<const display_object*> expected;
    for (const test_box& o : objects_)
        if (!(o.flags & draw_mask(view_main)) &&
            box_visible(o.box(), view().cull_count, view().cull_points.data(), view().cull_normals.data()))
            expected.push_back(&o);
    ASSERT_GT(expected.size(), 20u);
    ASSERT_LT(expected.size(), objects_.size() / 4);
    std::sort(expected.begin(), expected.end());
    std::vector<const display_object*> first_order;
    for (int threads : {0, 1, 8}) {
        draws = 0;
        drawn.clear();
        draw_threads_set(threads);
        view_update(view());
        if (threads == 0) first_order = drawn;
        EXPECT_EQ(drawn.size(), expected.size()) << threads << " threads";
        if (threads == 0) {
            std::vector<const display_object*> sorted = drawn;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, expected);
        } else {
            // Draw threads take batches in any order; the set is what counts here.
            std::vector<const display_object*> a = drawn, b = first_order;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << threads << " threads";
        }
    }
}

TEST_F(Frame, ViewsDrawnInTurnAreDrawnOnceEachAndTheirOverlaysOnceAfterTheLast) {
    highlight_hooks_table() = {};
    // As the shell's overlays do: each of the plan and elevation views restores its kept picture,
    // which draws a view that has none in full.
    static int overlay_updates;
    overlay_updates = 0;
    render_hooks hooks;
    hooks.save_image = view_save_image;
    hooks.restore_image = view_restore_image;
    hooks.view_overlays_update = [](int) {
        ++overlay_updates;
        for (int n : {view_plan, view_elevation})
            view_restore_image(view_at(n));
    };
    render_set_hooks(hooks);
    box({-1, -1, -1}, {1, 1, 1}, 0xFFFFFF);
    std::array<view_record*, 2> others{&view_at(view_plan), &view_at(view_elevation)};
    for (view_record* v : others) {
        v->window = window_;
        v->width = width;
        v->height = height;
        v->screen_dist = 1920;
        v->perspective = 1;
        v->eye = {0, -100, 0};
        v->target = {0, 0, 0};
        v->view_flags = view_display::shaded;
        view_gl_create(*v);
        ASSERT_NE(v->gl_contexts[0], 0);
    }

    draws = 0;
    view_update_in_turn(others);
    EXPECT_EQ(draws.load(), 2) << "a view drawn before its turn is drawn twice";
    EXPECT_EQ(overlay_updates, 1);
    for (view_record* v : others) {
        EXPECT_NE(v->kept_image, view_kept::none);
        view_gl_delete(*v);
    }
}

TEST_F(Frame, WithoutTheViewModulesHooksHighlightsAndRestoresUseTheRenderersOwnCalls) {
    highlight_hooks_table() = {};
    render_hooks none;
    render_set_hooks(none);
    box({-1, -1, -1}, {1, 1, 1}, 0xFFFFFF);
    view_record& v = view();
    ASSERT_TRUE(v.view_flags & view_display::shaded);

    // Stereo on: the shaded main view highlights with OpenGL; off: with overlay lines.
    camera_globals().stereo_mode = 1;
    highlight_begin(v);
    EXPECT_EQ(v.highlighting, view_highlight::gl);
    camera_globals().stereo_mode = 0;
    highlight_reset(v);
    highlight_begin(v);
    EXPECT_EQ(v.highlighting, view_highlight::overlay_lines);
    // The next update ends the highlight first.
    view_update(v);
    EXPECT_EQ(v.highlighting, view_highlight::none);

    // With nothing kept, restoring the picture draws the view again.
    view_forget_image(v);
    draws = 0;
    view_restore_image(v);
    EXPECT_EQ(draws.load(), 1);
}

TEST_F(Frame, ALocatedObjectIsDrawnBrighterOverThePicture) {
    display_object& located = box({-10, -10, -10}, {10, 10, 10}, 0x404080);
    for (int threads : {0, 8}) {
        draw_threads_set(threads);
        view_update(view());
        const std::uint32_t before = at(pixels(), width / 2, height / 2);
        display_object* const second[1] = {&located};
        highlight_located({}, second, view(), false);
        const std::uint32_t after = at(pixels(), width / 2, height / 2);
        for (int shift : {0, 8, 16})
            EXPECT_GT((after >> shift) & 0xff, (before >> shift) & 0xff) << threads << " threads";
    }
}

TEST_F(Frame, DisplayFirstObjectsAreDrawnFirstAndKeepTheirFlagsAlsoWhenAborted) {
    box_grid(2500, 50, 0.4f, 0.2f, -10, -10, 0x808080);
    display_object& first = box({-2, -20, -2}, {2, -19, 2}, 0xFF00FF);
    first.flags = object_flag::first_of_element;
    display_first_node node{&first, 0, nullptr};
    traversal_hooks th;
    th.display_first = [&] { return &node; };
    traversal_set_hooks(th);
    int polls = 0;
    render_hooks hooks;
    hooks.poll_input = [&] { return ++polls >= 1 ? 1 : 0; };
    for (int threads : {0, 4}) {
        draw_threads_set(threads);
        render_set_hooks({});
        draws = 0;
        view_update(view());
        EXPECT_EQ(draws.load(), 2501);
        EXPECT_EQ(first.flags, object_flag::first_of_element);
        // A click during the walk abandons it; the flags still come back.
        render_set_hooks(hooks);
        polls = 0;
        draws = 0;
        poll_work_counter() = poll_interval - 1; // the next counted object falls due
        view_update(view());
        // The single-threaded walk stops at once; the collecting walk looks at the input only per
        // block and per batch it takes, so its draw threads may have drawn everything by then.
        if (threads == 0) {
            EXPECT_LT(draws.load(), 2501);
        }
        EXPECT_GE(polls, 1);
        EXPECT_EQ(first.flags, object_flag::first_of_element);
        EXPECT_EQ(render_frame().render_abort.load(), 0);
    }
}

} // namespace

namespace {

TEST_F(Frame, BufferedUpdateDrawsBehindAndShowsTheWholePictureAtTheEnd) {
    box({-10, -10, -10}, {10, 10, 10}, 0xFF0000);
    std::vector<std::string> texts;
    render_hooks hooks;
    hooks.msg_field_set = [&](int, const std::string& t) { texts.push_back(t); };
    render_set_hooks(hooks);
    render_frame().double_buffered = 1;
    view_update(view());
    const std::vector<std::string> expected{"Updating main view...  (button click to abort)",
                                            "Buffered Update In Progress... ", " ", " "};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(render_frame().buffered_update, 0);
    const auto front = pixels();
    EXPECT_NE(at(front, width / 2, height / 2), background);
    EXPECT_EQ(at(front, 5, 5), background);
    EXPECT_EQ(front, platform::gl_read_colour(gl_context_real(view().gl_contexts[0]),
                                              platform::gl_buffer::back, 0, 0, width, height));
}

TEST_F(Frame, AreaRefreshCullsAgainstTheRectangleAndRestoresTheWholeWindowPlanes) {
    box({-10, -1, -1}, {-8, 1, 1}, 0xFF0000); // left of centre
    box({8, -1, -1}, {10, 1, 1}, 0x00FF00);   // right of centre
    view_update(view());
    draws = 0;
    view_update_area(view(), width / 2 + 50, 0, width - 1, height - 1, 0);
    EXPECT_EQ(draws.load(), 1);
    EXPECT_EQ(box_visible({{-10, -1, -1}, {-8, 1, 1}}, view().cull_count, view().cull_points.data(),
                          view().cull_normals.data()),
              1);
    draws = 0;
    view_update(view());
    EXPECT_EQ(draws.load(), 2);
}

} // namespace

namespace {

/// A page that faults when touched; not a null pointer, which the sanitizers would stop at first.
volatile int* forbidden_page() {
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}
volatile int* nowhere = forbidden_page();

/// Draws like a box but faults on an object coloured 0xBAD.
void draw_box_or_fault(display_object& o, const view_record& view) {
    if (static_cast<const test_box&>(o).colour == 0xBAD) {
        gl_rec().begin(platform::gl_primitive::triangle_strip);
        *nowhere = 1;
    }
    draw_box(o, view);
}

TEST_F(Frame, AFaultingObjectIsMarkedBadAndTheRestIsDrawnWithTheFlagsOfFirstObjectsKept) {
    object_methods().draw_shaded[obj_shape] = draw_box_or_fault;
    box_grid(600, 30, 0.5f, 0.2f, -8, -5, 0x00FF00);
    display_object& first = box({-2, -20, -2}, {2, -19, 2}, 0xFF00FF);
    display_first_node node{&first, 0, nullptr};
    traversal_hooks th;
    th.display_first = [&] { return &node; };
    traversal_set_hooks(th);
    for (int threads : {0, 4}) {
        display_object& bad = box({5, 5, 5}, {6, 6, 6}, 0xBAD);
        draw_threads_set(threads);
        draws = 0;
        view_update(view());
        EXPECT_TRUE(bad.flags & object_flag::bad) << threads;
        EXPECT_EQ(first.flags, 0) << threads;
        draws = 0;
        view_update(view());
        EXPECT_EQ(draws.load(), 601) << threads; // the bad object is left out from now on
        EXPECT_NE(at(pixels(), width / 2, height / 2), background);
    }
}

} // namespace

#include "pn/render/tessellation.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

std::atomic<int> fed{0}, unfed{0};

void count_hidden_line_feed(display_object& o, const view_record& view) {
    (tessellation_thread().hidden_line_context ? fed : unfed).fetch_add(1);
    draw_box(o, view);
}

TEST_F(Frame, HiddenLineUpdatesUseTwoDrawersEachWithAFeedingViewMadeBeforeTheThreadStarts) {
    object_methods().draw_shaded[obj_shape] = count_hidden_line_feed;
    box_grid(1000, 40, 0.5f, 0.2f, -10, -6, 0x00FF00);
    camera_globals().hidden_line_mode = 1;
    draw_threads_set(4);
    fed = unfed = 0;
    view_update(view());
    EXPECT_EQ(last_traversal_counts().threads_started, draw_threads_max() >= 2 ? 1 : 0);
    EXPECT_EQ(fed.load(), 1000);
    EXPECT_EQ(unfed.load(), 0);
    EXPECT_EQ(vhl_context_main(), nullptr);
    EXPECT_FALSE(tessellation_globals().hidden_line_mode.load());
    camera_globals().hidden_line_mode = 0;
    tessellation_reset();
}

} // namespace

#include "platform/clock.hpp"

namespace {

TEST_F(Frame, AnUpdateShowsItsUnfinishedPictureAtThePollsOnlyOnceItHasRunLong) {
    box_grid(3000, 60, 0.3f, 0.15f, -9, -7, 0xFFFFFF);
    auto lit_pixels = [&] {
        platform::sync_for_pen(window_);
        int w = 0, h = 0;
        int lit = 0;
        for (std::uint32_t p : platform::client_pixels(window_, w, h))
            lit += (p & 0xff) > 0x60 && ((p >> 8) & 0xff) > 0x60; // a lit white box
        return lit;
    };
    // Each look at the clock is this much later: a long update, then one that ends in far less
    // than the time after which a picture still being drawn is shown.
    for (std::uint64_t step_ms : {1000, 1}) {
        SCOPED_TRACE(step_ms);
        std::uint64_t fake_ms = 1'000'000;
        platform::set_clock([&] { return fake_ms += step_ms; });
        // The window shows nothing of the last update's picture.
        platform::sync_for_pen(window_);
        int w = 0, h = 0;
        auto shown = platform::client_pixels(window_, w, h);
        std::fill(shown.begin(), shown.end(), 0u);
        int lit_at_first_poll = -1;
        render_hooks hooks;
        hooks.poll_input = [&] {
            if (lit_at_first_poll < 0) lit_at_first_poll = lit_pixels();
            return 0;
        };
        render_set_hooks(hooks);
        draw_threads_set(0);
        poll_work_counter() = 0;
        view_update(view());
        platform::set_clock({});
        if (step_ms == 1000)
            EXPECT_GT(lit_at_first_poll, 1000); // part of the picture was shown before the walk ended
        else
            EXPECT_EQ(lit_at_first_poll, 0); // polled, and nothing of the unfinished picture was shown
        EXPECT_GT(lit_pixels(), 1000);
    }
}

} // namespace

namespace {

TEST_F(Frame, DepthReadsBackAndWritesBackAndColourCopiesToTheBack) {
    box({-10, -10, -10}, {10, 10, 10}, 0xFF0000);
    view_update(view());
    const int real = gl_context_real(view().gl_contexts[0]);
    const auto depth = platform::gl_read_depth(real, 0, 0, width, height);
    ASSERT_EQ(depth.size(), std::size_t(width) * height);
    EXPECT_EQ(depth[5], 0xFFFFFFFFu); // cleared to far
    const std::uint32_t face = depth[std::size_t(height / 2) * width + width / 2];
    EXPECT_LT(face, 0xFFFFFFFFu);
    // The picture under a moving set is saved by a copy to the back.
    platform::gl_recorder* rec = gl_context_recorder(view().gl_contexts[0]);
    ASSERT_NE(rec, nullptr);
    rec->copy_front_to_back();
    gl_present(view());
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::back, 0, 0, width, height), pixels());
    // Clear everything, write the kept depth back: colour stays cleared, depth returns.
    view().background = 0x000000;
    render_frame().clear_colour_set = 0;
    view_render(view(), 0, 0, width, height, render_kind::ordinary);
    view_render_finish(view(), 0);
    platform::gl_write_depth(real, 0, 0, width, height, depth);
    const auto again = platform::gl_read_depth(real, 0, 0, width, height);
    EXPECT_EQ(again[std::size_t(height / 2) * width + width / 2] >> 8, face >> 8);
    EXPECT_EQ(at(pixels(), width / 2, height / 2), 0u);
    EXPECT_TRUE(platform::gl_read_depth(real, width - 5, 0, 10, 10).empty()); // outside the window
}

} // namespace

#include "pn/render/gl_object_state.hpp"
#include "pn/render/highlight.hpp"

namespace {

TEST_F(Frame, TheKeptPictureLivesInTheBackBufferAndComesBackWithItsDepth) {
    ASSERT_EQ(gl_caps().hw_double_buffer, 1);
    box({-10, -10, -10}, {10, 10, 10}, 0xFF0000);
    view_update(view());
    const auto drawn = pixels();
    const int real = gl_context_real(view().gl_contexts[0]);
    platform::gl_recorder* rec = gl_context_recorder(view().gl_contexts[0]);
    ASSERT_NE(rec, nullptr);
    const platform::gl_state before = rec->state();

    view_save_image(view());
    EXPECT_EQ(view().kept_image, view_kept::in_buffers);
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::back, 0, 0, width, height), drawn);
    EXPECT_TRUE(rec->state() == before) << "copies leave the drawing state as found";

    std::vector<std::uint32_t> depth;
    read_depth_buffer(depth);
    ASSERT_EQ(depth.size(), std::size_t(width) * height);
    const std::size_t centre = std::size_t(height / 2) * width + width / 2;
    EXPECT_LT(depth[centre], 0xFFFFFFFFu);
    EXPECT_EQ(depth[0], 0xFFFFFFFFu);

    // A new picture over everything, then the kept one back: whole, and no traversal.
    view().background = 0x000000;
    render_frame().clear_colour_set = 0;
    view_render(view(), 0, 0, width, height, render_kind::ordinary);
    view_render_finish(view(), 0);
    ASSERT_NE(pixels(), drawn);
    view_restore_image(view());
    EXPECT_EQ(pixels(), drawn);

    // Clear again and put back one rectangle (y down) with its depth: only that rectangle returns.
    view_render(view(), 0, 0, width, height, render_kind::ordinary);
    view_render_finish(view(), 0);
    const int rx = width / 2 - 10, ry = height / 2 - 5, rw = 20, rh = 10;
    const platform::gl_state cleared = rec->state();
    restore_area_with_depth(rx, ry, rw, rh, depth);
    EXPECT_TRUE(rec->state() == cleared);
    const auto px = pixels();
    EXPECT_EQ(at(px, width / 2, height / 2), at(drawn, width / 2, height / 2));
    EXPECT_EQ(at(px, rx - 1, height / 2), 0u);
    EXPECT_EQ(at(px, width / 2, ry - 1), 0u);
    const auto again = platform::gl_read_depth(real, 0, 0, width, height); // rows top first
    EXPECT_EQ(again[centre] >> 8, depth[centre] >> 8);
    EXPECT_EQ(again[std::size_t(height / 2) * width + std::size_t(rx - 1)], 0xFFFFFFFFu);

    // A rectangle leaving the window or a short array changes nothing.
    restore_area_with_depth(width - 5, 0, 10, 10, depth);
    restore_area_with_depth(0, 0, 10, 10, std::span(depth).first(100));
    EXPECT_EQ(pixels(), px);
}

} // namespace

namespace {

/// Draws like a box and counts as much work as a B-spline surface.
void draw_heavy_box(display_object& o, const view_record& view) {
    draw_box(o, view);
    draw_pass().poll_work += 1000;
}

TEST_F(Frame, HeavyObjectsBringTheNextAbortPollForward) {
    for (int i = 0; i < 20; ++i)
        box({float(i) - 10, 0, -1}, {float(i) - 9.5f, 1, 1}, 0x00FF00);
    int polls = 0;
    render_hooks hooks;
    hooks.poll_input = [&] { return ++polls, 1; };
    draw_threads_set(0);
    for (bool heavy : {false, true}) {
        object_methods().draw_shaded[obj_shape] = heavy ? draw_heavy_box : draw_box;
        render_set_hooks(hooks);
        polls = draws = 0;
        poll_work_counter() = 0;
        view_update(view());
        // Twenty plain objects stay under the polling interval; one heavy one is polled right after.
        EXPECT_EQ(draws.load(), heavy ? 1 : 20) << heavy;
        EXPECT_EQ(draw_pass().poll_work.load(), 0);
    }
    render_set_hooks({});
}

} // namespace

#include "pn/render/display_modes.hpp"
#include "pn/render/draw_methods.hpp"
#include "vhl/hidden_line_state.hpp"

namespace {

TEST_F(Frame, VisibleLinesReachTheLineFunctionThroughItsOwnBuffer) {
    tessellation_set_hooks(render_draw_tessellation_hooks());
    display_mode_hooks_table().line_buffer = nullptr; // the registration alone must find the buffer
    camera_globals().hidden_line_mode = 1;
    ASSERT_TRUE(gl_make_current(view()));
    view_setup_tessellation(view(), 0);
    VIEWCONTEXT* main = vhl_context_main();
    ASSERT_NE(main, nullptr);
    auto& vhl = *static_cast<VHLCONTEXT*>(main->userData);
    ASSERT_NE(vhl.lineFunction, nullptr);
    // One finished visible line of three points, emitted as the sweep would.
    platform::gl_batch batch;
    platform::gl_batch* const pending = draw_state().gl->target();
    draw_state().gl->record_into(&batch);
    vhl.finished.push_back({nullptr, {10, 10, 50, 10, 50, 40}, nullptr});
    VHLEmitLines(vhl);
    std::uint32_t segments = 0;
    for (const auto& item : batch.items)
        if (item.kind == platform::gl_item_kind::lines) segments += item.count / 2;
    EXPECT_EQ(segments, 2u);
    ASSERT_EQ(batch.vertices.size(), 3u);
    EXPECT_EQ(batch.vertices[0].x, 50.0f); // emitted from its far end
    EXPECT_EQ(batch.vertices[2].y, 10.0f);
    draw_state().gl->record_into(pending);
    camera_globals().hidden_line_mode = 0;
    tessellation_reset();
    tessellation_set_hooks({});
}

} // namespace

namespace {

using base::Vec3;

/// Column of a point seen from an eye looking at `focus`, up along z: the pinhole projection.
double eye_column(Vec3 eye, Vec3 focus, Vec3 point, double distance) {
    const Vec3 f = base::normalized(focus - eye);
    const Vec3 r = base::normalized(base::cross(f, Vec3{0, 0, 1}));
    return 0.5 * width + distance * base::dot(point - eye, r) / base::dot(point - eye, f);
}

/// First column of the middle row that is not the background.
int first_lit_column(const std::vector<std::uint32_t>& px) {
    for (int x = 0; x < width; ++x)
        if (at(px, x, height / 2) != background) return x;
    return -1;
}

TEST_F(Frame, StereoDrawsEachEyeIntoItsOwnBuffersAndShowsThemSideBySide) {
    view_gl_delete(view());
    struct stereo_offered {
        stereo_offered() { setenv("PN_STEREO", "1", 1); }
        ~stereo_offered() { unsetenv("PN_STEREO"); }
    };
    {
        stereo_offered offered;
        gl_caps_reset();
        ASSERT_GT(gl_choose_pixel_format(), 0);
        view_gl_create(view());
    }
    ASSERT_EQ(gl_caps().stereo_format, 1);
    const int real = gl_context_real(view().gl_contexts[0]);
    ASSERT_TRUE(platform::gl_context_stereo(real));
    // A thin slab nearer than the focus, its left edge at x = -3, 50 units in front of the eye.
    box({-3, -50, -3}, {3, -49.99f, 3}, 0xFFFFFF);
    view().stereo_sep = 10;
    int updates = 0;
    display_mode_hooks_table().update_main_view = [&] { ++updates, view_update(view()); };
    stereo_on();
    EXPECT_EQ(updates, 1);
    const Vec3 left_eye{-5, -100, 0}, right_eye{5, -100, 0}, focus{0, 0, 0}, edge{-3, -50, 0};
    const auto left = platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, 0);
    const auto right = platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, 1);
    const double lx = eye_column(left_eye, focus, edge, 1920), rx = eye_column(right_eye, focus, edge, 1920);
    EXPECT_NEAR(first_lit_column(left), lx, 1.5);
    EXPECT_NEAR(first_lit_column(right), rx, 1.5);
    EXPECT_GT(lx - rx, 150); // the eyes really differ
    // The kept picture holds both eyes.
    view_save_image(view());
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::back, 0, 0, width, height, 1), right);
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::back, 0, 0, width, height, 0), left);

    // The window shows the left eye in its left half and the right eye in its right half.
    platform::sync_for_pen(window_);
    int w = 0, h = 0;
    auto shown = platform::client_pixels(window_, w, h);
    ASSERT_EQ(w, width);
    const auto row = shown.subspan(std::size_t(height / 2) * std::size_t(w), std::size_t(w));
    EXPECT_NE(row[std::size_t(lx / 2 + 2)], row[std::size_t(lx / 2 - 2)]);
    EXPECT_NE(row[std::size_t(0.5 * width + rx / 2 + 2)], row[std::size_t(0.5 * width + rx / 2 - 2)]);

    // A highlight in a stereo view is drawn with OpenGL into both eyes, and ending it restores both.
    highlight_hooks_table().stereo_shaded = [](const view_record&) { return true; };
    object_methods().draw_wire[obj_shape] = [](display_object&, const view_record& v) {
        draw_line_wire(v, {Vec3f{-20, -50, -4}, Vec3f{20, -50, -4}}); // a level line below the slab
    };
    display_object& lined = box({-1, -1, -1}, {1, 1, 1}, 0);
    highlight_begin(view());
    EXPECT_EQ(view().highlighting, view_highlight::gl);
    highlight_object(lined, view());
    const int line_row = height / 2 + int(std::lround(1920 * 4.0 / 50));
    for (int eye : {0, 1}) {
        const auto lit = platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, eye);
        ASSERT_EQ(lit.size(), std::size_t(width) * height);
        int white = 0;
        for (int dy = -2; dy <= 2; ++dy)
            white += at(lit, width / 2, line_row + dy) == 0xFFFFFFu;
        EXPECT_GT(white, 0) << "eye " << eye;
    }
    highlight_end(view());
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, 0), left);
    EXPECT_EQ(platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, 1), right);
    highlight_hooks_table() = {};

    // Both eyes' depths are kept and put back, each into its own buffer: between the two edges the
    // right eye sees the slab and the left eye the background.
    std::vector<std::uint32_t> depth;
    read_depth_buffer(depth);
    const std::size_t area = std::size_t(width) * height;
    ASSERT_EQ(depth.size(), 2 * area);
    const int between = int((lx + rx) / 2);
    const std::size_t probe = std::size_t(height / 2) * width + std::size_t(between); // rows from the bottom
    ASSERT_EQ(depth[probe], 0xFFFFFFFFu);
    ASSERT_LT(depth[area + probe], 0xFFFFFFFFu);
    render_frame().clear_colour_set = 0;
    view_render(view(), 0, 0, width, height, render_kind::ordinary);
    view_render_finish(view(), 0);
    for (int eye : {0, 1})
        ASSERT_EQ(platform::gl_read_depth(real, between, height / 2, 1, 1, eye), std::vector{0xFFFFFFFFu});
    restore_area_with_depth(between - 4, height / 2 - 4, 8, 8, depth);
    const auto restored = [&](int eye) {
        return platform::gl_read_depth(real, between, height - 1 - height / 2, 1, 1, eye); // rows top first
    };
    EXPECT_EQ(restored(0), std::vector{depth[probe]});
    EXPECT_EQ(restored(1), std::vector{depth[area + probe]});
    EXPECT_EQ(at(platform::gl_read_colour(real, platform::gl_buffer::front, 0, 0, width, height, 1), between,
                 height / 2),
              at(right, between, height / 2));
    // Half the array (one eye's) is not what a stereo view keeps: nothing is put back.
    view_render(view(), 0, 0, width, height, render_kind::ordinary);
    view_render_finish(view(), 0);
    restore_area_with_depth(between - 4, height / 2 - 4, 8, 8, std::span(depth).first(area));
    EXPECT_EQ(restored(1), std::vector{0xFFFFFFFFu});

    // Mono again: one eye from the view's own eye point.
    stereo_off();
    EXPECT_EQ(updates, 2);
    EXPECT_NEAR(first_lit_column(pixels()), eye_column({0, -100, 0}, focus, edge, 1920), 1.5);
    display_mode_hooks_table() = {};
}

} // namespace
