// The progress form of off-screen renders, the cancel questions and what the renderer asks while
// it draws off screen.
#include <algorithm>
#include <array>
#include <filesystem>

#include "base/format.hpp"
#include "base/host_names.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "pn/motion/disk_space.hpp"
#include "pn/output/hires.hpp"
#include "pn/output/print.hpp"
#include "pn/output/snapshot.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/update.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/form_hooks.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/path_utils.hpp"
#include "winsys/events.hpp"
#include "winsys/message_strip.hpp"
#include "winsys/pen.hpp"
#include "winsys/virtual_screen.hpp"
#include "winsys/windows.hpp"

namespace {

hires_state& S() {
    static hires_state state;
    return state;
}

/// Margin between the bevel and the rendering area.
constexpr int area_inset = 4;
/// A status field that would end closer than this to the cancel button is hidden.
constexpr int status_gap = 5;
/// Keeps a form window above the others.
constexpr int top_most_kind = 0x7fff;
constexpr std::uint8_t escape_key = 27;

void ask_cancel() {
    auto& s = S();
    if (s.printing) {
        print_globals().print_cancelled =
            form_ask_yes_no("Cancel", " Do you want to cancel the print?") == 1 ? 1 : 0;
        if (s.hires_form) forms::FIgad_set_state(s.hires_form, hires_gadget::cancel, 0);
        return;
    }
    if (form_ask_yes_no("Cancel", " Do you want to cancel the snapshot?") == 1) {
        s.snapshot_cancelled = 1;
        s.snapshot_remove_answer =
            form_ask_yes_no("Remove File", " Do you want the partial snapshot file", " to be removed?") == 1
                ? 1
                : 0;
    } else {
        s.snapshot_cancelled = 0;
    }
    if (s.hires_form) forms::FIgad_set_state(s.hires_form, hires_gadget::cancel, 0);
}

void hires_form_notify(int, int gadget, double, forms::FI_form*) {
    if (gadget == hires_gadget::cancel) ask_cancel();
}

/// Free space of the output's file system for the status row; nullopt when it cannot be asked.
std::optional<disk_space> free_space_of(const std::string& name) {
    disk_space d;
    if (disk_free_space(name, d) != 0) return std::nullopt;
    return d;
}

struct gadget_box {
    int x = 0, y = 0, width = 0, height = 0;
};

gadget_box box_of(forms::FI_form* form, int label) {
    gadget_box b;
    forms::FIgad_get_origin(form, label, b.x, b.y);
    forms::FIgad_get_size(form, label, b.width, b.height);
    return b;
}

void place(forms::FI_form* form, int label, const gadget_box& b) {
    forms::FIgad_set_origin(form, label, b.x, b.y);
    forms::FIgad_set_size(form, label, b.width, b.height);
}

/// The gadgets at the form file's size: the form's resizing scales them, and this layout replaces
/// that with a grown rendering area and a status row moved to the bottom.
struct form_layout {
    gadget_box cancel, bevel;
    std::array<gadget_box, hires_gadget::status_count> fields, texts;

    explicit form_layout(forms::FI_form* form)
        : cancel(box_of(form, hires_gadget::cancel)), bevel(box_of(form, hires_gadget::bevel)) {
        for (int i = 0; i < hires_gadget::status_count; ++i) {
            fields[std::size_t(i)] = box_of(form, hires_gadget::file_system + i);
            texts[std::size_t(i)] = box_of(form, hires_gadget::first_text + i);
        }
    }

