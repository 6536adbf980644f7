#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.hpp"
#include "base/locale_fixture.hpp"
#include "base/status.hpp"
#include "base/temp_dir.hpp"
#include "box_capture.hpp"
#include "pn/ui/settings.hpp"
#include "pn/ui/status_output.hpp"
#include "pn/ui/text_window.hpp"

using namespace pn;
using test_support::slurp;

namespace {

constexpr int screen_w = 1280;
constexpr int screen_h = 1024;

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_hooks hooks;
        hooks.screens = [] { return std::vector<std::pair<int, int>>{{screen_w, screen_h}}; };
        hooks.warn_permission = [this](std::string_view text) { warnings.emplace_back(text); };
        set_settings_hooks(hooks);
        old_sink = base::set_status_sink([this](std::string_view t) { printed += t; });
        design = dir.path() + "/plant.dgn";
        set_file = dir.path() + "/plant.set";
    }
    void TearDown() override {
        base::set_status_sink(old_sink);
        reset_settings();
    }

    test_support::TempDir dir;
    std::string design, set_file, printed;
    std::vector<std::string> warnings;
    base::StatusSink old_sink;
    ui_test::BoxCapture boxes;
};

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(Settings, DefaultsAreWrittenInTheFileFormat) {
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_defaulted);
    ASSERT_TRUE(settings_write(design, r));
    const std::string text = slurp(set_file);
    EXPECT_TRUE(text.starts_with("PN Settings File Version 1.0\nwin_scrn_state max\nwin_main_org "));
    for (const char* line :
         {"motion_update_time 0.7", "static_update_time 2", "motion_shading_mode flat",
          "static_shading_mode full", "keyboard_trans_scale 1", "spaceball_move_mode axis_priority",
          "spaceball_sense_force yes", "spaceball_null_region 20", "view_partial_recall_mask ffffffff",
          "motion_partial_recall_mask ffffffff", "view_texture no"})
        EXPECT_TRUE(has_line(text, line)) << line;
    EXPECT_EQ(text.find("win_scrn_pos"), std::string::npos);
    EXPECT_EQ(text.find("win_posform_size"), std::string::npos);
}

TEST_F(Settings, ValuesRoundTripAlsoUnderADecimalComma) {
    test_support::GermanNumbers german;
    EXPECT_TRUE(german.active());
    settings_record r;
    settings_defaults(r);
    r.motion_update_time = 0.7;
    r.keyboard_rotate_scale = 12.5;
    r.spaceball_move_mode = 2;
    r.view_partial_recall_mask = 0x00ab00ffu;
    r.print_file = "/tmp/my prints/tour.pdf";
    ASSERT_TRUE(settings_write(design, r));
    const std::string text = slurp(set_file);
    EXPECT_TRUE(has_line(text, "motion_update_time 0.7"));
    EXPECT_TRUE(has_line(text, "keyboard_rotate_scale 12.5"));
    EXPECT_TRUE(has_line(text, "spaceball_move_mode free"));
    EXPECT_TRUE(has_line(text, "view_partial_recall_mask ab00ff"));
    EXPECT_TRUE(has_line(text, "print_file /tmp/my prints/tour.pdf"));

    settings_record back;
    EXPECT_EQ(settings_read(design, false, back), settings_read_ok);
    EXPECT_DOUBLE_EQ(back.motion_update_time, 0.7);
    EXPECT_DOUBLE_EQ(back.keyboard_rotate_scale, 12.5);
    EXPECT_EQ(back.spaceball_move_mode, 2);
    EXPECT_EQ(back.view_partial_recall_mask, 0x00ab00ffu);
    EXPECT_EQ(back.print_file, "/tmp/my prints/tour.pdf");
    for (int w = 0; w < settings_window_count; ++w) {
        EXPECT_EQ(back.windows[w].x, r.windows[w].x) << w;
        EXPECT_EQ(back.windows[w].y, r.windows[w].y) << w;
        if (w != settings_posform) {
            EXPECT_EQ(back.windows[w].width, r.windows[w].width) << w;
        }
    }
}

