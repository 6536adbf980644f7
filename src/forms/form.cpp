// Forms: creation, display in a window or a save/restore pop-up, hiding, destruction, attributes
// and geometry.
#include <algorithm>

#include "forms/draw.hpp"
#include "forms/form.hpp"
#include "forms/form_file.hpp"
#include "winsys/pointers.hpp"
#include "winsys/windows.hpp"

namespace forms {
namespace {

// The comparison is strict: a screen with 13 colours can have the defaults loaded into its menu
// window, one with 14 keeps its own.
constexpr int own_colour_threshold = 14;
// Shared by draw_form_frame, which draws the bevel, and fi_restore_form_frame, which derives from
// it how close to the edge an area must come to touch the frame.
constexpr int frame_bevel = 4;
constexpr int form_window_kind_plain = 2;

// A table slot whose number field is -1 holds no screen. The range check comes first, so any
// integer can be passed.
bool screen_exists(int s) {
    return s >= 0 && s < winsys::screen_table_size && fi_lib().screens[std::size_t(s)][sr_number] != -1;
}

// Clamps the index rather than failing, so the result is a valid reference for any s, but it says
// nothing about whether that screen exists; ask screen_exists for that.
const winsys::ScreenRecord& screen_record(int s) {
    return fi_lib().screens[std::size_t(std::clamp(s, 0, winsys::screen_table_size - 1))];
}

// Options are set first and then committed, and window_created is called last, so the installed
// routine receives a window that is already configured.
void setup_form_window(int window) {
    FI_library& lib = fi_lib();
    lib.ops.set_window_palette_use(window, 1);
    lib.ops.set_button_masks(window, 0);
    lib.ops.define_cursor(window, nullptr, nullptr, 2, 2);
    lib.ops.set_window_feature(window, 1);
    std::string path;
    int font = 0;
    lib.routines.find_symbol_file(path, library_symbol_file, font);
    lib.ops.set_window_icon_symbol(window, path, 26, 1, 100);
    lib.ops.set_window_option(window, 1, 0);
    lib.ops.commit_window_options(window);
    lib.routines.window_created(window);
}

// Edges are truncated to whole units and count as inside: a gadget ending at 20 meets an area
// starting at 20, but not one starting at 21.
bool intersects(FI_gadget& g, int x1, int y1, int x2, int y2) {
    return !(int(g.x2) < x1 || int(g.x1) > x2 || int(g.y2) < y1 || int(g.y1) > y2);
}

} // namespace

// The form table takes ownership and callers work with the raw pointer, read before the move
// empties the argument. Slots emptied by FIf_destroy are reused before the table grows, so the
// order of the table is not the order of creation.
FI_form* fi_register_form(std::unique_ptr<FI_form> form) {
    FI_library& lib = fi_lib();
    FI_form* raw = form.get();
    auto free_slot = std::find(lib.form_table.begin(), lib.form_table.end(), nullptr);
    if (free_slot != lib.form_table.end())
        *free_slot = std::move(form);
    else
        lib.form_table.push_back(std::move(form));
    return raw;
}

// The root is a group with label 0 that holds the form's gadgets; drawing, hiding, scaling and
// destroying a form all start from it, so a form needs one before it is used.
void fi_make_root(FI_form* form) {
    form->root = std::make_unique<FI_gadget>();
    form->root->type = FI_KIND_GROUP;
    form->root->label = 0;
    form->root->form = form;
    form->root->linked_label = -1;
    form->root->background = -1;
    form->root->members.slots.resize(32);
}

// With a file name the whole job passes to fi_load_form. Without one an empty form is built, its
// maximum size preset to the current screen, and registered. form is nulled first, so it does not
// keep an old pointer while the call works.
FI_status FIf_new(int label, std::string_view file_name, FI_notify_routine notify, FI_form*& form) {
    form = nullptr;
    fi_ensure_type_ops();
    if (!file_name.empty()) return fi_load_form(label, file_name, std::move(notify), form);
    auto f = std::make_unique<FI_form>();
    f->label = label;
    f->notify = std::move(notify);
    f->built_in_code = true;
    f->max_width = std::int16_t(fi_lib().current_screen_width);
    f->max_height = std::int16_t(fi_lib().current_screen_height);
    fi_make_root(f.get());
    form = fi_register_form(std::move(f));
    return FI_ST_OK;
}

// Returns a slot in the screen table or -1. Class 1 asks for the current screen, class 3 considers
// slot 2 alone, and classes 0 and 2 take the lowest slot with a colour table, telling them apart
// by cap_class_zero. Any other class finds nothing.
int fi_pick_screen(int screen_class) {
    FI_library& lib = fi_lib();
    if (screen_class == 1) {
        int s = 0;
        lib.ops.query_current_screen(s);
        return screen_exists(s) ? s : -1;
    }
    if (screen_class == 3) return screen_exists(2) && (screen_record(2)[sr_caps] & cap_colour_table) ? 2 : -1;
    for (int s = 0; s < winsys::screen_table_size; ++s) {
        if (!screen_exists(s)) continue;
        const std::int32_t caps = screen_record(s)[sr_caps];
        if (screen_class == 0 && (caps & cap_colour_table) && (caps & cap_class_zero)) return s;
        if (screen_class == 2 && (caps & cap_colour_table) && !(caps & cap_class_zero)) return s;
    }
    return -1;
}

// Keeps the size and moves the form. On a screen 1024 wide, a form of width 200 at 900 would end
// at 1100, so it moves to 823 and ends at 1023. A form larger than the screen is placed at 0 and
// still sticks out. A screen dimension of 0 means unknown, and that check is skipped.
void fi_keep_on_screen(FI_form* f) {
    const int W = fi_lib().current_screen_width, H = fi_lib().current_screen_height;
    const int w = f->width(), h = f->height();
    int x1 = std::max(0, int(f->x1)), y1 = std::max(0, int(f->y1));
    if (W > 0 && x1 + w > W) x1 = std::max(0, W - w - 1);
    if (H > 0 && y1 + h > H) y1 = std::max(0, H - h - 1);
    f->x1 = std::int16_t(x1), f->y1 = std::int16_t(y1);
    f->x2 = std::int16_t(x1 + w), f->y2 = std::int16_t(y1 + h);
}

namespace {

/// Pushes a save/restore form over the screen: enters the full-screen menu mode first when it is
/// not on, loading the default colours into its window on a screen of few colours that allows it.
/// The window number, or -1 when the window layer refused.
int open_save_restore_window(FI_form* f, int screen, const winsys::ScreenRecord& r) {
    FI_library& lib = fi_lib();
    // The full-screen menu window is opened once, for the first save/restore form; later ones are
    // stacked in the same window.
    if (!lib.menu_mode) {
        int w = -1;
        if (lib.ops.enter_menu_mode(screen, r[sr_planes], w) != 0) return -1;
        lib.save_restore_window = w;
        lib.menu_mode = true;
        // Needs both the capability and a small colour table. own_colours records that the window
        // has its own set, and the colour map is rebuilt from the same cells so that drawing uses
        // matching indexes.
        if ((r[sr_caps] & cap_may_load_colours) && r[sr_colours] < own_colour_threshold) {
            const winsys::ColourCell* cells = nullptr;
            int count = 0;
            winsys::Query_default_colours(cells, count);
            lib.ops.load_window_colours(w, std::span(cells, std::size_t(count)));
            lib.own_colours = true;
            fi_build_color_map(screen, std::span(cells, std::size_t(count)));
        }
    }
    if (lib.ops.open_save_under_popup(lib.save_restore_window, f->x1, f->y1, f->x2, f->y2) != 0) return -1;
    // Pushed only after the pop-up has opened, which keeps this stack in step with the window
    // system's own; FIf_hide counts pop-ups to close by it.
    lib.save_restore_stack.push_back(f);
    FIgad_unhighlight(f, FI_LABEL_RESHOW);
    return lib.save_restore_window;
}

/// Gives a new form window its kind, collapse symbol and position, pairing and size limits, and
/// reveals it.
void set_up_shown_window(FI_form* f, int window, const winsys::ScreenRecord& r) {
    FI_library& lib = fi_lib();
    if (!(r[sr_caps] & cap_window_kind)) winsys::Set_window_kind(window, form_window_kind_plain);
    if (!f->collapse_symbol_file.empty()) {
        std::string path;
        int font = 0;
        lib.routines.find_symbol_file(path, f->collapse_symbol_file, font);
        if (!path.empty()) lib.ops.set_collapsed_icon_symbol(window, path, f->collapse_symbol);
    }
    // A stored icon position is used when one is pending, either from FIf_set_collapse_origin on a
    // form not displayed or from an earlier FIf_hide. Otherwise the icon goes to the form's own
    // top left corner.
    if (f->collapse_pending) {
        lib.ops.set_icon_position(window, f->collapse_x, f->collapse_y);
        f->collapse_pending = false;
    } else {
        f->collapse_x = f->x1, f->collapse_y = f->y1;
    }
    if (f->attributes & FI_FORM_COLLAPSED) lib.ops.iconify_window(window, f->collapse_x, f->collapse_y);
    if (f->attributes & FI_FORM_WINDOW_PAIR) lib.ops.store_window_pair(window, 0, 0);
    setup_form_window(window);
    lib.ops.reveal_window(window);
    // Paired with the decrements in FIf_hide; a form that is already open does not come through
    // here again and is not counted twice.
    ++lib.shown_forms;
    lib.ops.set_size_limits(window, f->min_width, f->min_height, f->max_width, f->max_height);
}

} // namespace

// A form already on display skips the opening part and is just redrawn, after which entry starts
// again at its start gadget. Opening picks a screen, fits the form on it, gets a window, stores
// the number and then configures the window.
FI_status FIf_show(FI_form* f) {
    FI_library& lib = fi_lib();
    if (lib.display_disabled) return FI_ST_NO_DISPLAY;
    if (f->window < 0) {
        int screen = f->screen;
        // Class 1 follows the current screen, so it is looked up at each opening; the other
        // classes keep the screen found the first time until FIf_set_screen resets it to -1.
        if (f->screen_class == 1 || screen < 0) {
            screen = fi_pick_screen(f->screen_class);
            if (screen < 0) return FI_ST_NO_SCREEN;
            f->screen = std::int8_t(screen);
        }
        // Must come before the window is opened, because the corrected corners are what the window
        // layer is given.
        fi_keep_on_screen(f);
        const winsys::ScreenRecord& r = screen_record(screen);
        // The highest index, not the count: a screen with 16 colours gives 15.
        f->largest_colour = r[sr_colours] - 1;
        int window = -1;
        if (f->attributes & FI_FORM_SAVE_RESTORE) {
            window = open_save_restore_window(f, screen, r);
            if (window < 0) return FI_ST_WINDOW_FAILED;
        } else {
            if (lib.ops.open_window(screen, f->window_kind, f->x1, f->y1, f->x2, f->y2, window) != 0)
                return FI_ST_WINDOW_FAILED;
            // Ordinary forms are found by window number through this table. Save/restore forms
            // share a single window and are tracked on save_restore_stack instead.
            lib.window_forms[std::size_t(window)] = f;
        }
        f->window = window;
        set_up_shown_window(f, window, r);
    }
    fi_draw_form(f, false, 0, 0, 0, 0);
    // Entry starts after the drawing, and a start gadget of 0 or a negative label means none.
    if (f->start_gadget > 0) FIgad_start_entry(f, f->start_gadget);
    return FI_ST_OK;
}

// Hiding keeps the form and its gadgets, so FIf_show can display it again. A save/restore form
// leaves the shared stack, any other form closes its own window; both then drop the shown count
// and mark every gadget as not drawn.
FI_status FIf_hide(FI_form* f) {
    FI_library& lib = fi_lib();
    if (f->window < 0) return FI_ST_OK;
    if (f->attributes & FI_FORM_SAVE_RESTORE && f->window == lib.save_restore_window) {
        // The form's own entry and its own pop-up go, wherever it stands: the pop-ups above it are
        // closed with it and opened again over what it covered, then drawn again.
        auto& stack = lib.save_restore_stack;
        const auto at = std::find(stack.begin(), stack.end(), f);
        if (at != stack.end()) {
            // Copied because the stack is cut back below while these forms are still needed.
            const std::vector<FI_form*> above(at + 1, stack.end());
            // Closes one pop-up more than there are forms above, the extra one being the form's
            // own. Hiding B in A, B, C, D closes three, cuts the stack to A, and reopens C and D
            // over it, giving A, C, D.
            for (std::size_t i = 0; i <= above.size(); ++i)
                lib.ops.close_save_under_popup(lib.save_restore_window);
            stack.erase(at, stack.end());
            for (FI_form* other : above)
                if (lib.ops.open_save_under_popup(lib.save_restore_window, other->x1, other->y1, other->x2,
                                                  other->y2) == 0) {
                    stack.push_back(other);
                } else {
                    other->window = -1; // the window system refused it: that form is no longer shown
                    --lib.shown_forms;
                }
            f->window = -1;
            // Walking the stack from the bottom draws lower forms first, so overlapping ones end
            // up in the right order. Forms that could not be reopened are not on it, and those
            // that lay below the hidden form are not redrawn.
            for (FI_form* other : stack)
                if (std::find(above.begin(), above.end(), other) != above.end())
                    fi_draw_form(other, false, 0, 0, 0, 0);
        }
        // The last save/restore form to go takes the menu window with it, and the state is reset
        // so that the next one enters menu mode afresh.
        if (stack.empty()) {
            lib.ops.leave_menu_mode(lib.save_restore_window);
            lib.menu_mode = false;
            lib.save_restore_window = -1;
            lib.own_colours = false;
        }
    } else {
        if (f->window <= form_window_limit) lib.window_forms[std::size_t(f->window)] = nullptr;
        lib.ops.close_window(f->window);
    }
    --lib.shown_forms;
    f->window = -1;
    // Makes the next FIf_show reuse the stored icon position instead of resetting it to the form's
    // corner.
    f->collapse_pending = true;
    fi_for_each_member_all(*f->root, [](FI_gadget& g) {
        // A std::function, because the lambda has to call itself for groups within groups.
        // Clearing drawn matters beyond this call: code such as fi_list_row_chosen tests it before
        // drawing.
        std::function<void(FI_gadget&)> undraw = [&](FI_gadget& m) {
            m.drawn = 0;
            if (m.type == FI_KIND_GROUP) fi_for_each_member_all(m, undraw);
        };
        undraw(g);
    });
    return FI_ST_OK;
}

// Turns a save/restore form into one with a window of its own. It does nothing for a form without
// the attribute, so a second call has no effect.
FI_status FIf_reshow(FI_form* f) {
    if (!(f->attributes & FI_FORM_SAVE_RESTORE)) return FI_ST_OK;
    f->attributes &= ~FI_FORM_SAVE_RESTORE;
    if (f->window >= 0) {
        // Still on the save/restore stack: leave it the way a save/restore form does.
        f->attributes |= FI_FORM_SAVE_RESTORE;
        // FIf_hide chooses its way of closing by this attribute, so it is put back for the call;
        // without it the shared menu window would be closed as if it were the form's own.
        FIf_hide(f);
        f->attributes &= ~FI_FORM_SAVE_RESTORE;
    }
    // With the attribute now off, FIf_show takes the open_window branch.
    const FI_status st = FIf_show(f);
    if (st != FI_ST_OK) return st;
    fi_lib().routines.window_created(f->window);
    FIgad_highlight(f, FI_LABEL_RESHOW);
    return FI_ST_OK;
}

// Hides the form, tells its window event routine while the form still exists, then deletes the
// gadgets and finally the form. The pointer is dead after this call.
FI_status FIf_destroy(FI_form* f) {
    if (f->window >= 0) FIf_hide(f);
    if (f->window_event) f->window_event(f->label, FI_EV_DESTROYED, f);
    // The event routine may itself have called FIf_destroy, so the form is checked before it is
    // touched again.
    if (fi_check_form(f) != FI_ST_OK) return FI_ST_OK; // the routine destroyed it already
    fi_for_each_member_all(*f->root, [](FI_gadget& g) { fi_delete_gadget(&g, false); });
    for (auto& slot : fi_lib().form_table)
        if (slot.get() == f) {
            // Empties the slot, which frees the form, but leaves it in the table for
            // fi_register_form to fill.
            slot.reset();
            break;
        }
    return FI_ST_OK;
}

namespace {

/// The form's background and frame; with `inside` false the frame alone, the inside left as it is.
void draw_form_frame(FI_form* f, bool inside) {
    FI_library& lib = fi_lib();
    const int window = f->window;
    const int w = f->width(), h = f->height();
    const FI_gadget& root = *f->root;
    auto colour = [&](int c) { return fi_screen_colour(root, c); };
    FI_update_batch batch(window);
    // A fill is done here for plain and white-bordered forms. The ordinary bevelled form gets its
    // background from fi_draw_bevel below, which is handed the same inside flag.
    if (inside && (f->attributes & (FI_FORM_PLAIN | FI_FORM_FILLED_WHITE_BORDER))) {
        lib.ops.set_fg_index(window, std::uint32_t(colour(f->background)));
        lib.ops.fill_rect(window, 0, 0, w, h);
    }
    // The white outline is left out only for a plain form without the white-border attribute; with
    // both attributes set, the border is drawn.
    if ((f->attributes & FI_FORM_FILLED_WHITE_BORDER) || !(f->attributes & FI_FORM_PLAIN)) {
        lib.ops.set_fg_index(window, std::uint32_t(colour(FI_WHITE)));
        lib.ops.set_line_weight(window, 2);
        lib.ops.move_pen(window, 0, 0);
        lib.ops.draw_line_to(window, w, 0);
        lib.ops.draw_line_to(window, w, h);
        lib.ops.draw_line_to(window, 0, h);
        lib.ops.draw_line_to(window, 0, 0);
        // Puts the line weight back so that gadgets drawn next do not inherit the thick line.
        lib.ops.set_line_weight(window, 0);
    }
    if (!(f->attributes & (FI_FORM_PLAIN | FI_FORM_FILLED_WHITE_BORDER)))
        fi_draw_bevel(window, 1, 1, w - 1, h - 1, frame_bevel, colour(FI_WHITE), colour(f->background),
                      colour(FI_BLACK), colour(FI_BLACK), bevel_plain, inside);
}

} // namespace

// Repairs the frame where something drawn near the edge has damaged it. Forms that are not
// displayed or are plain are left alone.
void fi_restore_form_frame(FI_form* f, int x1, int y1, int x2, int y2) {
    if (!f || f->window < 0 || (f->attributes & FI_FORM_PLAIN)) return;
    const int w = f->width(), h = f->height(), band = frame_bevel + 1;
    // With a bevel of 4 the band is 5. On a form 200 wide, an area from 6 to 194 is clear of both
    // sides and one starting at 5 is not; the same test is made for the height.
    if (x1 > band && y1 > band && x2 < w - band && y2 < h - band) return;
    FI_library& lib = fi_lib();
    lib.ops.set_clip_box(f->window, x1, y1, x2, y2);
    draw_form_frame(f, false);
    // During FIf_refresh_area the clip must return to the area being refreshed, or the gadgets
    // still to come would draw outside it. At other times it returns to the whole form.
    if (lib.refresh_clip_active)
        lib.ops.set_clip_box(f->window, lib.refresh_clip[0], lib.refresh_clip[1], lib.refresh_clip[2],
                             lib.refresh_clip[3]);
    else
        lib.ops.set_clip_box(f->window, 0, 0, w, h);
}

// With area false the whole root is drawn and the coordinates are ignored. With area true they
// select gadgets but set no clip, so the caller, as FIf_refresh_area does, has to clip beforehand.
void fi_draw_form(FI_form* f, bool area, int x1, int y1, int x2, int y2) {
    const int window = f->window;
    if (window < 0) return;
    draw_form_frame(f, true);
    if (!area) {
        fi_draw_gadget(*f->root, window);
    } else {
        fi_for_each_member(*f->root, [&](FI_gadget& g) {
            // Groups are passed on whatever their own box says; for other gadgets the box decides.
            if (g.type == FI_KIND_GROUP || intersects(g, x1, y1, x2, y2)) fi_draw_gadget(g, window);
        });
    }
    // Sent after each drawing, partial ones included, so that the routine can add its own drawing
    // on top of the gadgets.
    if (f->window_event) f->window_event(f->label, FI_EV_DRAWN, f);
}

// Redraws one rectangle of a displayed form under a clip and flushes once at the end. The
// library's operation table and refresh_clip are changed meanwhile, so these steps must be undone
// in full before the function returns.
FI_status FIf_refresh_area(FI_form* f, int x1, int y1, int x2, int y2) {
    FI_library& lib = fi_lib();
    if (f->window < 0) return FI_ST_NOT_DISPLAYED;
    // Nested batches would flush each gadget: the whole area is one batch.
    auto begin = lib.ops.begin_update, end = lib.ops.end_update, flush = lib.ops.flush_output;
    auto none = [](int) { return fi_default_routine(); };
    // The table is shared by all drawing code, so replacing these three entries silences the
    // batches that gadgets open for themselves.
    lib.ops.begin_update = none, lib.ops.end_update = none, lib.ops.flush_output = none;
    // Tells fi_restore_form_frame which clip to put back if it runs during this drawing.
    lib.refresh_clip_active = true;
    lib.refresh_clip[0] = x1, lib.refresh_clip[1] = y1, lib.refresh_clip[2] = x2, lib.refresh_clip[3] = y2;
    lib.ops.set_clip_box(f->window, x1, y1, x2, y2);
    fi_draw_form(f, true, x1, y1, x2, y2);
    lib.refresh_clip_active = false;
    lib.ops.set_clip_box(f->window, 0, 0, f->width(), f->height());
    lib.ops.begin_update = begin, lib.ops.end_update = end, lib.ops.flush_output = flush;
    // The real routine is back in the table by now, so this flush does reach the window system.
    lib.ops.flush_output(f->window);
    return FI_ST_OK;
}

// Brings the window into line with the form's stored corners. The clip is reset to the new size
// before drawing, as the old one could cut off a form that has grown. Returns -1 when there is no
// window.
int fi_place_form_window(FI_form* f) {
    if (f->window < 0) return -1;
    FI_library& lib = fi_lib();
    lib.ops.place_window(f->window, f->x1, f->y1, f->x2, f->y2);
    lib.ops.set_clip_box(f->window, 0, 0, f->width(), f->height());
    fi_draw_form(f, false, 0, 0, 0, 0);
    return 0;
}

// Replaces the whole set of bits rather than adding to it; to change one, read the others with
// FIf_get_attributes first. A displayed form is not redrawn.
FI_status FIf_set_attributes(FI_form* f, std::uint32_t a) {
    f->attributes = a;
    return FI_ST_OK;
}
FI_status FIf_get_attributes(FI_form* f, std::uint32_t& a) {
    a = f->attributes;
    return FI_ST_OK;
}
// Kept in eight bits and used from the next drawing on; nothing is repainted here.
FI_status FIf_set_background_color(FI_form* f, int c) {
    f->background = std::uint8_t(c);
    return FI_ST_OK;
}
FI_status FIf_get_background_color(FI_form* f, int& c) {
    c = f->background;
    return FI_ST_OK;
}
// Refused while the form is displayed, since its window is tied to a screen. Setting screen to -1
// makes the next FIf_show choose again by the new class.
FI_status FIf_set_screen(FI_form* f, int screen_class) {
    if (f->window >= 0) return FI_ST_DISPLAYED;
    f->screen_class = std::int8_t(screen_class);
    f->screen = -1;
    return FI_ST_OK;
}
FI_status FIf_get_screen(FI_form* f, int& screen_class) {
    screen_class = f->screen_class;
    return FI_ST_OK;
}
FI_status FIf_set_window_kind(FI_form* f, int kind) {
    if (f->window >= 0) return FI_ST_DISPLAYED;
    f->window_kind = kind;
    return FI_ST_OK;
}
FI_status FIf_set_notify_routine(FI_form* f, FI_notify_routine r) {
    f->notify = std::move(r);
    return FI_ST_OK;
}
FI_status FIf_get_notify_routine(FI_form* f, FI_notify_routine& r) {
    r = f->notify;
    return FI_ST_OK;
}
FI_status FIf_set_initial_notify_routine(FI_form* f, FI_notify_routine r) {
    f->initial_notify = std::move(r);
    return FI_ST_OK;
}
FI_status FIf_set_button_routine(FI_form* f, FI_button_routine r) {
    f->button_routine = std::move(r);
    return FI_ST_OK;
}
FI_status FIf_set_outside_button_routine(FI_form* f, FI_outside_routine r) {
    f->outside_button = std::move(r);
    return FI_ST_OK;
}
FI_status FIf_set_window_event_routine(FI_form* f, FI_window_event_routine r) {
    f->window_event = std::move(r);
    return FI_ST_OK;
}
FI_status FIf_get_label(FI_form* f, int& label) {
    label = f->label;
    return FI_ST_OK;
}
FI_status FIf_is_displayed(FI_form* f, int& flag) {
    flag = f->window >= 0 ? 1 : 0;
    return FI_ST_OK;
}
// window is written in either case, so a form that is not displayed yields -1 along with the error
// status.
FI_status FIf_get_window(FI_form* f, int& window) {
    window = f->window;
    return f->window >= 0 ? FI_ST_OK : FI_ST_NOT_DISPLAYED;
}
// On a displayed form the change is announced by a posted event, numbered by the window, rather
// than by starting entry from here; otherwise FIf_show picks the label up.
FI_status FIf_set_start_gadget(FI_form* f, int label) {
    f->start_gadget = label;
    if (f->window >= 0) winsys::Post_command_event(winsys::form_command_base + f->window);
    return FI_ST_OK;
}

FI_status FIf_get_origin(FI_form* f, int& x, int& y) {
    x = f->x1, y = f->y1;
    return FI_ST_OK;
}
FI_status FIf_get_size(FI_form* f, int& w, int& h) {
    w = f->width(), h = f->height();
    return FI_ST_OK;
}
// The size is read before the corner moves and added back afterwards. The drawn position may be
// corrected to fit the screen, but base_x and base_y keep the position as requested.
FI_status FIf_set_origin(FI_form* f, int x, int y) {
    if (f->x1 == x && f->y1 == y) return FI_ST_OK;
    const int w = f->width(), h = f->height();
    f->x1 = std::int16_t(x), f->y1 = std::int16_t(y);
    f->x2 = std::int16_t(x + w), f->y2 = std::int16_t(y + h);
    fi_keep_on_screen(f);
    f->base_x = std::int16_t(x), f->base_y = std::int16_t(y);
    fi_place_form_window(f);
    return FI_ST_OK;
}
// Gadgets are scaled with the form unless FI_FORM_FIXED_GADGETS is set. The factors compare new
// with old size, so going from 200 to 300 wide gives 1.5; the old size must therefore be read
// before the corners change.
FI_status FIf_set_size(FI_form* f, int width, int height) {
    const int old_w = f->width(), old_h = f->height();
    if (width == old_w && height == old_h) return FI_ST_OK;
    f->x2 = std::int16_t(f->x1 + width);
    f->y2 = std::int16_t(f->y1 + height);
    if (!(f->attributes & FI_FORM_FIXED_GADGETS) && old_w > 0) {
        double sx = double(width) / old_w, sy = old_h > 0 ? double(height) / old_h : 1.0;
        // A new size of 0 would give a factor of 0 and flatten the gadgets beyond recovery, so
        // that direction is left unscaled.
        if (sx == 0) sx = 1;
        if (sy == 0) sy = 1;
        if (old_h > 0) fi_scale_gadget(*f->root, sx, sy);
    }
    fi_keep_on_screen(f);
    fi_place_form_window(f);
    return FI_ST_OK;
}
FI_status FIf_set_base_size(FI_form* f, int w, int h) {
    f->base_width = std::int16_t(w), f->base_height = std::int16_t(h);
    return FI_ST_OK;
}
// The limits are stored for the next FIf_show and, if a window is open, also sent to it right
// away. The form's present size is not adjusted to them.
FI_status FIf_set_min_size(FI_form* f, int w, int h) {
    f->min_width = std::int16_t(w), f->min_height = std::int16_t(h);
    if (f->window >= 0) fi_lib().ops.set_size_limits(f->window, w, h, f->max_width, f->max_height);
    return FI_ST_OK;
}
FI_status FIf_set_max_size(FI_form* f, int w, int h) {
    f->max_width = std::int16_t(w), f->max_height = std::int16_t(h);
    if (f->window >= 0) fi_lib().ops.set_size_limits(f->window, f->min_width, f->min_height, w, h);
    return FI_ST_OK;
}
// An open window gets the position now; for a form not displayed it is marked pending, so that
// opening it does not overwrite the position with the form's corner.
FI_status FIf_set_collapse_origin(FI_form* f, int x, int y) {
    f->collapse_x = std::int16_t(x), f->collapse_y = std::int16_t(y);
    if (f->window >= 0)
        fi_lib().ops.set_icon_position(f->window, x, y);
    else
        f->collapse_pending = true;
    return FI_ST_OK;
}
FI_status FIf_reset_window_pair(FI_form* f) {
    if (f->window < 0) return FI_ST_NOT_DISPLAYED;
    fi_lib().ops.store_window_pair(f->window, 0, 0);
    return FI_ST_OK;
}
// The attribute is set whether or not a window exists, so a hidden form opens as an icon on its
// next FIf_show. For an open one the icon goes to the position the window system reports.
FI_status FIf_collapse(FI_form* f) {
    if (f->window >= 0) {
        int x = 0, y = 0;
        winsys::Query_icon_position(f->window, x, y);
        fi_lib().ops.iconify_window(f->window, x, y);
    }
    f->attributes |= FI_FORM_COLLAPSED;
    return FI_ST_OK;
}
FI_status FIf_uncollapse(FI_form* f) {
    f->attributes &= ~FI_FORM_COLLAPSED;
    if (f->window >= 0) {
        fi_lib().ops.deiconify_window(f->window);
        // Has the library handle repaint events at once, so the restored window is not left
        // waiting for the program's next event call.
        FIlib_process_event(winsys::EV_REPAINT);
    }
    return FI_ST_OK;
}
// Asks the window system instead of reading FI_FORM_COLLAPSED, because the user can collapse or
// restore a window without the attribute changing. A form not displayed reports 0.
FI_status FIf_is_collapsed(FI_form* f, int& flag) {
    flag = 0;
    if (f->window >= 0) fi_lib().ops.query_iconic(f->window, flag);
    return FI_ST_OK;
}
// File and index are stored before the lookup, so after FI_ST_NO_FONT the form still has the new
// name and the next FIf_show tries it again.
FI_status FIf_set_collapse_symbol(FI_form* f, std::string_view file, int index) {
    f->collapse_symbol_file = std::string(file);
    f->collapse_symbol = std::uint8_t(index);
    if (f->window >= 0) {
        std::string path;
        int font = 0;
        fi_lib().routines.find_symbol_file(path, file, font);
        if (path.empty()) return FI_ST_NO_FONT;
        fi_lib().ops.set_collapsed_icon_symbol(f->window, path, index);
    }
    return FI_ST_OK;
}
// Searches within one group, and label is written only on success; the two error codes separate an
// unknown group from a spot with no gadget.
FI_status FIf_find_gadget_at(FI_form* f, int group_label, int x, int y, int& label) {
    FI_gadget* group = fi_find_gadget(f, group_label);
    if (!group) return FI_ST_NO_SUCH_GROUP;
    FI_gadget* hit = nullptr;
    if (!fi_gadget_at(*group, x, y, hit)) return FI_ST_NO_SUCH_GADGET;
    label = hit->label;
    return FI_ST_OK;
}
// The label is found but not reserved: the next search starts at the same number, so two calls
// without a gadget added in between return the same label.
FI_status FIf_get_free_label(FI_form* f, int& label) {
    int l = std::max(f->next_free_label, first_free_label);
    while (fi_find_gadget(f, l))
        ++l;
    f->next_free_label = l;
    label = l;
    return FI_ST_OK;
}
// Counts down from -1, or from the last label found. With -1 and -2 taken it returns -3. Loose
// parts are checked as well as the gadgets, because they hold labels too, and as above nothing is
// reserved.
FI_status FIf_get_free_neg_label(FI_form* f, int& label) {
    int l = std::min(f->next_free_negative_label, -1);
    auto used = [&](int v) {
        if (fi_find_gadget(f, v)) return true;
        for (auto& p : f->loose_parts)
            if (p && p->label == v) return true;
        return false;
    };
    while (used(l))
        --l;
    f->next_free_negative_label = l;
    label = l;
    return FI_ST_OK;
}

} // namespace forms
