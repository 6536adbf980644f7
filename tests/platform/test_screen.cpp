#include <gtest/gtest.h>

#include "platform/clipboard.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace platform;
using screen_test::canvas_h;
using screen_test::canvas_w;
using screen_test::count;
using Screen = screen_test::Screen;

constexpr std::uint32_t red = 0x000000FF, blue = 0x00FF0000;

TEST_F(Screen, CompositesInStackingOrderAndPresentsWhatItComposited) {
    const int a = make_window(1, {10, 10, 209, 159}, red);
    const int b = make_window(2, {100, 50, 299, 199}, blue);
    present();
    const Box ca = window_client(a);
    EXPECT_EQ(pixel(ca.x1, ca.y1), red);
    EXPECT_EQ(pixel(150, 120), blue); // b lies over a here
    raise_window(a);
    EXPECT_EQ(pixel(150, 120), red);
    EXPECT_EQ(stacking_order().back(), a);
    EXPECT_EQ(pixel(5, 5), 0u); // desktop
    present();
    take();
    EXPECT_EQ(read_presented({150, 120, 150, 120})[0], red);
    (void)b;
}

// A box that one window covers whole is composed from that window up; the result must be what the
// composite of the whole canvas holds there: frames, clients, windows above, icons, see-through ones.
TEST_F(Screen, ABoxInsideAWindowComposesAsTheWholeCanvasDoes) {
    const int under = make_window(1, {0, 0, 639, 479}, 0x00101010);
    const int big = make_window(2, {40, 30, 439, 329}, red);
    const int above = make_window(3, {200, 150, 299, 239}, blue);
    const int icon = make_window(4, {500, 300, 599, 399}, 0x0000FF00);
    set_icon_position(icon, 300, 200);
    minimise_window(icon, true);
    NewWindow plan;
    plan.tag = 5;
    plan.outer = {60, 200, 119, 259};
    plan.see_through = true;
    show_window(create_window(plan), true);
    (void)under;
    (void)above;
    // Composed once, then changed: a part composed from stale pixels would show the old colour.
    read_canvas({0, 0, canvas_w - 1, canvas_h - 1});
    int cw = 0, ch = 0;
    auto px = client_pixels(big, cw, ch);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            px[std::size_t(y * cw + x)] = std::uint32_t(x * 0x010203 + y * 0x030201) & 0x00FFFFFFu;
    const Box boxes[] = {
        {40, 30, 439, 329},   // the big window's whole outer box
        {45, 32, 300, 120},   // its caption and part of its client
        {41, 100, 43, 110},   // its left frame only
        {190, 140, 310, 250}, // around the window above it and the icon
        {70, 210, 100, 240},  // under the see-through window
    };
    std::vector<std::vector<std::uint32_t>> parts;
    for (const Box& b : boxes)
        parts.push_back(read_canvas(b));
    const std::vector<std::uint32_t> whole = read_canvas({0, 0, canvas_w - 1, canvas_h - 1});
    for (std::size_t i = 0; i < std::size(boxes); ++i) {
        const Box& b = boxes[i];
        const std::vector<std::uint32_t>& part = parts[i];
        int differ = 0;
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                differ += part[std::size_t((y - b.y1) * b.width() + (x - b.x1))] !=
                          whole[std::size_t(y * canvas_w + x)];
        EXPECT_EQ(differ, 0) << "box " << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2;
    }
    EXPECT_EQ(pixel(42, 100), whole[std::size_t(100 * canvas_w + 42)]);
    EXPECT_EQ(pixel(250, 200), blue);
}

TEST_F(Screen, AWindowTheProgramWaitsOnStaysAboveTheOthersItOverlaps) {
    const int view = make_window(1, {20, 20, 399, 299}, red);
    const int form = make_window(2, {100, 100, 299, 219}, blue);
    const int popup = make_window(3, {110, 110, 159, 149}, red);
    set_window_layer(popup, Layer::popup);
    set_window_layer(form, Layer::awaited);
    set_window_layer(view, Layer::normal);
    // A press in the view's client area and one on its caption raise it among the normal windows
    // only: the awaited form stays on top, where the pointer still reaches it.
    for (const auto& [x, y] : {std::pair{50, 200}, std::pair{200, 28}}) {
        inject_button(0, true, x, y);
        inject_button(0, false, x, y);
        drain();
        EXPECT_EQ(stacking_order(), std::vector<int>({view, form, popup})) << x << "," << y;
        present();
        EXPECT_EQ(pixel(250, 200), blue) << x << "," << y;
    }
    raise_window(view);
    EXPECT_EQ(stacking_order(), std::vector<int>({view, form, popup}));
    // Back among the normal windows once the wait ends, the next press raises the view over it.
    set_window_layer(form, Layer::normal);
    EXPECT_EQ(window_layer(form), Layer::normal);
    inject_button(0, true, 200, 28);
    inject_button(0, false, 200, 28);
    drain();
    EXPECT_EQ(stacking_order(), std::vector<int>({form, view, popup}));
}

