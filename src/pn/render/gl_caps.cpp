/*
 * Picks the pixel format, creates each view's contexts and runs recorded drawing on the real one.
 * Formats are chosen first, then view_gl_create makes one real context and a recorder per draw
 * thread slot, reached through integer handles. Slot 0 records into a pending batch, which
 * gl_execute_pending runs at once or hands to the drawing thread, and gl_present makes the result
 * visible. A module record holds capabilities, format choice and contexts, and a second one the
 * drawing thread. Functions that need the real context back on the GUI thread call take_back
 * first.
 */
#include "pn/render/gl_caps.hpp"

#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/status.hpp"
#include "platform/gl_surface.hpp"
#include "platform/screen.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/traversal.hpp"
#include "winsys/windows.hpp"

namespace {

/// One context handle: slot 0 of a view owns the real context; other slots record for it.
struct render_context {
    // The same value in every slot of a view; it is destroyed once, by view_gl_delete.
    int real = 0; ///< the window's real context
    int window = 0;
    bool owns_real = false;
    platform::gl_recorder rec;
    platform::gl_batch pending; ///< what slot 0 recorded and has not yet executed
    // Grows as batches execute; gl_present reports it to the screen and empties it.
    platform::gl_changed_area front_changed;
};

struct caps_module {
    gl_caps_record caps;
    pixel_format_choice choice;
    gl_start_hooks hooks;
    int renderer_info_pending = 1;
    // Guards the contexts map and the handle counter, not the capabilities or the choice.
    std::mutex lock;
    std::map<int, std::unique_ptr<render_context>> contexts;
    // Starts at 1 because handle 0 stands for no context.
    int next_handle = 1;
};

caps_module& C() {
    static caps_module m;
    return m;
}

// The lock covers the lookup only. The pointer stays good while other contexts are added, as the
// map holds each record by unique_ptr, but not after view_gl_delete or gl_caps_reset erases it.
render_context* find(int handle) {
    if (handle == 0) return nullptr;
    std::lock_guard guard(C().lock);
    auto it = C().contexts.find(handle);
    return it == C().contexts.end() ? nullptr : it->second.get();
}

/// The thread that runs one view's recorded drawing while the GUI thread goes on reading files (see
/// gl_draw_aside_begin). The view's real context is current there alone; batches run one at a time, in
/// the order handed over, so the picture is the one the GUI thread would have drawn.
struct drawing_aside {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    render_context* context = nullptr; ///< the view's slot 0 while a thread draws for it
    platform::gl_batch job;            ///< the batch handed over; emptied once it has run
    int height = 0;                    ///< the window's height when the job was handed over
    bool busy = false;                 ///< a job waits or runs
    bool stop = false;
};

drawing_aside& aside() {
    static drawing_aside a;
    return a;
}

// Body of the drawing thread. It makes the real context current for itself, runs jobs until told
// to stop, then lets the context go so that another thread can take it.
void aside_main(drawing_aside& a) {
    render_context& c = *a.context;
    platform::gl_make_current(c.real);
    std::unique_lock guard(a.lock);
    for (;;) {
        a.changed.wait(guard, [&] { return a.busy || a.stop; });
        // A waiting job wins over stop: with both set the batch still runs, and the loop ends on
        // the next pass.
        if (!a.busy) break;
        // The batch runs without the lock, so the GUI thread can wait or signal meanwhile. The job
        // is not touched there, because aside_hand_over waits until busy is false.
        guard.unlock();
        platform::sync_for_gl(c.window);
        platform::gl_execute(c.real, a.job, a.height, c.front_changed);
        a.job.clear();
        guard.lock();
        a.busy = false;
        a.changed.notify_all();
    }
    guard.unlock();
    // The commands are completed before the context is released.
    platform::gl_finish();
    platform::gl_make_current(0);
}

/// Hands what the view's recorder has recorded to the thread, once the batch before has run.
void aside_hand_over(drawing_aside& a, render_context& c) {
    int w = 0, h = 0;
    platform::client_pixels(c.window, w, h);
    std::unique_lock guard(a.lock);
    // At most one batch is on its way, so a GUI thread that records faster than the drawing runs
    // is held here.
    a.changed.wait(guard, [&] { return !a.busy; });
    // The recorder goes on into the thread's emptied batch; the generation tells it the batch is new.
    std::swap(a.job, c.pending);
    c.pending.generation = a.job.generation;
    c.pending.clear();
    a.height = h;
    a.busy = true;
    a.changed.notify_all();
}

/// Ends the drawing aside when it is the context's: waits for the last batch and the thread, whose
/// context is then free for the GUI thread to make current.
void take_back(const render_context* c) {
    // Does nothing for null or for a context that is not drawn aside, so callers need not check
    // first.
    drawing_aside& a = aside();
    if (!c || a.context != c) return;
    {
        std::lock_guard guard(a.lock);
        a.stop = true;
    }
    a.changed.notify_all();
    a.thread.join();
    a.context = nullptr;
    // Cleared for the next begin; left set, the new thread would quit before its first job, and
    // the following hand-over would wait for ever.
    a.stop = false;
}

// The colour depth asked for varies with the display, but at least 16 depth bits are always
// needed.
bool qualifies(const pixel_format& f, int least_bits) {
    using namespace pixel_flag;
    return (f.flags & draw_to_window) && (f.flags & support_opengl) && f.type == pixel_type::rgba &&
           f.colour_bits >= least_bits && f.layer == pixel_layer::main_plane && f.depth_bits >= 16;
}

void note_box(const std::string& text) {
    if (C().hooks.note_box)
        C().hooks.note_box(text, "NOTE");
    else
        base::print_status("%s", text);
}

} // namespace