TEST_F(Settings, KeysAcceptOnlyTheirRangesAndKeepTheirQuirks) {
    settings_record r;
    settings_defaults(r);
    settings_parse("motion_update_time 60.5\n"
                   "static_update_time 0\n"
                   "keyboard_rotate_scale 360\n"
                   "spaceball_rotate_scale 359.5\n"
                   "spaceball_null_region 4\n"
                   "spaceball_trans_feel 64\n"
                   "spaceball_rotate_feel 63\n"
                   "spaceball_sense_force YES\n"
                   "spaceball_sense_push_time yes\n"
                   "spaceball_move_mode priority\n"
                   "motion_shading_mode  full\n"
                   "static_shading_mode coarse_facets\n"
                   "win_main_size 10 10\n"
                   "win_plan_collapsed YES\n"
                   "win_posform_size 300 200\n"
                   "keyboard_trans_scale 12345678901234567890123\n"
                   "motion_partial_recall_mask zz\n"
                   "win_scrn_pos 1 2 3\n"
                   "win_scrn_state norm\n",
                   r);
    EXPECT_DOUBLE_EQ(r.motion_update_time, 0.7);
    EXPECT_DOUBLE_EQ(r.static_update_time, 0.0);
    EXPECT_DOUBLE_EQ(r.keyboard_rotate_scale, 2.0);
    EXPECT_DOUBLE_EQ(r.spaceball_rotate_scale, 359.5);
    EXPECT_EQ(r.spaceball_null_region, 20);
    EXPECT_EQ(r.spaceball_trans_feel, 0);
    EXPECT_EQ(r.spaceball_rotate_feel, 63);
    EXPECT_NE(r.spaceball_sense_force, 0); // only exactly "yes" is yes, stored as 0
    EXPECT_EQ(r.spaceball_sense_push_time, 0);
    EXPECT_EQ(r.spaceball_move_mode, 0);
    EXPECT_EQ(r.motion_shading_mode, shading_flat); // a second blank makes the name unknown
    EXPECT_EQ(r.static_shading_mode, shading_coarse_facets);
    EXPECT_EQ(r.windows[settings_main].width, 50);
    EXPECT_EQ(r.windows[settings_main].height, 50);
    EXPECT_EQ(r.windows[settings_plan].collapsed, 0);
    EXPECT_EQ(r.windows[settings_posform].width, 300);
    EXPECT_EQ(r.keyboard_trans_scale, "1234567890123456789");
    EXPECT_EQ(r.motion_partial_recall_mask, 0xFFFFFFFFu);
    EXPECT_EQ(r.frame_placement.position_valid, 0);
    EXPECT_EQ(r.frame_placement.state, frame_normal);
    EXPECT_TRUE(r.header_lines.empty());
    EXPECT_TRUE(r.trailer_lines.empty());
}

TEST_F(Settings, UnknownLinesSurviveWhereTheyStood) {
    std::ofstream(set_file) << "PN Settings File Version 2.3\n"
                               "   # comment kept with its indent   \n"
                               "win_scrn_state max\n"
                               "future_key 1 2\n"
                               "motion_update_time 1.5\n";
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_read_ok);
    EXPECT_DOUBLE_EQ(r.motion_update_time, 1.5);
    ASSERT_TRUE(settings_write(design, r));
    const std::string text = slurp(set_file);
    EXPECT_TRUE(text.starts_with(
        "PN Settings File Version 1.0\n\n\n   # comment kept with its indent\nwin_scrn_state"));
    EXPECT_TRUE(text.ends_with("view_update_on_refresh no\n\n\nfuture_key 1 2\n"));
}

TEST_F(Settings, AWindowOffTheScreenResetsTheLayout) {
    std::ofstream(set_file) << "PN Settings File Version 1.0\nwin_scrn_state max\nwin_main_org 5000 5000\n";
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_layout_reset);
    settings_record defaults;
    settings_defaults(defaults);
    EXPECT_EQ(r.windows[settings_main].x, defaults.windows[settings_main].x);
    EXPECT_EQ(r.windows[settings_main].y, defaults.windows[settings_main].y);

    // Read alone, the origin is held 10 pixels inside the screen.
    settings_record parsed;
    settings_defaults(parsed);
    settings_parse("win_main_org 5000 5000\n", parsed);
    EXPECT_EQ(parsed.windows[settings_main].x, screen_w - 10);
    EXPECT_EQ(parsed.windows[settings_main].y, screen_h - 10);
    EXPECT_NE(settings_clamp_windows(parsed), 0);
}