TEST_F(Screen, DraggingTheCaptionMovesAndTellsOnlyAtTheEnd) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    drain();
    const Box before = window_outer(h);
    inject_button(0, true, 120, 58); // caption
    inject_mouse_move(140, 78);
    inject_mouse_move(160, 98);
    auto during = drain();
    EXPECT_EQ(count(during, MessageKind::size_move_begin), 1);
    EXPECT_EQ(count(during, MessageKind::exposed), 0);
    inject_button(0, false, 160, 98);
    auto after = drain();
    EXPECT_EQ(count(after, MessageKind::size_move_end), 1);
    EXPECT_EQ(count(after, MessageKind::exposed), 1);
    const Box moved = window_outer(h);
    EXPECT_EQ(moved.x1, before.x1 + 40);
    EXPECT_EQ(moved.y1, before.y1 + 40);
    EXPECT_EQ(moved.width(), before.width());
}

TEST_F(Screen, DraggingTheBorderResizesAndKeepsThePixels) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    drain();
    inject_button(0, true, 249, 199); // bottom-right corner
    inject_mouse_move(299, 239);
    inject_button(0, false, 299, 239);
    auto list = drain();
    EXPECT_GE(count(list, MessageKind::resized), 1);
    EXPECT_EQ(window_outer(h).width(), 250);
    EXPECT_EQ(window_outer(h).height(), 190);
    int w = 0, ht = 0;
    auto px = client_pixels(h, w, ht);
    EXPECT_EQ(px[0], red);
    EXPECT_EQ(px[std::size_t(ht - 1) * std::size_t(w) + std::size_t(w - 1)], 0u); // new area black
}

TEST_F(Screen, MinimiseButtonMakesAnIconThatAClickRestores) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    drain();
    // The minimise box is the second from the caption's far end.
    const int x = 249 - 4 - 19 - 5, y = 60;
    EXPECT_EQ(default_hit_test(h, x - 50, y - 50), Hit::minimise);
    // Released off the button: nothing; the button shows pressed only while the pointer is on it.
    inject_button(0, true, x, y);
    EXPECT_EQ(pressed_caption_button(h), Hit::minimise);
    inject_mouse_move(x - 40, y);
    EXPECT_EQ(pressed_caption_button(h), Hit::nowhere);
    inject_button(0, false, x - 40, y);
    EXPECT_FALSE(window_minimised(h));
    inject_button(0, true, x, y);
    inject_button(0, false, x, y);
    EXPECT_TRUE(window_minimised(h));
    auto list = drain();
    ASSERT_EQ(count(list, MessageKind::minimised), 1);
    int ix = 0, iy = 0;
    icon_position(h, ix, iy);
    EXPECT_EQ(window_at(ix + 5, iy + 5), h);
    EXPECT_NE(pixel(ix + 5, iy + 16), red);
    inject_button(0, true, ix + 5, iy + 5);
    inject_button(0, false, ix + 5, iy + 5);
    EXPECT_FALSE(window_minimised(h));
    list = drain();
    EXPECT_EQ(count(list, MessageKind::minimised), 1);
    EXPECT_EQ(count(list, MessageKind::exposed), 1);
}

TEST_F(Screen, ClientClicksAndCaptureReachTheWindowInItsCoordinates) {
    const int h = make_window(7, {50, 50, 249, 199}, red);
    const Box c = window_client(h);
    drain();
    inject_button(0, true, c.x1 + 3, c.y1 + 4, mod_control);
    auto list = drain();
    ASSERT_EQ(count(list, MessageKind::button_down), 1);
    for (const auto& m : list)
        if (m.kind == MessageKind::button_down) {
            EXPECT_EQ(m.window, 7);
            EXPECT_EQ(m.x, 3);
            EXPECT_EQ(m.y, 4);
            EXPECT_EQ(m.b & mod_control, std::int64_t(mod_control));
        }
    capture_mouse(h);
    inject_mouse_move(c.x1 - 5, c.y1 - 2);
    list = drain();
    ASSERT_EQ(count(list, MessageKind::mouse_move), 1);
    EXPECT_EQ(list.back().x, -5);
    EXPECT_EQ(list.back().y, -2);
    capture_mouse(0);
}