    /// Grows the form by (dx, dy): the status column keeps to the right-hand edge and the cancel
    /// button to the bottom right corner; a status field that would reach the moved cancel button is
    /// hidden with its text.
    void apply(forms::FI_form* form, int dx, int dy) {
        gadget_box c = cancel;
        c.x += dx;
        c.y += dy;
        place(form, hires_gadget::cancel, c);
        const int limit = c.y - status_gap;
        for (int i = 0; i < hires_gadget::status_count; ++i) {
            gadget_box f = fields[std::size_t(i)], t = texts[std::size_t(i)];
            if (f.y + f.height < limit) {
                f.x += dx;
                t.x += dx;
                place(form, hires_gadget::file_system + i, f);
                place(form, hires_gadget::first_text + i, t);
            } else {
                forms::FIgad_hide(form, hires_gadget::file_system + i);
                forms::FIgad_hide(form, hires_gadget::first_text + i);
            }
        }
        gadget_box b = bevel;
        b.width += dx;
        b.height += dy;
        place(form, hires_gadget::bevel, b);
    }
};

struct screen_box {
    int x = 0, y = 0, width = 0, height = 0;
};

/// The part of the screen the frame shows above the message strip (the screen may be larger and
/// scrolled).
screen_box visible_screen() {
    screen_box b{winsys::virtual_screen().scroll_x, winsys::virtual_screen().scroll_y,
                 winsys::Query_screen_width(), winsys::Query_screen_height()};
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (winsys::Query_window_area(0, x1, y1, x2, y2) == 0) {
        b.width = std::min(b.width, x2 - x1 + 1);
        // The message strip covers the bottom rows of the frame.
        b.height = std::min(b.height, y2 - y1 + 1 - winsys::strip_height());
    }
    return b;
}

} // namespace

hires_state& hires_globals() {
    return S();
}

void hires_reset() {
    S() = hires_state{};
}

int screen_saver_allowed() {
    return S().screen_saver_flag;
}

std::array<int, 4> hires_tile_viewport() {
    const auto& r = S().capture_rect;
    return {r[0], r[2], r[4] - r[3] - 1, r[4] - r[1] - 1};
}

void hires_redraw_view(view_record& view) {
    const auto& r = S().capture_rect;
    // The renderer turns this box into a scissor box equal to the area's viewport.
    const int h = r[3] - r[1] + 1, d = r[4] - h;
    view_render(view, r[0], r[1] - d, r[2], r[3] - d, render_kind::ordinary);
}

int hires_poll_cancel() {
    auto& s = S();
    for (;;) {
        std::uint32_t pending = 0;
        pn::input_inq(pending);
        // Another process's wake stays queued for the main loop, which serves its request.
        pending &= pn::mask_all_but_external;
        if (pending == 0) return s.printing ? print_globals().print_cancelled : s.snapshot_cancelled;
        if (pending & winsys::EV_KEY) {
            std::uint8_t* keys = nullptr;
            int size = 0, count = 0;
            winsys::Get_key_buffer(keys, size);
            const bool escape =
                winsys::Take_key_event(count) == 0 && keys && count > 0 && keys[0] == escape_key;
            if (escape && s.hires_form) ask_cancel();
            continue;
        }
        if (forms::FIlib_process_event(pending) == 0) forms::FIlib_discard_event(pending);
    }
}

void hires_form_hide(int gadget) {
    if (S().hires_form) forms::FIgad_hide(S().hires_form, gadget);
}

void hires_form_put_text(int gadget, const std::string& text) {
    if (S().hires_form) forms::FIgad_put_text(S().hires_form, gadget, text);
}

void hires_form_show(int gadget, const std::string& text) {
    if (S().hires_form) set_field_text(S().hires_form, gadget, text);
    // The strip tells the progress too: it stays in view whatever covers the form.
    if (gadget == hires_gadget::percent)
        pn::msg_field_set(pn::field_status, winsys::justify_left,
                          base::format(std::string(pn::translate(S().printing ? "Printing: %s%% complete"
                                                                              : "Snapshot: %s%% complete")),
                                       text));
}