TEST_F(Settings, ANormalFrameWithoutARectangleIsAProblem) {
    settings_record r;
    settings_defaults(r);
    EXPECT_EQ(settings_clamp_windows(r), 0);
    settings_parse("win_scrn_state norm\n", r);
    EXPECT_NE(settings_clamp_windows(r), 0);
    EXPECT_EQ(r.frame_placement.state, frame_maximised);
    settings_parse("win_scrn_state norm\nwin_scrn_pos 10 20 800 600\n", r);
    EXPECT_EQ(settings_clamp_windows(r), 0);
}

TEST_F(Settings, TheFrameBoxIsCheckedAgainstTheDesktopNotTheCanvas) {
    // The canvas (the screens' size) is the frame's client area; the frame's own box, caption and
    // menu bar included, is larger and lies on the desktop.
    settings_hooks hooks;
    hooks.screens = [] { return std::vector<std::pair<int, int>>{{screen_w, screen_h - 19}}; };
    hooks.desktop = [] { return std::pair<int, int>{screen_w, screen_h}; };
    set_settings_hooks(hooks);
    const struct {
        const char* box;
        bool fits;
    } cases[] = {
        {"win_scrn_pos 0 0 1280 1024\n", true},
        {"win_scrn_pos 0 0 1280 1025\n", false},
        {"win_scrn_pos 0 0 1281 1024\n", false},
    };
    for (const auto& c : cases) {
        settings_record r;
        settings_defaults(r);
        settings_parse(std::string("win_scrn_state norm\n") + c.box, r);
        EXPECT_EQ(settings_clamp_windows(r) == 0, c.fits) << c.box;
    }
}

// What is written at exit is read back at the next start: a frame larger than the desktop and the
// windows laid out beyond the screen (as a frame larger than the screen laid them out) are fitted
// onto it, where the check would reset the whole layout. A layout that fits is written as it is.
TEST_F(Settings, WhatIsKeptAtExitPassesTheCheckAtTheNextStart) {
    settings_record r;
    settings_default_windows(r, 1916, 1057);
    settings_parse("win_scrn_state norm\nwin_scrn_pos 1 115 1920 1080\n", r);
    settings_record probe = r;
    ASSERT_NE(settings_clamp_windows(probe), 0)
        << "as the windows and the frame stand, the check refuses them";
    settings_keep_on_screen(r);
    EXPECT_EQ(r.frame_placement.width, screen_w);
    EXPECT_EQ(r.frame_placement.height, screen_h);
    EXPECT_EQ(r.frame_placement.x, 1);
    probe = r;
    EXPECT_EQ(settings_clamp_windows(probe), 0);
    const frame_metrics m;
    for (const window_settings& w : r.windows)
        EXPECT_LE(w.x + w.width, screen_w + 5);
    EXPECT_LT(r.windows[settings_main].x + r.windows[settings_main].width + m.sizing_x,
              r.windows[settings_plan].x)
        << "the main view stays left of the column";

    settings_record fits;
    settings_default_windows(fits, 1100, 800);
    settings_parse("win_scrn_state norm\nwin_scrn_pos 10 20 1100 800\n", fits);
    settings_record kept = fits;
    settings_keep_on_screen(kept);
    EXPECT_EQ(settings_text(kept), settings_text(fits));
}

TEST_F(Settings, TheDefaultLayoutFillsTheScreen) {
    settings_record r;
    settings_default_windows(r, screen_w, screen_h);
    const frame_metrics m;
    const window_settings& main = r.windows[settings_main];
    const window_settings& pos = r.windows[settings_posform];
    EXPECT_EQ(main.x, m.sizing_x);
    EXPECT_EQ(main.y, m.sizing_y + 11);
    // Tall screen: the main view takes the height; the side column is the position form's width.
    EXPECT_EQ(main.height, screen_h - (m.sizing_y + 11) - m.sizing_y);
    EXPECT_EQ(pos.width, m.posform_width + 2 * m.border_y);
    EXPECT_EQ(pos.x + pos.width - m.border_y, screen_w);
    EXPECT_EQ(settings_clamp_windows(r), 0);
    // The smaller layouts count on the message strip below the windows.
    settings_hooks hooks;
    hooks.metrics = [] {
        frame_metrics with_strip;
        with_strip.strip_height = 30;
        return with_strip;
    };
    set_settings_hooks(hooks);
    for (int h : {800, 600}) {
        settings_default_windows(r, 1024, h);
        for (const window_settings& w : r.windows) {
            EXPECT_GT(w.width, 0) << h;
            EXPECT_LE(w.x + w.width, 1024 + 5) << h;
            EXPECT_LE(w.y + w.height, h + 5) << h;
        }
    }
}