gl_caps_record& gl_caps() {
    return C().caps;
}

void gl_set_start_hooks(gl_start_hooks hooks) {
    C().hooks = std::move(hooks);
}

const pixel_format_choice& gl_format_choice() {
    return C().choice;
}

// The order matters, as a format's number is its position from 1: the software format is 1, the
// double-buffered one 2 and the stereo one, if offered, 3.
std::vector<pixel_format> offered_pixel_formats() {
    std::vector<pixel_format> list;
    if (!platform::gl_available()) return list;
    using namespace pixel_flag;
    // A software format that allows window-layer drawing, then the window's double-buffered one.
    list.push_back({draw_to_window | support_opengl | support_gdi | generic_format, pixel_type::rgba, 24, 24,
                    pixel_layer::main_plane});
    list.push_back(
        {draw_to_window | support_opengl | double_buffer, pixel_type::rgba, 24, 24, pixel_layer::main_plane});
    if (platform::gl_stereo_offered())
        list.push_back({draw_to_window | support_opengl | double_buffer | stereo, pixel_type::rgba, 24, 24,
                        pixel_layer::main_plane});
    return list;
}

// With fresh capabilities, the offered list and 24 bits, format 1 becomes both chosen and gdi,
// format 2 replaces chosen and sets hw_double_buffer, and format 3, if there, replaces chosen
// again for stereo.
int gl_choose_formats(const std::vector<pixel_format>& formats, int display_bits) {
    auto& caps = C().caps;
    auto& choice = C().choice;
    choice = {};
    // Deeper displays ask for no more than 24 bits: 32 gives 24, 16 stays 16.
    const int least = std::min(display_bits, 24);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const pixel_format& f = formats[i];
        if (!qualifies(f, least)) continue;
        const int number = int(i) + 1;
        // The first qualifying format is the fallback when no double-buffered one follows.
        if (choice.chosen == 0) choice.chosen = number;
        if (f.flags & (pixel_flag::support_gdi | pixel_flag::generic_format)) choice.gdi = number;
        if (!caps.double_buffer_format && (f.flags & pixel_flag::double_buffer)) {
            caps.double_buffer_format = 1;
            choice.chosen = number;
            caps.hw_double_buffer = (f.flags & pixel_flag::generic_format) ? 0 : 1;
        }
        // Stereo counts only once a double-buffered format is known; the same format may supply
        // both.
        if (caps.double_buffer_format && !caps.stereo_format && (f.flags & pixel_flag::stereo)) {
            caps.stereo_format = 1;
            choice.chosen = number;
        }
    }
    if (choice.chosen == 0)
        note_box(base::format("No valid pixel formats found from OpenGL (out of %d)", int(formats.size())));
    return choice.chosen;
}

