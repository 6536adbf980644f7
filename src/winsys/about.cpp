/*
 * Builds two dialogs from one layout: a modal About box that is created, run and destroyed within
 * one call, and a frameless billboard that stays up between calls. The billboard's handle sits in
 * the state behind about_state, where 0 means none is up, and opening, centring, closing and
 * waiting all test it. Both dialogs take their label texts from that same state, so
 * read_version_texts has to run before either is filled.
 */
#include "winsys/about.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/dialogs.hpp"
#include "platform/messages.hpp"
#include "platform/screen.hpp"
#include "winsys/events.hpp"

namespace winsys {
namespace {

constexpr int about_font_pixels = 14;
constexpr int billboard_poll_ms = 200;

/// The program's version block.
constexpr const char* version_texts[about_text_count] = {
    "Panoscope project",
    "Panoscope - viewer for 3-D plant models",
    "3.6.beta.2",
    "Copyright the Panoscope authors",
    "All trademarks are the property of their owners",
};

// The version labels start empty; fill_texts finds them again by id, so the ids here and there
// must stay in step.
platform::DialogLayout version_dialog(bool about) {
    platform::DialogLayout plan;
    plan.title = about ? "About Panoscope" : "";
    plan.frameless = !about;
    plan.min_width = 360;
    plan.items.push_back({platform::ItemKind::icon, 0, "", 0, 0, 1});
    for (int i = 0; i < about_text_count; ++i)
        plan.items.push_back({platform::ItemKind::label, about_first_text + i, "", i, 1, 2});
    plan.items.push_back({platform::ItemKind::label, about_extra_text, "", about_text_count, 1, 2});
    if (about)
        plan.items.push_back(
            {platform::ItemKind::default_button, about_ok, "OK", about_text_count + 1, 2, 1});
    else
        plan.items.push_back(
            {platform::ItemKind::label, billboard_extra_text, "", about_text_count + 1, 1, 2});
    return plan;
}

void fill_texts(int dialog, bool about) {
    const auto& s = about_state();
    for (int i = 0; i < about_text_count; ++i) {
        platform::set_item_text(dialog, about_first_text + i, s.texts[i]);
        if (about) platform::set_item_font(dialog, about_first_text + i, about_font_pixels, false);
    }
}

} // namespace

AboutState& about_state() {
    static AboutState state;
    return state;
}

void read_version_texts() {
    for (int i = 0; i < about_text_count; ++i)
        about_state().texts[i] = version_texts[i];
}

int Show_about_box() {
    const int dialog = platform::create_dialog(version_dialog(true));
    if (!dialog) return -1;
    fill_texts(dialog, true);
    const int result = platform::run_dialog(dialog);
    // The dialog is destroyed before the result is mapped, so a box that was created is released
    // whichever button ended it.
    platform::destroy_dialog(dialog);
    // OK and Cancel (Esc) both end the box with OK.
    return result == int(platform::Answer::cancel) ? about_ok : result;
}

int Query_billboard() {
    return about_state().billboard;
}

void Open_billboard() {
    auto& s = about_state();
    if (s.billboard) return;
    s.billboard = platform::create_dialog(version_dialog(false));
    // A failed creation leaves the handle 0, so a later call can try again.
    if (!s.billboard) return;
    fill_texts(s.billboard, false);
    platform::show_dialog(s.billboard);
    // Center_billboard takes the handle from the state, which is why it is stored before this
    // call.
    Center_billboard();
}

void Center_billboard() {
    const int b = about_state().billboard;
    if (!b) return;
    int x = 0, y = 0, w = 0, h = 0;
    platform::dialog_geometry(b, x, y, w, h);
    // The owner is the whole screen area the frame covers.
    int nx = 0, ny = 0;
    center_over_owner(w, h, 0, 0, platform::screen_width(), platform::screen_height(),
                      platform::screen_width(), platform::screen_height(), nx, ny);
    platform::move_dialog(b, nx, ny);
}

int Close_billboard() {
    auto& s = about_state();
    if (!s.billboard) return 0;
    platform::destroy_dialog(s.billboard);
    // Clearing the handle lets wait_billboard_gone finish and Open_billboard create a new
    // billboard.
    s.billboard = 0;
    return 1;
}

void wait_billboard_gone() {
    // The loop has no time limit: it ends only when something run during the wait or the query
    // clears the handle.
    while (about_state().billboard) {
        platform::wait(platform::now_ms() + billboard_poll_ms);
        std::uint32_t pending = 0;
        Query_pending_kinds(pending);
    }
}

// Centres each axis, then clamps it to the screen. A box 300 wide over an owner at 900 with width
// 200 starts at 900 - 50 = 850; on a screen 1000 wide it would end at 1150, so x becomes 700.
void center_over_owner(int w, int h, int owner_x, int owner_y, int owner_w, int owner_h, int screen_w,
                       int screen_h, int& x, int& y) {
    x = owner_x + (owner_w - w) / 2;
    if (x < 0)
        x = 0;
    else if (x + w > screen_w)
        x = screen_w - w;
    y = owner_y + (owner_h - h) / 2;
    if (y < 0)
        y = 0;
    else if (y + h > screen_h)
        y = screen_h - h;
}

} // namespace winsys