/// Whether every window of the record lies inside a work area of W by H less the strip.
::testing::AssertionResult inside(const settings_record& r, int W, int H, const frame_metrics& m) {
    for (int n = 0; n < settings_window_count; ++n) {
        const window_settings& w = r.windows[n];
        // The position form's box is its whole window, shifted by its border and caption.
        const bool form = n == settings_posform;
        const int left = form ? m.border_y : m.sizing_x, top = (form ? m.border_y : m.sizing_y) + 11;
        const int right = form ? -m.border_y : m.sizing_x, bottom = form ? -top : m.sizing_y;
        if (w.x < left || w.y < top || w.x + w.width + right > W ||
            w.y + w.height + bottom > H - m.strip_height || w.width <= 0 || w.height <= 0)
            return ::testing::AssertionFailure() << "window " << n << " at " << w.x << "," << w.y << " size "
                                                 << w.width << "x" << w.height << " leaves " << W << "x" << H;
    }
    return ::testing::AssertionSuccess();
}

bool same_layout(const settings_record& a, const settings_record& b) {
    for (int n = 0; n < settings_window_count; ++n) {
        const window_settings &p = a.windows[n], &q = b.windows[n];
        if (p.x != q.x || p.y != q.y || p.width != q.width || p.height != q.height) return false;
    }
    return true;
}

TEST_F(Settings, ADefaultLayoutIsLaidOutAfreshForEveryAreaItIsFittedTo) {
    settings_hooks hooks;
    hooks.metrics = [] {
        frame_metrics with_strip;
        with_strip.strip_height = 30;
        return with_strip;
    };
    set_settings_hooks(hooks);
    const frame_metrics m = hooks.metrics();
    // The three layouts: tall, medium and small areas.
    const std::pair<int, int> areas[] = {{1600, 1160}, {1100, 800}, {1024, 600}, {1280, 1024}};
    for (const auto& [W, H] : areas) {
        settings_record r;
        settings_default_windows(r, W, H);
        EXPECT_EQ(settings_default_area(r), (std::pair{W, H})) << W << "x" << H;
    }
    // The layout kept from a larger frame, fitted to a smaller one at start and then followed
    // through a shrink and a growth of the frame.
    settings_record r, expected;
    settings_default_windows(r, 1600, 1160);
    r.windows[settings_textwin].collapsed = 1;
    settings_fit_windows(r, 1100, 800);
    settings_default_windows(expected, 1100, 800);
    EXPECT_TRUE(same_layout(r, expected));
    EXPECT_TRUE(inside(r, 1100, 800, m));
    EXPECT_EQ(r.windows[settings_textwin].collapsed, 1) << "a collapsed window stays collapsed";
    settings_refit_windows(r, 1100, 800, 900, 640);
    settings_default_windows(expected, 900, 640);
    EXPECT_TRUE(same_layout(r, expected));
    settings_refit_windows(r, 900, 640, 1600, 1160);
    settings_default_windows(expected, 1600, 1160);
    EXPECT_TRUE(same_layout(r, expected));
}