int gl_load_extensions() {
    // Texture objects are part of every OpenGL this layer can make.
    return platform::gl_available() ? 1 : 0;
}

int gl_load_palette_extensions() {
    // With 0 stored as palette_extension, gl_renderer_info returns before it reports anything.
    return 0;
}

int gl_choose_pixel_format() {
    const int chosen = gl_choose_formats(offered_pixel_formats(), 24);
    auto& caps = C().caps;
    if (!caps.generic_format_only) {
        caps.texture_objects = gl_load_extensions();
        caps.palette_extension = gl_load_palette_extensions();
    }
    return chosen;
}

void gl_start_failed() {
    if (C().hooks.exit)
        C().hooks.exit(1);
    else
        std::exit(1);
}

int gl_format_for_view(int view_number) {
    const auto& caps = C().caps;
    const auto& choice = C().choice;
    // The gdi format serves all views under generic_format_only, and otherwise the views other
    // than the main one when double buffering is not in hardware. Without a gdi format every view
    // gets the chosen one.
    if (choice.gdi && (caps.generic_format_only || (view_number != view_main && caps.hw_double_buffer == 0)))
        return choice.gdi;
    return choice.chosen;
}

void gl_initial_state(platform::gl_recorder& rec) {
    using platform::gl_cap;
    rec.reset();
    rec.enable(gl_cap::normalize, false);
    rec.depth_func(platform::gl_depth_func::less_equal);
    rec.alpha_func_greater(0.5f);
    rec.draw_buffer(platform::gl_buffer::front);
    rec.colour_mask(true, true, true, false);
    rec.sphere_map(true);
}

namespace {
int (*screen_window_lookup)(int) = winsys::Hwnd_of_window;
} // namespace

void set_screen_window_lookup(int (*lookup)(int window)) {
    // Null brings back the window layer's own mapping.
    screen_window_lookup = lookup ? lookup : winsys::Hwnd_of_window;
}

int view_screen_window(const view_record& view) {
    return screen_window_lookup(view.window);
}

void record_whole_window_copy(platform::gl_recorder& rec, bool to_front) {
    const bool scissor_on = rec.state().on(platform::gl_cap::scissor_test);
    const int eye = rec.state().eye;
    // A scissor box would clip the copy to part of the window, so the test goes off here and gets
    // its former setting back at the end.
    rec.enable(platform::gl_cap::scissor_test, false);
    const int eyes = camera_globals().stereo_eyes ? 2 : 1;
    for (int e = 0; e < eyes; ++e) {
        rec.draw_eye(e);
        if (to_front)
            rec.copy_back_to_front();
        else
            rec.copy_front_to_back();
    }
    // The loop leaves the last eye selected, so the caller's eye is set again.
    rec.draw_eye(eye);
    rec.enable(platform::gl_cap::scissor_test, scissor_on);
}

// Needs a format choice made before. Both failure paths return before any handle is stored, so the
// view's slots stay as they were.
void view_gl_create(view_record& view) {
    if (gl_format_for_view(view.view_number) == 0) {
        base::print_status("Error %d setting OpenGL pixel format number %d", 0, 0);
        return;
    }
    const int screen = view_screen_window(view);
    const int real =
        platform::gl_create_context(screen, C().caps.stereo_format != 0 && view.view_number == view_main);
    if (real == 0) {
        base::print_status("Error creating context: %d", 0);
        return;
    }
    auto& m = C();
    {
        std::lock_guard guard(m.lock);
        for (int slot = 0; slot < draw_threads_max(); ++slot) {
            auto c = std::make_unique<render_context>();
            c->real = real;
            c->window = screen;
            c->owns_real = slot == 0;
            gl_initial_state(c->rec);
            // Only slot 0 is tied to the pending batch that gl_execute_pending runs.
            if (slot == 0) c->rec.record_into(&c->pending);
            const int handle = m.next_handle++;
            view.gl_contexts[std::size_t(slot)] = handle;
            m.contexts[handle] = std::move(c);
        }
    }
    if (view.view_number == view_main) gl_query_max_texture_size(real);
    gl_renderer_info(platform::gl_query_facts(real).renderer);
}