TEST_F(Screen, AWindowPlacedAtANewSizeAsksForItsWholePicture) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    drain();
    place_window(h, {60, 60, 259, 209}); // moved only: nothing new to draw but what came into view
    EXPECT_EQ(count(drain(), MessageKind::exposed), 0);
    place_window(h, {60, 60, 159, 129}); // smaller: nothing comes into view, yet all of it is stale
    const auto list = drain();
    ASSERT_EQ(count(list, MessageKind::exposed), 1);
    for (const auto& m : list) {
        if (m.kind != MessageKind::exposed) continue;
        const Box c = window_client(h);
        EXPECT_EQ(m.a, std::int64_t(0));
        EXPECT_EQ(m.b, (std::int64_t(c.width()) << 32) | std::uint32_t(c.height()));
    }
}

TEST(FramePlacementFit, AKeptBoxIsMovedAndShrunkOntoTheScreenAndAScreenSizedOneIsMaximised) {
    const Box screen{0, 0, 1279, 1023};
    const FrameMargins wm{4, 24, 4, 4};
    struct Case {
        const char* what;
        FramePlacement kept;
        FrameShow show;
        int x, y, width, height;
    };
    const Case cases[] = {
        {"on the screen", {FrameShow::normal, 100, 100, 800, 600}, FrameShow::normal, 100, 100, 800, 600},
        {"caption above the screen",
         {FrameShow::normal, 100, 0, 800, 600},
         FrameShow::normal,
         100,
         24,
         800,
         600},
        {"off the right and bottom",
         {FrameShow::normal, 900, 700, 800, 600},
         FrameShow::normal,
         476,
         420,
         800,
         600},
        {"wider than the screen",
         {FrameShow::normal, 0, 300, 1600, 400},
         FrameShow::normal,
         4,
         300,
         1272,
         400},
        {"the screen's whole box",
         {FrameShow::normal, 0, 0, 1280, 1024},
         FrameShow::maximised,
         4,
         24,
         1272,
         996},
        {"minimised keeps its state",
         {FrameShow::minimised, -50, -50, 1280, 1024},
         FrameShow::minimised,
         4,
         24,
         1272,
         996},
    };
    for (const Case& c : cases) {
        const FramePlacement fit = fit_frame_placement(c.kept, screen, wm);
        EXPECT_EQ(fit.show, c.show) << c.what;
        EXPECT_EQ(fit.x, c.x) << c.what;
        EXPECT_EQ(fit.y, c.y) << c.what;
        EXPECT_EQ(fit.width, c.width) << c.what;
        EXPECT_EQ(fit.height, c.height) << c.what;
    }
    const FramePlacement maximised{FrameShow::maximised, -8, -8, 1296, 1040};
    EXPECT_EQ(fit_frame_placement(maximised, screen, wm).x, -8) << "a maximised frame is the desktop's";
    const FramePlacement unknown{FrameShow::normal, 0, 0, 0, 0};
    EXPECT_EQ(fit_frame_placement(unknown, screen, wm).width, 0) << "no kept box: nothing to fit";
}

TEST(FrameState, TheDesktopsRestoreEndsTheMaximisedState) {
    // A frame of the screen's own size, as the program opens it outside tests.
    close_frame();
    ASSERT_TRUE(open_frame({"real", 0, 0}));
    const auto last_resize = [] {
        std::optional<Message> last;
        while (auto m = take())
            if (m->kind == MessageKind::frame_resized) last = m;
        return last;
    };
    set_frame_placement({FrameShow::normal, 20, 20, 700, 500});
    last_resize();
    inject_frame_show(FrameShow::maximised);
    const auto maximised = last_resize();
    ASSERT_TRUE(maximised.has_value());
    EXPECT_TRUE(maximised->repeat);
    EXPECT_EQ(frame_placement().show, FrameShow::maximised);
    inject_frame_show(FrameShow::normal);
    const auto restored = last_resize();
    ASSERT_TRUE(restored.has_value());
    EXPECT_FALSE(restored->repeat) << "a restored frame's size is not the screen's";
    EXPECT_EQ(frame_placement().show, FrameShow::normal);
    close_frame();
}

TEST(FrameState, TheFirstRestoreWithoutAKeptBoxGivesAFrameInsideTheScreen) {
    // The frame opens maximised over the whole screen; the desktop's restore must not give back a
    // box as large as the screen, whose caption would lie above its top.
    close_frame();
    ASSERT_TRUE(open_frame({"real", 0, 0}));
    inject_frame_show(FrameShow::normal);
    const FramePlacement restored = frame_placement();
    EXPECT_EQ(restored.show, FrameShow::normal);
    EXPECT_GT(restored.x, 0);
    EXPECT_GT(restored.y, 0);
    EXPECT_LT(restored.x + restored.width, screen_width());
    EXPECT_LT(restored.y + restored.height, screen_height());
    // Maximised again and restored, the frame comes back to that box; a kept box is left alone.
    inject_frame_show(FrameShow::maximised);
    inject_frame_show(FrameShow::normal);
    const FramePlacement again = frame_placement();
    EXPECT_EQ(std::vector<int>({again.x, again.y, again.width, again.height}),
              std::vector<int>({restored.x, restored.y, restored.width, restored.height}));
    close_frame();
    ASSERT_TRUE(open_frame({"real", 0, 0}));
    set_frame_placement({FrameShow::normal, 20, 20, 300, 200});
    inject_frame_show(FrameShow::maximised);
    inject_frame_show(FrameShow::normal);
    const FramePlacement kept = frame_placement();
    EXPECT_EQ(std::vector<int>({kept.x, kept.y, kept.width, kept.height}),
              std::vector<int>({20, 20, 300, 200}));
    close_frame();
}

