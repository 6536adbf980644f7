/*
 * Sets up the library view contexts that turn shapes into facets or hidden lines, and keeps them
 * matched to the view being drawn. view_setup_tessellation is the entry for a drawing thread: it
 * clears the thread's cached drawing state, picks a facet context or a feed into the hidden-line
 * collection, and sees that it has the view's definition. The collection must exist before
 * vhl_prepare_aux_views makes its feeding views, and those must exist before a draw thread runs
 * its setup. Shared contexts sit in one static record, while the context in use is a per-thread
 * pointer that picking swaps for a time.
 */
#include "pn/render/tessellation.hpp"

#include "pn/model/octree.hpp"

#include "pn/render/camera.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/shapes/tessellate.hpp"
#include "vhl/view_definition.hpp"

namespace {

constexpr std::int16_t facet_context_type = 3;

struct tessellation_module {
    tessellation_hooks hooks;
    std::array<VIEWCONTEXT*, view_table_size> gui_facet{};
    VIEWCONTEXT* vhl_main = nullptr;
    std::array<VIEWCONTEXT*, draw_threads_limit> aux{};
    bool main_fed_moved = false; ///< the collection's own view was last defined for a moved set
    // The collection is handed a pointer to this buffer, so it has to live at least as long as
    // vhl_main.
    std::array<float, vhl_line_buffer_floats> line_buffer{};
};

tessellation_module& T() {
    static tessellation_module m;
    return m;
}

// The strip buffer belongs to the calling thread's draw state, so the context has to be fed on the
// thread that called this. Without a hook the library's default end-of-segment function is set.
void give_facet_output(VIEWCONTEXT* ctx) {
    auto& st = draw_state();
    ViewSetOutputBuffer(ctx, st.facet_buffer.data(), facet_buffer_floats);
    ViewSetEOSFunction(ctx, T().hooks.facet_eos ? T().hooks.facet_eos : ViewDefaultEOS, nullptr);
}

// Puts the thread's record of loaded drawing state back to what a fresh view setup implies. The
// colours become -1 so that they stand for no loaded colour, and the lighting and shading entries
// follow the view's shaded flag. View numbers outside the table share slot 0.
void reset_thread_cache(const view_record& view) {
    auto& st = draw_state();
    const auto n =
        std::size_t(view.view_number >= 0 && view.view_number < view_table_size ? view.view_number : 0);
    st.eye = 0;
    st.material_colour[n] = -1;
    st.wire_colour[n] = -1;
    st.texturing = 0;
    st.alpha_test = 0;
    st.texture_generation = 0;
    if (view.view_flags & view_display::shaded) {
        st.smooth_shading = 1;
        st.lighting = 1;
        st.current_texture_map = nullptr;
        st.current_texture_image = nullptr;
        st.material_word = material_word_reset;
        st.dim = camera_globals().dset_dim_state != 0 ? 1 : 0;
    } else {
        st.smooth_shading = 0;
        st.lighting = 0;
    }
    // The plain view matrix is loaded; a hidden-line update starts with the window-pixel projection
    // and its feeding view unmoved.
    st.move_transform[n] = nullptr;
    st.hidden_line_3d = 0;
    st.feed_move = nullptr;
}

} // namespace

void tessellation_set_hooks(tessellation_hooks hooks) {
    T().hooks = hooks;
}

VIEWCONTEXT* vhl_context_main() {
    return T().vhl_main;
}

bool view_hidden_line_active(const view_record& view) {
    return camera_globals().hidden_line_mode != 0 && view.view_number == view_main &&
           (view.view_flags & view_display::shaded) != 0;
}