TEST_F(Settings, WindowsArrangedByHandAreScaledWithTheAreaAndKeptInside) {
    const frame_metrics m;
    settings_record kept;
    settings_default_windows(kept, 1280, 1024);
    // The plan view moved down a little and narrowed by hand: no default layout any more.
    kept.windows[settings_plan].y += 20;
    kept.windows[settings_plan].width -= 60;
    ASSERT_FALSE(settings_default_area(kept));
    // A layout that fits stays as it was.
    settings_record same = kept;
    settings_fit_windows(same, 1280, 1024);
    EXPECT_TRUE(same_layout(same, kept));
    // One that reaches past the area is scaled into it; the main view stays left of the column.
    settings_record r = kept;
    settings_fit_windows(r, 1000, 700);
    EXPECT_TRUE(inside(r, 1000, 700, m));
    const auto right_of_main = [&m](const settings_record& s) {
        return s.windows[settings_main].x + s.windows[settings_main].width + m.sizing_x;
    };
    // (The text window, at its smallest size in the narrow column, may reach over the main view.)
    for (int n : {settings_plan, settings_elev})
        EXPECT_LE(right_of_main(r), r.windows[n].x - m.sizing_x) << n;
    EXPECT_EQ(r.windows[settings_posform].width, kept.windows[settings_posform].width);
    EXPECT_EQ(r.windows[settings_posform].height, kept.windows[settings_posform].height);
    // The text window keeps its smallest size, inside the area.
    settings_record tiny = kept;
    settings_fit_windows(tiny, 700, 500);
    EXPECT_TRUE(inside(tiny, 700, 500, m));
    EXPECT_GE(tiny.windows[settings_textwin].width, textwin_min_width);
    EXPECT_GE(tiny.windows[settings_textwin].height, textwin_min_height);
    // Later sizes of the frame are fitted from the kept layout. It scales with the area, inside it,
    // while its windows stay apart; where the position form, which keeps its size, would reach over
    // the main view from the narrower column, the area gets the default layout instead.
    const struct {
        int W, H;
        bool scales;
    } sizes[] = {{1600, 1200, true}, {1100, 900, false}, {800, 600, false}};
    for (const auto& c : sizes) {
        settings_record fitted = kept;
        settings_refit_windows(fitted, 1280, 1024, c.W, c.H);
        EXPECT_TRUE(inside(fitted, c.W, c.H, m)) << c.W << "x" << c.H;
        for (int n : {settings_plan, settings_elev})
            EXPECT_LE(right_of_main(fitted), fitted.windows[n].x - m.sizing_x) << n;
        settings_record fresh;
        settings_default_windows(fresh, c.W, c.H);
        EXPECT_EQ(same_layout(fitted, fresh), !c.scales) << c.W << "x" << c.H;
        if (c.scales) {
            EXPECT_NEAR(right_of_main(fitted), double(right_of_main(kept)) * c.W / 1280, 1)
                << c.W << "x" << c.H;
        }
    }
}

// However small the frame, its default layout gives every window its smallest size, each apart
// from the others: a frame smaller than that shows a part of the layout and scrolls to the rest. A
// frame large enough has the whole layout inside it.
TEST_F(Settings, TheDefaultLayoutOfAnyAreaKeepsEveryWindowWholeAndApart) {
    settings_hooks hooks;
    hooks.screens = [] { return std::vector<std::pair<int, int>>{{screen_w, screen_h}}; };
    hooks.metrics = [] {
        frame_metrics with_strip;
        with_strip.strip_height = 34;
        return with_strip;
    };
    set_settings_hooks(hooks);
    const frame_metrics m = hooks.metrics();
    const struct {
        int W, H;
        bool whole_inside;
    } areas[] = {{1, 1, false},    {290, 130, false}, {400, 240, false},  {580, 330, false}, {600, 400, true},
                 {990, 640, true}, {640, 1000, true}, {1280, 1024, true}, {1100, 800, true}};
    for (const auto& a : areas) {
        settings_record r;
        settings_default_windows(r, a.W, a.H);
        for (int n = 0; n < settings_window_count; ++n) {
            EXPECT_GE(r.windows[n].width, 50) << a.W << "x" << a.H << ", window " << n;
            EXPECT_GE(r.windows[n].height, 50) << a.W << "x" << a.H << ", window " << n;
        }
        EXPECT_GE(r.windows[settings_textwin].width + 1, textwin_min_width) << a.W << "x" << a.H;
        // On the screen and apart, as a kept layout must be to be read back.
        settings_record probe = r;
        EXPECT_EQ(settings_clamp_windows(probe), 0) << a.W << "x" << a.H;
        if (a.whole_inside) {
            EXPECT_TRUE(inside(r, a.W, a.H, m)) << a.W << "x" << a.H;
        }
        EXPECT_TRUE(settings_default_area(r)) << a.W << "x" << a.H << ": still known as a default layout";
    }
}