TEST_F(Screen, MaximiseCoversTheCanvasAboveTheReserveAndRestoreGoesBack) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    maximise_window(h, true, 36);
    const Box c = window_client(h);
    EXPECT_EQ(c.x1, 0);
    EXPECT_EQ(c.y1, 19); // the caption stays in view
    EXPECT_EQ(c.x2, screen_test::canvas_w - 1);
    EXPECT_EQ(c.y2, screen_test::canvas_h - 1 - 36);
    EXPECT_EQ(window_restored_outer(h).x1, 50);
    maximise_window(h, false, 36);
    EXPECT_EQ(window_outer(h).x1, 50);
    EXPECT_EQ(window_outer(h).y2, 199);
}

TEST_F(Screen, AMoveFromTheMenuFollowsThePointerUntilAClick) {
    const int h = make_window(1, {50, 50, 249, 199}, red);
    inject_mouse_move(100, 100);
    begin_pointer_drag(h, false);
    inject_mouse_move(130, 120);
    inject_button(0, true, 130, 120);
    EXPECT_EQ(window_outer(h).x1, 80);
    EXPECT_EQ(window_outer(h).y1, 70);
    inject_mouse_move(200, 200); // the click ended it
    EXPECT_EQ(window_outer(h).x1, 80);
    begin_pointer_drag(h, true);
    inject_mouse_move(220, 210);
    inject_button(0, false, 220, 210);
    EXPECT_EQ(window_outer(h).width(), 220);
    EXPECT_EQ(window_outer(h).height(), 160);
}

TEST_F(Screen, SeeThroughWindowsShowWhatIsUnderThem) {
    make_window(1, {50, 50, 249, 199}, red);
    NewWindow plan;
    plan.tag = 2;
    plan.outer = {100, 100, 149, 149};
    plan.see_through = true;
    const int glass = create_window(plan);
    show_window(glass, true);
    EXPECT_EQ(pixel(120, 120), red);
    EXPECT_EQ(window_at(120, 120), glass);
}

TEST_F(Screen, FileDropsArriveForTheWindowUnderThePoint) {
    const int h = make_window(4, {50, 50, 249, 199}, red);
    const Box c = window_client(h);
    drain();
    inject_drop(c.x1 + 2, c.y1 + 2, {"/tmp/a.dgn", "/tmp/b.dgn"});
    auto list = drain();
    ASSERT_EQ(count(list, MessageKind::files_dropped), 1);
    EXPECT_EQ(list.back().window, 4);
    EXPECT_EQ(take_dropped_files(4).size(), 2u);
    EXPECT_TRUE(take_dropped_files(4).empty());
}

TEST_F(Screen, ClipboardCarriesLatin1TextAndImages) {
    ASSERT_TRUE(put_clipboard_text("caf\xe9"));
    ASSERT_TRUE(clipboard_has_text());
    EXPECT_EQ(clipboard_text().value_or(""), "caf\xe9");
    const std::uint32_t px[4] = {red, blue, red, blue};
    EXPECT_TRUE(put_clipboard_image(px, 2, 2));
    EXPECT_TRUE(clipboard_has_image());
    EXPECT_FALSE(put_clipboard_image(px, 3, 3));
}

TEST_F(Screen, KeysBecomeKeyAndCharacterMessagesWithoutRepeatReleases) {
    const int h = make_window(3, {50, 50, 249, 199}, red);
    activate_window(h);
    drain();
    inject_key(KeyCode::escape, true);
    inject_key(KeyCode::escape, false, 0, true); // an auto-repeat release is dropped
    inject_key(KeyCode::escape, false);
    auto list = drain();
    EXPECT_EQ(count(list, MessageKind::key_down), 1);
    EXPECT_EQ(count(list, MessageKind::key_up), 1);
    ASSERT_EQ(count(list, MessageKind::character), 1);
    for (const auto& m : list)
        EXPECT_EQ(m.window, 3);
}

} // namespace