namespace {

/// The view's definition seen from `eye` along `dir` with `up`.
int define_view_from(VIEWCONTEXT* ctx, const view_record& view, const base::Vec3& eye, const base::Vec3& dir,
                     const base::Vec3& up) {
    if (!ctx) return 0;
    // A model wholly behind the eye has nothing to draw; the library would warn every frame.
    if (!(view.far_dist > 0)) return 0;
    // The library takes 16-bit sizes, so a width of 40000 is passed as 32767 and a negative one as
    // 0.
    const auto w = std::int16_t(std::clamp(view.width, 0, 32767));
    const auto h = std::int16_t(std::clamp(view.height, 0, 32767));
    if (view.perspective)
        return ViewSetPerspective(ctx, eye, dir, up, view.near_dist, view.far_dist, view.screen_centre, w, h,
                                  1.0);
    // Plan and elevation views derive their scale from the eye's distance to the target along the
    // view axis. With screen_dist 2, eye.z 10 and target.z 0, a plan view gets 0.2. When the two
    // coordinates are equal the stored proj_scale stays, which avoids a division by zero.
    double scale = view.proj_scale;
    if (view.view_number == view_plan && view.eye.z != view.target.z)
        scale = view.screen_dist / (view.eye.z - view.target.z);
    else if (view.view_number == view_elevation && view.target.y != view.eye.y)
        scale = view.screen_dist / (view.target.y - view.eye.y);
    return ViewSetOrthographic(ctx, eye, dir, up, view.near_dist, view.far_dist, view.screen_centre, w, h,
                               scale, 1.0);
}

// The matrix holds three rows of four, with the translation in the fourth column. The sums are
// made in double to keep the precision of the eye position.
base::Vec3 moved_point(const move_matrix& m, const base::Vec3& p) {
    base::Vec3 r;
    for (int i = 0; i < 3; ++i) {
        const auto& row = m[std::size_t(i)];
        r[i] = double(row[0]) * p.x + double(row[1]) * p.y + double(row[2]) * p.z + double(row[3]);
    }
    return r;
}

// Leaves out the fourth column, because a translation must not change a direction: under a pure
// shift by (5, 0, 0) the result equals d.
base::Vec3 moved_direction(const move_matrix& m, const base::Vec3& d) {
    base::Vec3 r;
    for (int i = 0; i < 3; ++i) {
        const auto& row = m[std::size_t(i)];
        r[i] = double(row[0]) * d.x + double(row[1]) * d.y + double(row[2]) * d.z;
    }
    return r;
}

} // namespace

int tessellation_define_view(VIEWCONTEXT* ctx, const view_record& view) {
    return define_view_from(ctx, view, view.eye, view.target - view.eye, view.up);
}

void vhl_feed_move(const view_record& view, const dset_move* move) {
    auto& st = draw_state();
    VIEWCONTEXT* ctx = tessellation_thread().hidden_line_context;
    // Moves are compared by address, so a run of objects under one move defines the view once. A
    // move whose contents change at the same address would not be noticed here.
    if (!ctx || st.feed_move == move) return;
    st.feed_move = move;
    // Only the collection's own view is tracked, since that is the one vhl_feed_unmoved has to put
    // back before the lines are resolved.
    if (ctx == T().vhl_main) T().main_fed_moved = move != nullptr;
    if (!move) {
        tessellation_define_view(ctx, view);
        return;
    }
    // A shown point is M p; seen from the eye it is where p is seen from the eye moved back by M.
    const move_matrix& back = move->inverse;
    // For a shift by (10, 0, 0) an eye at the origin goes to (-10, 0, 0). The unmoved point (0, 0,
    // 0) then lies 10 ahead in x, just as the shown point (10, 0, 0) does from the real eye.
    define_view_from(ctx, view, moved_point(back, view.eye), moved_direction(back, view.target - view.eye),
                     moved_direction(back, view.up));
}

void vhl_feed_unmoved(const view_record& view) {
    auto& m = T();
    if (!m.main_fed_moved || !m.vhl_main) return;
    tessellation_define_view(m.vhl_main, view);
    m.main_fed_moved = false;
    // The cached move has to be forgotten together with the view. Otherwise the next vhl_feed_move
    // with the same move would return early and feed through the unmoved view.
    if (tessellation_thread().hidden_line_context == m.vhl_main) draw_state().feed_move = nullptr;
}

VIEWCONTEXT* gui_facet_context(int view_number) {
    auto& slot =
        T().gui_facet[std::size_t(view_number >= 0 && view_number < view_table_size ? view_number : 0)];
    // A failed allocation leaves the slot null, so the next call tries again.
    if (!slot) {
        slot = ViewAllocateFacetContext(facet_context_type);
        if (slot) give_facet_output(slot);
    }
    return slot;
}

bool vhl_prepare_aux_views(const view_record& view, int threads) {
    auto& m = T();
    bool ok = true;
    // Counting starts at 1 because thread 0, the GUI thread, feeds the collection directly. The
    // loop goes on after a failure so that the remaining threads still get their views.
    for (int i = 1; i < threads && i < draw_threads_limit; ++i) {
        m.aux[std::size_t(i)] = m.vhl_main ? VHLAllocateAuxView(m.vhl_main, nullptr) : nullptr;
        if (m.aux[std::size_t(i)]) {
            tessellation_define_view(m.aux[std::size_t(i)], view);
            ViewOutputClipEnable(m.aux[std::size_t(i)], 1);
        } else {
            ok = false;
        }
    }
    return ok;
}