int view_gl_delete(view_record& view) {
    render_context* first = find(view.gl_contexts[0]);
    if (!first) return 0;
    // The drawing thread must end before its context record is erased, since it works on that
    // record.
    take_back(first);
    const int real = first->real;
    // The calling thread's record would otherwise point to a recorder erased below.
    if (draw_state().gl == &first->rec) draw_state().gl = nullptr;
    platform::gl_make_current(0);
    {
        std::lock_guard guard(C().lock);
        for (int& h : view.gl_contexts) {
            if (h) C().contexts.erase(h);
            // Emptied slots make later lookups find nothing, so a second delete returns 0.
            h = 0;
        }
    }
    platform::gl_destroy_context(real);
    return 1;
}

void view_gl_follow_size(const view_record& view) {
    render_context* c = find(view.gl_contexts[0]);
    if (!c) return;
    take_back(c);
    platform::gl_resize(c->real);
}

bool gl_make_current(const view_record& view) {
    render_context* c = find(view.gl_contexts[0]);
    // Comes before the context is made current, because an OpenGL context can be current on only
    // one thread at a time. A null context is accepted here and reported below.
    take_back(c);
    if (!c || !platform::gl_make_current(c->real)) {
        base::print_status("Error on wglMakeCurrent: %d", 0);
        return false;
    }
    draw_state_use_recorder(&c->rec);
    return true;
}

platform::gl_recorder* gl_context_recorder(int handle) {
    render_context* c = find(handle);
    return c ? &c->rec : nullptr;
}

int gl_context_real(int handle) {
    render_context* c = find(handle);
    return c ? c->real : 0;
}

void gl_execute_pending(const view_record& view) {
    render_context* c = find(view.gl_contexts[0]);
    if (!c || c->pending.empty()) return;
    // While the view is drawn aside the batch goes to that thread, and the real context must not
    // be made current here.
    if (aside().context == c) {
        aside_hand_over(aside(), *c);
        return;
    }
    platform::sync_for_gl(c->window);
    if (!platform::gl_make_current(c->real)) return;
    int w = 0, h = 0;
    platform::client_pixels(c->window, w, h);
    platform::gl_execute(c->real, c->pending, h, c->front_changed);
    c->pending.clear();
}

// Slot 0's own pending recordings are not run first; a caller that needs them underneath runs
// gl_execute_pending before.
void gl_execute_batch(const view_record& view, const platform::gl_batch& batch) {
    render_context* c = find(view.gl_contexts[0]);
    if (!c || batch.empty()) return;
    take_back(c);
    int w = 0, h = 0;
    platform::client_pixels(c->window, w, h);
    platform::gl_execute(c->real, batch, h, c->front_changed);
}

bool gl_draw_aside_begin(const view_record& view) {
    drawing_aside& a = aside();
    render_context* c = find(view.gl_contexts[0]);
    if (!c || a.context) return false;
    // Runs on this thread, since no context is set aside yet, so what was recorded earlier is
    // drawn before the new thread's first batch.
    gl_execute_pending(view);
    // Textures made on the GUI thread meanwhile still go into the shared store.
    if (!platform::gl_make_shared_current()) return false;
    // Set before the thread starts, because aside_main reads it at once.
    a.context = c;
    try {
        a.thread = std::thread(aside_main, std::ref(a));
    } catch (const std::system_error&) {
        // Cleared before gl_make_current, whose take_back would otherwise join a thread that never
        // started.
        a.context = nullptr;
        gl_make_current(view);
        return false;
    }
    return true;
}