int hires_form_open(view_record& copy, const std::string& name, int width, int height, int full_width,
                    int full_height, int factor, int flags) {
    auto& s = S();
    forms::FI_form* form = nullptr;
    const forms::FI_status status =
        forms::FIf_new(hires_form_label, hires_form_file, hires_form_notify, form);
    if (status != 0 || !form) {
        form_error(base::format("Error (%d): creating hires form\n", int(status)));
        return 1;
    }
    s.hires_form = form;
    forms::FIf_set_outside_button_routine(form,
                                          [](int, int, int, int, int, int, forms::FI_form*) { return 1; });
    int fw = 0, fh = 0;
    forms::FIf_get_size(form, fw, fh);
    // The form covers what the frame shows of the screen: pixels outside it are never drawn.
    const screen_box screen = visible_screen();
    forms::FIf_set_origin(form, screen.x, screen.y);
    const int sw = screen.width, sh = screen.height;
    form_layout layout(form);
    // Only the rendering area and the status row's place change with the size.
    std::uint32_t attributes = 0;
    forms::FIf_get_attributes(form, attributes);
    forms::FIf_set_attributes(form, attributes | forms::FI_FORM_FIXED_GADGETS);
    forms::FIf_set_size(form, sw - 1, sh - 1);
    const int dx = sw - 1 - fw, dy = sh - 1 - fh;
    layout.apply(form, dx, dy);
    const int bx = layout.bevel.x, by = layout.bevel.y, bw = layout.bevel.width, bh = layout.bevel.height;
    s.capture_rect = {bx + area_inset, by + area_inset, bx + bw + dx - area_inset + 1,
                      by + bh + dy - area_inset + 1, sh};
    int aw = s.capture_rect[2] - s.capture_rect[0] + 1, ah = s.capture_rect[3] - s.capture_rect[1] + 1;
    if (flags & snapshot_flag::bitmap) {
        aw = std::min(aw / factor * factor, full_width);
        ah = std::min(ah / factor * factor, full_height);
        s.capture_rect[2] = s.capture_rect[0] + aw - 1;
        s.capture_rect[3] = s.capture_rect[1] + ah - 1;
    }
    copy.width = aw;
    copy.height = ah;

    const std::optional<disk_space> space = free_space_of(name);
    hires_form_show(hires_gadget::file_system,
                    space ? base::text_of_host_name(space->mount_point) : "unknown");
    hires_form_show(hires_gadget::disk_space, space ? std::to_string(space->free_blocks) : "unknown");
    std::string file;
    pn::path_split(name, nullptr, &file);
    hires_form_show(hires_gadget::file, base::text_of_host_name(file));
    hires_form_show(hires_gadget::width, std::to_string(width));
    hires_form_show(hires_gadget::height, std::to_string(height));
    hires_form_show(hires_gadget::factor, std::to_string(factor));
    hires_form_show(hires_gadget::percent, "0");
    hires_form_show(hires_gadget::file_size, "0");

    forms::FIf_set_window_kind(form, top_most_kind);
    pn::display_form_front(form);
    int window = -1;
    forms::FIf_get_window(form, window);
    if (window < 0) {
        hires_form_close();
        return 1;
    }
    // The area's bottom-up rows count from the window's own height.
    int wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
    if (winsys::Query_window_area(window, wx1, wy1, wx2, wy2) == 0) s.capture_rect[4] = wy2 - wy1 + 1;
    camera_globals().hires_tile_viewport = hires_tile_viewport();
    copy.window = window;
    winsys::Clear_clip_box(window);
    view_gl_create(copy);
    return 0;
}

void hires_form_refresh_status() {
    auto& s = S();
    if (!s.hires_form) return;
    int w = 0, h = 0;
    forms::FIf_get_size(s.hires_form, w, h);
    const auto& r = s.capture_rect;
    forms::FIf_refresh_area(s.hires_form, 0, 0, w, r[1] - 1);
    forms::FIf_refresh_area(s.hires_form, 0, r[3] + 1, w, h);
    forms::FIf_refresh_area(s.hires_form, 0, r[1], r[0] - 1, r[3]);
    forms::FIf_refresh_area(s.hires_form, r[2] + 1, r[1], w, r[3]);
}

void hires_form_close() {
    auto& s = S();
    if (!s.hires_form) return;
    forms::FIf_hide(s.hires_form);
    forms::FIf_destroy(s.hires_form);
    s.hires_form = nullptr;
}