// Clears the feeding pointer of the calling thread. Draw threads drop theirs in
// view_free_thread_context when their work ends.
void vhl_context_release() {
    auto& m = T();
    if (m.vhl_main) VHLFreeContext(m.vhl_main);
    m.vhl_main = nullptr;
    m.aux.fill(nullptr);
    tessellation_thread().hidden_line_context = nullptr;
    tessellation_globals().hidden_line_mode = false;
}

int view_setup_tessellation(const view_record& view, int on_draw_thread) {
    auto& m = T();
    auto& st = draw_state();
    auto& tt = tessellation_thread();
    // This comes first, before any context is chosen, because the entries it clears, such as
    // feed_move, describe the previous setup.
    reset_thread_cache(view);
    const bool hidden = view_hidden_line_active(view);
    if (on_draw_thread) {
        if (hidden) {
            tt.facet_context = nullptr;
            // The feeding view was already defined by vhl_prepare_aux_views, so a non-null pointer
            // is enough to report success. The remainder keeps the index inside the array.
            tt.hidden_line_context = m.aux[std::size_t(st.thread_number % draw_threads_limit)];
            return tt.hidden_line_context ? 1 : 0;
        }
        tt.facet_context = ViewAllocateFacetContext(facet_context_type);
        if (tt.facet_context) give_facet_output(tt.facet_context);
    } else if (hidden) {
        // The collection is made once and reused until vhl_context_release, so its buffer, line
        // function and clipping are set only on creation. Its view is defined again at every
        // setup.
        if (!m.vhl_main) {
            m.vhl_main = VHLAllocateContext(nullptr);
            if (m.vhl_main) {
                VHLSetOutputBuffer(m.vhl_main, m.line_buffer.data(), vhl_line_buffer_floats);
                if (m.hooks.line_eos) VHLSetEOSFunction(m.vhl_main, m.hooks.line_eos, m.line_buffer.data());
                ViewOutputClipEnable(m.vhl_main, 1);
            }
        }
        tt.hidden_line_context = m.vhl_main;
        tessellation_define_view(m.vhl_main, view);
        m.main_fed_moved = false;
        // Shaded methods feed the collection only while it is open, naming each object they feed.
        tessellation_globals().set_object_id = [](VIEWCONTEXT* context, const void* object) {
            if (object) VHLSetObjectID(context, object); // a null would end the collection
        };
        tessellation_globals().hidden_line_mode = m.vhl_main != nullptr;
    } else {
        tt.hidden_line_context = nullptr;
        tessellation_globals().hidden_line_mode = false;
    }
    // On the GUI thread this defines whatever facet context is already current, also in a
    // hidden-line update; with none it returns 0.
    return tessellation_define_view(tt.facet_context, view);
}

void view_free_thread_context(const view_record& view) {
    auto& tt = tessellation_thread();
    // A feeding view belongs to the collection and is only forgotten here, while a facet context
    // was allocated for this thread and is freed. The hidden-line state must therefore be the same
    // as when the thread was set up.
    if (view_hidden_line_active(view)) {
        tt.hidden_line_context = nullptr;
        return;
    }
    if (tt.facet_context) ViewFreeContext(tt.facet_context);
    tt.facet_context = nullptr;
}

void tessellation_reset() {
    auto& m = T();
    vhl_context_release();
    for (auto& c : m.gui_facet)
        if (c) ViewFreeContext(c), c = nullptr;
    // The thread's pointer may refer to one of the contexts just freed, so it is cleared as well.
    tessellation_thread().facet_context = nullptr;
}

pick_view_scope::pick_view_scope(const view_record& view) {
    auto& tt = tessellation_thread();
    previous_ = tt.facet_context;
    VIEWCONTEXT* ctx = gui_facet_context(view.view_number);
    if (ctx) tessellation_define_view(ctx, view);
    // When no context could be made, the thread has none for the length of the scope, and not the
    // previous one, which may be defined for another view.
    tt.facet_context = ctx;
}

pick_view_scope::~pick_view_scope() {
    tessellation_thread().facet_context = previous_;
}

// Does the same swap as pick_view_scope, split into two hooks. The previous context travels as the
// pointer that enter returns and leave receives, so nested picks unwind correctly without shared
// state.
void route_picks_through_views() {
    pick_context_hooks hooks;
    hooks.enter = [](const view_record& view) -> void* {
        auto& tt = tessellation_thread();
        VIEWCONTEXT* previous = tt.facet_context;
        VIEWCONTEXT* ctx = gui_facet_context(view.view_number);
        if (ctx) tessellation_define_view(ctx, view);
        tt.facet_context = ctx;
        return previous;
    };
    hooks.leave = [](void* previous) {
        tessellation_thread().facet_context = static_cast<VIEWCONTEXT*>(previous);
    };
    rtree_set_pick_context_hooks(std::move(hooks));
}