void gl_draw_aside_end(const view_record& view) {
    render_context* c = find(view.gl_contexts[0]);
    if (!c || aside().context != c) return;
    // Returns only when the last batch handed over has run; what is still in pending stays there
    // for the next execute.
    take_back(c);
    gl_make_current(view);
}

void gl_present(const view_record& view) {
    render_context* c = find(view.gl_contexts[0]);
    if (!c) return;
    // Once the thread has ended, the pending batch runs here directly, after all the batches
    // handed over, so the order of drawing holds.
    take_back(c);
    gl_execute_pending(view);
    platform::gl_make_current(c->real);
    platform::gl_finish();
    if (!c->front_changed.empty())
        platform::mark_gl_newer(c->window, c->front_changed.x1, c->front_changed.y1, c->front_changed.x2,
                                c->front_changed.y2);
    // Emptied so that the next present reports only what changed since this one.
    c->front_changed = {};
    platform::present_soon();
}

void gl_query_max_texture_size(int real_context) {
    const auto facts = platform::gl_query_facts(real_context);
    // A size that is zero or negative is stored as 0.
    C().caps.max_texture_size =
        max_texture_size_round(unsigned(facts.max_texture_size > 0 ? facts.max_texture_size : 0));
}

// Examples: 3000 gives 2048, 2048 stays, 5000 is capped at 4096. The test for b being 0 would end
// the loop if the shift ran out of bits.
unsigned max_texture_size_round(unsigned value) {
    if (value > texture_size_limit) return texture_size_limit;
    unsigned p = 0;
    for (unsigned b = 1; b != 0 && b <= value; b <<= 1)
        p = b;
    return p;
}

// Rounds up, unlike max_texture_size_round: with a limit of 2048, 100 gives 128, 3000 gives 2048
// and 0 gives 1. As the limit is a power of two, rounding up never passes it.
unsigned texture_size_round(unsigned size) {
    const unsigned limit = C().caps.max_texture_size;
    if (size > limit) return limit;
    unsigned p = 1;
    while (p < size)
        p <<= 1;
    return p;
}

// The number must follow the first blank directly, with a dot after the major part: "X 3.1" and "X
// 4.0" count as newer, while "X 3.0", "X 4" and "X Y 4.0" do not.
bool renderer_version_newer(std::string_view renderer) {
    const auto blank = renderer.find(' ');
    if (blank == std::string_view::npos) return false;
    std::string_view rest = renderer.substr(blank);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    long major = 0, minor = 0;
    const char* end = rest.data() + rest.size();
    auto [after_major, e1] = std::from_chars(rest.data(), end, major);
    if (e1 != std::errc{} || after_major == end || *after_major != '.') return false;
    auto [after_minor, e2] = std::from_chars(after_major + 1, end, minor);
    if (e2 != std::errc{}) return false;
    return major > 3 || (major == 3 && minor > 0);
}

void gl_renderer_info(std::string_view renderer) {
    auto& m = C();
    // Leaving here keeps the report pending, so a later call can still make it; past this line
    // even an empty name uses it up.
    if (!m.renderer_info_pending || !m.caps.palette_extension) return;
    if (!renderer.empty()) {
        base::print_status("GL Renderer: %s", std::string(renderer));
        m.caps.renderer_newer = renderer_version_newer(renderer) ? 1 : 0;
    }
    m.renderer_info_pending = 0;
}

int stereo_escape(int) {
    // No display hardware here answers the stereo escape.
    return 0;
}

void stereo_display_set(int on) {
    (void)on;
}

void stereo_display_off() {
    stereo_escape(0);
}

// The hooks and next_handle are kept, so handles given out before the reset find nothing and are
// not handed out again soon.
void gl_caps_reset() {
    auto& m = C();
    {
        std::lock_guard guard(m.lock);
        m.contexts.clear();
    }
    m.caps = {};
    m.choice = {};
    m.renderer_info_pending = 1;
}