// A kept layout with a window whose caption leaves the screen, or with a window over another, is
// none the program lays out: it is laid out again, as a layout off the screen is. The first case
// is what a frame shrunk to 300 by 200 and grown again once wrote.
TEST_F(Settings, AKeptLayoutWithAWindowOffTheScreenOrOverAnotherIsLaidOutAgain) {
    settings_record good;
    settings_default_windows(good, screen_w, screen_h);
    const auto line = [](const char* key, int a, int b) { return base::format("%s %d %d\n", key, a, b); };
    const window_settings& main = good.windows[settings_main];
    const struct {
        std::string lines;
        settings_result result;
    } cases[] = {
        {"win_text_org 4 0\nwin_text_size 199 148\nwin_posform_org 0 0\n", settings_layout_reset},
        {line("win_posform_org", main.x + 200, main.y + 200), settings_layout_reset},
        {line("win_plan_org", main.x + 100, main.y + 50), settings_layout_reset},
        {line("win_text_org", 600, 2), settings_layout_reset},
        // A collapsed window covers nothing; touching edges are no overlap.
        {line("win_plan_org", main.x + 100, main.y + 50) + "win_plan_collapsed yes\n", settings_read_ok},
        {"", settings_read_ok},
    };
    for (const auto& c : cases) {
        std::ofstream(set_file) << settings_text(good) << c.lines;
        settings_record r;
        EXPECT_EQ(settings_read(design, false, r), c.result) << c.lines;
        if (c.result == settings_layout_reset) {
            EXPECT_EQ(r.windows[settings_posform].x, good.windows[settings_posform].x) << c.lines;
        }
    }
}

TEST_F(Settings, AFileThatIsNoSettingsFileIsKeptAsABackup) {
    std::ofstream(set_file) << "my own notes\n";
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_defaulted);
    EXPECT_EQ(printed, "Error, " + set_file + ", is not a PN settings file\n");
    ASSERT_TRUE(settings_write(design, r));
    EXPECT_TRUE(slurp(set_file).starts_with("PN Settings File Version 1.0\n"));
    EXPECT_EQ(slurp(set_file + ".bak"), "my own notes\n");
    // A second foreign file does not overwrite the first backup.
    std::ofstream(set_file) << "more notes\n";
    ASSERT_TRUE(settings_write(design, r));
    EXPECT_EQ(slurp(set_file + ".bak"), "my own notes\n");
    EXPECT_EQ(slurp(set_file + ".bak1"), "more notes\n");
}

TEST_F(Settings, SuppressedReadingStillWritesTheFile) {
    std::ofstream(set_file) << "PN Settings File Version 1.0\nmotion_update_time 3\nodd line\n";
    settings_record r;
    EXPECT_EQ(settings_read(design, true, r), settings_read_ok);
    EXPECT_DOUBLE_EQ(r.motion_update_time, 0.7);
    ASSERT_TRUE(settings_write(design, r));
    EXPECT_EQ(slurp(set_file).find("odd line"), std::string::npos);
}

TEST_F(Settings, AFailedWriteLeavesTheOldFileAndSaysSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::ofstream(set_file) << "PN Settings File Version 1.0\nmotion_update_time 3\n";
    std::filesystem::permissions(dir.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_read_ok);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Window and Spaceball settings will"), std::string::npos);
    EXPECT_FALSE(settings_write(design, r));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Error opening settings file for write, " + set_file +
                                       "\ncannot create a temporary file for " + set_file +
                                       ": Permission denied\n");
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(slurp(set_file), "PN Settings File Version 1.0\nmotion_update_time 3\n");
}

TEST_F(Settings, WhatCannotBeReplacedIsReportedAsNotWrittenWithTheReason) {
    std::filesystem::create_directory(set_file);
    settings_record r;
    settings_defaults(r);
    const std::string said = "Error opening settings file for write, " + set_file + "\ncannot replace " +
                             set_file + ": not a regular file\n";
    EXPECT_FALSE(settings_write(design, r));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, said);
    EXPECT_TRUE(printed.empty());
    // At a client's exit nobody presses OK: the same words go to the status output, and no box waits.
    {
        const unattended_scope unattended;
        EXPECT_FALSE(settings_write(design, r));
    }
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(printed, said);
    EXPECT_TRUE(std::filesystem::is_directory(set_file));
}

TEST_F(Settings, AFifoIsNamedAndNotWaitedOn) {
    ASSERT_EQ(::mkfifo(set_file.c_str(), 0600), 0);
    settings_record r;
    EXPECT_EQ(settings_read(design, false, r), settings_defaulted);
    EXPECT_EQ(printed, "Error, " + set_file + ", cannot be read: not a regular file\n");
}

// The settings file is named in the text window as the characters its host name holds.
TEST_F(Settings, ARefusedFileIsNamedAsTheCharactersItsNameHolds) {
    const std::string accented = dir.path() + "/Gr\xC3\xB6\xC3\x9F"
                                              "e.dgn";
    ASSERT_EQ(::mkfifo((dir.path() + "/Gr\xC3\xB6\xC3\x9F"
                                     "e.set")
                           .c_str(),
                       0600),
              0);
    settings_record r;
    EXPECT_EQ(settings_read(accented, false, r), settings_defaulted);
    EXPECT_EQ(printed, "Error, " + dir.path() +
                           "/Gr\xF6\xDF"
                           "e.set, cannot be read: not a regular file\n");
}

TEST_F(Settings, OverlongLinesAndWhatLiesPastTheLimitAreNeitherKeptNorWrittenBack) {
    const std::string head = "PN Settings File Version 1.0\nmy note\nmotion_update_time 3\n";
    struct bound_case {
        const char* what;
        std::string text;
        std::string said;
        double update_time;
    };
    const std::string long_line(5000, 'x');
    const bound_case cases[] = {
        {"a long line among short ones", head + long_line + "\nstatic_update_time 4\nlast note\n",
         "The settings file " + set_file + ": line 4 is longer than 2047 characters and is not read.\n", 4},
        // A line of many megabytes: the reader stops at its limit, inside that line.
        {"a file past the limit", head + std::string(std::size_t(3) << 20, 'y') + "\nstatic_update_time 4\n",
         "The settings file " + set_file + " is longer than 1048576 bytes; what follows is not read.\n", 2},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        std::ofstream(set_file, std::ios::binary) << c.text;
        settings_record r;
        EXPECT_EQ(settings_read(design, false, r), settings_read_ok);
        EXPECT_EQ(printed, c.said);
        EXPECT_DOUBLE_EQ(r.motion_update_time, 3);
        EXPECT_DOUBLE_EQ(r.static_update_time, c.update_time);
        ASSERT_TRUE(settings_write(design, r));
        const std::string written = slurp(set_file);
        EXPECT_LT(written.size(), 4096u);
        EXPECT_TRUE(has_line(written, "my note"));
        EXPECT_EQ(written.find("xxx"), std::string::npos);
        EXPECT_EQ(written.find("yyy"), std::string::npos);
    }
}

TEST_F(Settings, TheCompanionNameIsCutToTenCharacters) {
    EXPECT_EQ(settings_file_name("/p/boilerhouse12.dgn"), "/p/boilerhous.set");
}

} // namespace

namespace {

TEST_F(Settings, ApplyingSetsTheRecallMasksAndPeriodsTruncate) {
    settings_record r;
    settings_defaults(r);
    settings_parse("view_partial_recall_mask 0f\nmotion_partial_recall_mask 3\n", r);
    const settings_record* applied = nullptr;
    settings_hooks hooks;
    hooks.apply_motion = [&](const settings_record& given) { applied = &given; };
    set_settings_hooks(hooks);
    settings_apply_motion(r);
    EXPECT_EQ(applied, &r);
    EXPECT_EQ(settings_recall_masks().view_recall_mask, 0x0fu);
    EXPECT_EQ(settings_recall_masks().motion_recall_mask, 0x3u);
    EXPECT_EQ(update_period_tenths(0.7), 7u);
    EXPECT_EQ(update_period_tenths(0.05), 0u);
    EXPECT_EQ(update_period_tenths(60), 600u);
}

} // namespace
