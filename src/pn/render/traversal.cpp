#include "pn/render/traversal.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/status.hpp"
#include "pn/model/guard.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/display_modes.hpp"
#include "pn/render/draw_state.hpp"
#include "pn/render/gl_caps.hpp"
#include "pn/render/tessellation.hpp"
#include "pn/render/update.hpp"
#include "pn/render/worker_pool.hpp"
#include "pn/shapes/tessellate.hpp"

namespace {

/// How long the GUI thread waits for the next batch before it polls again, while another thread walks.
constexpr std::chrono::milliseconds collector_poll_wait{5};
/// Draw threads from which a thread of its own walks the tree, leaving the GUI thread to run batches.
constexpr int collector_thread_min = 2;
/// The share of an update's batches (one in this many) left to run when the drawing given so far is
/// flushed. The rasteriser takes up drawing only when it is flushed, so without this the work given
/// since its last flush of its own waited for the end of the update; flushed shortly before the end,
/// it is rasterised while the last batches run, and the update ends waiting for those alone.
constexpr std::size_t final_flush_share = 32;
/// Vertices the GUI thread's recorder collects before a single-threaded walk runs them.
constexpr std::size_t st_execute_vertices = std::size_t(1) << 18;
constexpr std::uint16_t display_first_walk_flags = 255;

using block = std::array<display_object*, work_block_objects>;

struct traversal_module {
    traversal_hooks hooks;
    int thread_count = 1;
    int thread_max = 1;

    // Work list: written by the GUI thread alone; the counters are guarded by `lock`.
    std::vector<std::unique_ptr<block>> blocks; ///< kept between updates
    std::size_t write_block = 0;
    int fill_count = 0;
    int pending = 0;
    std::size_t released = 0, taken = 0;
    bool collect_done = false;

    // Recorded batches waiting to run in work-list order.
    std::vector<platform::gl_batch*> ready; ///< by batch number, null until recorded
    /// The buffer of each batch number, kept from one update to the next: the batch of a number
    /// holds much the same objects in the next update of the view, so its buffer already has room.
    std::vector<std::unique_ptr<platform::gl_batch>> pool;
    std::size_t next_to_run = 0;
    std::size_t batches_taken = 0;

    std::mutex lock;
    std::condition_variable work_event;  ///< more objects released, the collection done, or an abort
    std::condition_variable ready_event; ///< a batch has been recorded
    traversal_counts counts;
    std::atomic<bool> faulted{false};          ///< a draw method or the walk faulted during this update
    int idle_workers = 0;                      ///< draw threads waiting for objects (under `lock`)
    bool collector_thread = false;             ///< a thread of its own walks the tree this update
    int workers_alive = 0;                     ///< draw threads with a context, taking work (under `lock`)
    display_first_node* marked_list = nullptr; ///< display-first objects whose flags are saved
    worker_pool threads;                       ///< the draw threads and the walk's own thread
};

traversal_module& W() {
    static traversal_module m;
    return m;
}

/// Which method table draws an object in the current walk.
struct method_choice {
    const std::array<draw_method, object_table_slots>* plain = nullptr;
    const std::array<draw_method, object_table_slots>* member = nullptr;
    const std::array<draw_method, object_table_slots>* wire = nullptr;
};

method_choice choose_methods(const view_record& view) {
    auto& t = object_methods();
    method_choice c;
    c.wire = &t.draw_wire;
    if (view.view_flags & view_display::shaded) {
        c.member = &t.draw_shaded;
        // No display set with a wire manipulation: every object is drawn shaded.
        const int wire_state = W().hooks.dset_wire_state ? W().hooks.dset_wire_state() : 1;
        c.plain = wire_state != 0 ? &t.draw_shaded : &t.draw_wire;
    } else {
        c.member = c.plain = &t.draw_wire;
    }
    return c;
}

void draw_object(display_object& o, const view_record& view, const method_choice& c) {
    const auto* table = c.plain;
    if (o.membership) table = o.membership->wireframe ? c.wire : c.member;
    const auto type = std::size_t(std::uint16_t(o.type));
    if (type >= table->size()) return;
    if (draw_method m = (*table)[type]) m(o, view);
}

bool object_visible(const display_object& o, const view_record& view) {
    return box_visible(o.box(), view.cull_count, view.cull_points.data(), view.cull_normals.data()) != 0;
}

/// Walks the tree; `visit` gets each visible, not excluded object and returns false to stop.
template <typename Visit> class tree_walk {
  public:
    tree_walk(const view_record& view, std::uint16_t mask, const std::array<int, 8>& order, Visit& visit)
        : view_(view), mask_(mask), order_(order), visit_(visit) {}

    /// Walks the tree from its root.
    bool root(const rtree_node* n) { return !n || node(n, rtree_node_box(*n), false); }

  private:
    bool node(const rtree_node* n, const box3f& box, bool inside) {
        if (n->flags & mask_) return true;
        const int count = view_.cull_count;
        if (!inside && !box_visible(box, count, view_.cull_points.data(), view_.cull_normals.data()))
            return true;
        if (!inside && node_box_visible(box, count, view_.cull_points.data(), view_.cull_normals.data()))
            inside = true;
        // A node at the edge of the view tests its objects' boxes from the packed copies, so that
        // the objects out of sight are never touched.
        packed_node_lists packed;
        const bool use_packed = !inside && rtree_packed_lists(*n, packed);
        if (!(use_packed ? packed_list(packed.large, packed.grid) : list(n->large(), inside))) return false;
        for (int i : order_)
            if (const rtree_node* c = n->child(i); c && !node(c, rtree_child_box(*c, box), inside))
                return false;
        return use_packed ? packed_list(packed.small, packed.grid) : list(n->small(), inside);
    }

    bool list(display_object* o, bool inside) {
        for (; o; o = o->next_in_node) {
            if (render_frame().render_abort.load(std::memory_order_relaxed)) return false;
            if (o->flags & mask_) continue;
            if (!inside && !object_visible(*o, view_)) continue;
            if (!visit_(*o)) return false;
        }
        return true;
    }

    /// The packed boxes are kept oldest first: read from the back, in list order. A rounded box in
    /// sight may still hold an object out of sight, which its own box then tells.
    bool packed_list(std::span<const packed_box> boxes, const packed_grid& grid) {
        const int count = view_.cull_count;
        for (auto b = boxes.rbegin(); b != boxes.rend(); ++b) {
            if (b->rounded() &&
                !box_visible(b->box(grid), count, view_.cull_points.data(), view_.cull_normals.data()))
                continue;
            if (render_frame().render_abort.load(std::memory_order_relaxed)) return false;
            display_object& o = *b->object();
            if (o.flags & mask_) continue;
            if (!object_visible(o, view_)) continue;
            if (!visit_(o)) return false;
        }
        return true;
    }

    const view_record& view_;
    std::uint16_t mask_;
    const std::array<int, 8>& order_;
    Visit& visit_;
};

/// Saves the flags of every display-first object before any is marked, and gives them back however
/// the walk ends (a fault in the walk too: see traversal_recover_after_fault).
struct display_first_marks {
    display_first_node* head = nullptr;
    explicit display_first_marks(display_first_node* h);
    ~display_first_marks();
};

/// The list whose flags are saved and may be marked; null when none is.
display_first_node*& marked_list() {
    return W().marked_list;
}

void restore_display_first() {
    for (display_first_node* n = marked_list(); n; n = n->next)
        if (n->object) n->object->flags = std::uint16_t(n->saved_flags);
    marked_list() = nullptr;
}

display_first_marks::display_first_marks(display_first_node* h) : head(h) {
    for (display_first_node* n = head; n; n = n->next)
        if (n->object) n->saved_flags = n->object->flags;
    marked_list() = head;
}

display_first_marks::~display_first_marks() {
    restore_display_first();
}

display_first_node* display_first_list() {
    return W().hooks.display_first ? W().hooks.display_first() : nullptr;
}

// ---- Work list ------------------------------------------------------------------------------------

bool work_list_reset() {
    auto& m = W();
    if (m.blocks.empty()) {
        try {
            m.blocks.push_back(std::make_unique<block>());
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::lock_guard guard(m.lock);
    m.write_block = 0;
    m.fill_count = 0;
    m.pending = 0;
    m.released = m.taken = 0;
    m.collect_done = false;
    m.ready.clear();
    m.next_to_run = 0;
    m.batches_taken = 0;
    m.counts = {};
    return true;
}

bool work_list_new_block(const view_record& view) {
    auto& m = W();
    poll_work_counter().fetch_add(work_block_objects - 1, std::memory_order_relaxed);
    // A collecting thread of its own leaves the polls to the GUI thread, which runs the batches.
    if (!m.collector_thread && render_poll_abort(view)) return false;
    if (render_frame().render_abort.load(std::memory_order_relaxed)) return false;
    if (m.write_block + 1 >= m.blocks.size()) {
        // The draw threads index the blocks under the lock while the list grows.
        std::lock_guard guard(m.lock);
        try {
            m.blocks.push_back(std::make_unique<block>());
        } catch (const std::bad_alloc&) {
            render_frame().render_abort = 1;
            m.work_event.notify_all();
            return false;
        }
    }
    ++m.write_block;
    m.fill_count = 0;
    return true;
}

void run_ready_batches(const view_record& view);

void work_list_append(display_object& o, const view_record& view) {
    auto& m = W();
    if (m.fill_count == work_block_objects && !work_list_new_block(view)) return;
    (*m.blocks[m.write_block])[std::size_t(m.fill_count++)] = &o;
    if (++m.pending == draw_batch_objects) {
        bool waiting = false;
        {
            std::lock_guard guard(m.lock);
            m.released += draw_batch_objects;
            waiting = m.idle_workers > 0;
        }
        if (waiting) m.work_event.notify_one();
        m.pending = 0;
        // Keeps what the draw threads recorded from piling up while the walk goes on.
        if (!m.collector_thread) run_ready_batches(view);
    }
}

void work_list_finish() {
    auto& m = W();
    {
        std::lock_guard guard(m.lock);
        m.collect_done = true;
        m.released += std::size_t(m.pending);
        m.pending = 0;
    }
    m.work_event.notify_all();
    m.ready_event.notify_all();
}

/// A batch: its number, first object and count; count 0 when none is left.
struct batch_ref {
    std::size_t number = 0;
    display_object* const* objects = nullptr;
    int count = 0;
};

batch_ref work_list_take_batch(const view_record& view) {
    auto& m = W();
    if (draw_state().thread_number == 0) {
        poll_work_counter().fetch_add(draw_batch_objects - 1, std::memory_order_relaxed);
        if (render_poll_abort(view)) {
            m.work_event.notify_all();
            return {};
        }
    }
    std::unique_lock guard(m.lock);
    while (m.released <= m.taken) {
        if (m.collect_done || render_frame().render_abort.load()) return {};
        ++m.idle_workers;
        m.work_event.wait(guard);
        --m.idle_workers;
    }
    if (render_frame().render_abort.load()) return {};
    const std::size_t start = m.taken;
    batch_ref b;
    b.number = m.batches_taken++;
    b.objects = m.blocks[start / work_block_objects]->data() + start % work_block_objects;
    b.count = int(std::min<std::size_t>(m.released - m.taken, draw_batch_objects));
    m.taken += draw_batch_objects;
    if (m.ready.size() <= b.number) m.ready.resize(b.number + 1, nullptr);
    return b;
}

/// The buffer that batch `number` records into. Handing buffers out in any order instead made each
/// grow again, a piece at a time, whenever it met a larger batch than it had held: thousands of fresh
/// pages in every update, on every draw thread, with the pool's room growing far past one frame's.
platform::gl_batch* batch_buffer(std::size_t number) {
    auto& m = W();
    std::lock_guard guard(m.lock);
    while (m.pool.size() <= number)
        m.pool.push_back(std::make_unique<platform::gl_batch>());
    return m.pool[number].get();
}

void publish_batch(std::size_t number, platform::gl_batch* b) {
    auto& m = W();
    {
        std::lock_guard guard(m.lock);
        m.ready[number] = b;
        ++m.counts.batches;
    }
    m.ready_event.notify_all();
}

/// Whether the batch just run is the one after which the drawing is flushed (see final_flush_share):
/// known once every batch of the update has been handed out.
bool flush_after_batch(const traversal_module& m) {
    if (!m.collect_done || m.taken < m.released) return false;
    const std::size_t left = m.batches_taken / final_flush_share;
    return left > 0 && m.next_to_run == m.batches_taken - left;
}

/// GUI thread: runs the recorded batches that are next in work-list order.
void run_ready_batches(const view_record& view) {
    auto& m = W();
    for (;;) {
        platform::gl_batch* b = nullptr;
        bool flush = false;
        {
            std::lock_guard guard(m.lock);
            if (m.next_to_run >= m.ready.size() || !m.ready[m.next_to_run]) return;
            b = m.ready[m.next_to_run];
            m.ready[m.next_to_run] = nullptr;
            ++m.next_to_run;
            flush = flush_after_batch(m);
        }
        gl_execute_batch(view, *b);
        if (flush) platform::gl_flush();
        b->clear();
    }
}

/// GUI thread: runs batches until every batch handed out has run.
void run_remaining_batches(const view_record& view) {
    auto& m = W();
    for (;;) {
        run_ready_batches(view);
        std::unique_lock guard(m.lock);
        if (m.next_to_run >= m.batches_taken) return;
        m.ready_event.wait(
            guard, [&] { return m.next_to_run < m.ready.size() && m.ready[m.next_to_run] != nullptr; });
    }
}

/// Takes the next batch of the work list and records it into a fresh buffer, which is then
/// published for the GUI thread to run; false when no batch is left.
bool record_next_batch(const view_record& view, const method_choice& methods) {
    platform::gl_recorder& rec = gl_rec();
    const batch_ref b = work_list_take_batch(view);
    if (b.count == 0) return false;
    platform::gl_batch* out = batch_buffer(b.number);
    rec.record_into(out);
    // One guard a batch: a fault skips the rest of the batch, which is still published so that
    // the batches after it can run; the update is then walked again with every object guarded.
    // The guarded call captures one pointer, so that wrapping it allocates nothing.
    struct batch_work {
        const batch_ref& b;
        const view_record& view;
        const method_choice& methods;
        void run() const {
            for (int i = 0; i < b.count; ++i)
                draw_object(*b.objects[i], view, methods);
            if (camera_globals().stereo_eyes) {
                // The same batch again for the right eye, then back to the left.
                stereo_switch_eye(view);
                for (int i = 0; i < b.count; ++i)
                    draw_object(*b.objects[i], view, methods);
                stereo_switch_eye(view);
            }
        }
    };
    const batch_work work{b, view, methods};
    if (!run_guarded([w = &work] { w->run(); })) {
        rec.end();
        W().faulted = true;
    }
    rec.record_into(nullptr);
    publish_batch(b.number, out);
    {
        std::lock_guard guard(W().lock);
        W().counts.objects += b.count;
    }
    return true;
}

void draw_thread_batches(const view_record& view, const method_choice& methods) {
    platform::gl_recorder& rec = gl_rec();
    platform::gl_batch* previous = rec.target();
    const bool gui = draw_state().thread_number == 0;
    while (record_next_batch(view, methods))
        if (gui) run_ready_batches(view);
    rec.record_into(previous);
}

/// The GUI thread while a thread of its own walks the tree: it runs the recorded batches in
/// work-list order as they come and polls for an abort, recording a batch itself only while no draw
/// thread is at work, until the walk has ended and every batch handed out has run.
void run_batches_while_collecting(const view_record& view, const method_choice& methods) {
    auto& m = W();
    platform::gl_recorder& rec = gl_rec();
    platform::gl_batch* previous = rec.target();
    for (;;) {
        run_ready_batches(view);
        render_poll_abort(view);
        std::unique_lock guard(m.lock);
        const bool aborted = render_frame().render_abort.load();
        const bool handed_out = m.collect_done && (m.taken >= m.released || aborted);
        if (handed_out && m.next_to_run >= m.batches_taken) break;
        if (m.next_to_run < m.ready.size() && m.ready[m.next_to_run]) continue;
        if (m.workers_alive == 0 && m.released > m.taken && !aborted) {
            guard.unlock();
            record_next_batch(view, methods);
            continue;
        }
        m.ready_event.wait_for(guard, collector_poll_wait);
    }
    rec.record_into(previous);
}

/// A thread of the pool starts each job as a thread of its own would: its drawing record and
/// tessellation contexts are those of none yet. Only scratch buffers are kept from the last job.
void begin_pool_job() {
    draw_state() = draw_thread_state{};
    auto& tt = tessellation_thread();
    tt.facet_context = nullptr;
    tt.hidden_line_context = nullptr;
}

void draw_thread_main(const view_record* view, int number, method_choice methods) {
    begin_pool_job();
    auto& st = draw_state();
    st.thread_number = number;
    st.gl = gl_context_recorder(view->gl_contexts[std::size_t(number)]);
    if (!st.gl) {
        // Without its context the thread takes no work; the others draw its share.
        return;
    }
    st.gl->record_into(nullptr);
    {
        std::lock_guard guard(W().lock);
        ++W().workers_alive;
    }
    draw_thread_setup(*view);
    draw_thread_batches(*view, methods);
    view_free_thread_context(*view);
    st.gl = nullptr;
    {
        std::lock_guard guard(W().lock);
        --W().workers_alive;
    }
    W().ready_event.notify_all();
}

} // namespace

void traversal_set_hooks(traversal_hooks hooks) {
    W().hooks = std::move(hooks);
}

const traversal_hooks& traversal_current_hooks() {
    return W().hooks;
}

std::array<int, 8> render_order_children(const view_record& view) {
    const base::Vec3 d = view.eye - view.target;
    struct axis {
        int bit;
        double magnitude;
        bool positive;
    };
    // Ties keep z before y before x.
    std::array<axis, 3> axes{axis{1, std::abs(d.z), d.z >= 0}, axis{2, std::abs(d.y), d.y >= 0},
                             axis{4, std::abs(d.x), d.x >= 0}};
    std::stable_sort(axes.begin(), axes.end(),
                     [](const axis& a, const axis& b) { return a.magnitude > b.magnitude; });
    std::array<int, 8> order{};
    auto pair = [](const axis& a, int i) { return a.positive ? (i == 0 ? a.bit : 0) : (i == 0 ? 0 : a.bit); };
    for (int i = 0; i < 8; ++i)
        order[std::size_t(i)] = pair(axes[0], i / 4) + pair(axes[1], (i / 2) % 2) + pair(axes[2], i % 2);
    return order;
}

int render_traverse_st(const view_record& view) {
    auto& frame = render_frame();
    const method_choice methods = choose_methods(view);
    const std::uint16_t mask = draw_mask(view.view_number);
    const std::array<int, 8> order = render_order_children(view);
    platform::gl_recorder* rec = draw_state().gl;
    auto draw = [&](display_object& o) {
        draw_object(o, view, methods);
        if (rec && rec->target() && rec->target()->vertices.size() > st_execute_vertices)
            gl_execute_pending(view);
        return render_poll_abort(view) == 0;
    };
    {
        display_first_marks marks(display_first_list());
        for (display_first_node* n = marks.head; n; n = n->next) {
            if (!n->object) continue;
            if (!frame.render_abort && !(n->object->flags & mask) && object_visible(*n->object, view)) {
                draw_object(*n->object, view, methods);
                n->object->flags = display_first_walk_flags;
                render_poll_abort(view);
            }
        }
        tree_walk walk(view, mask, order, draw);
        walk.root(rtree_root());
    }
    const int complete = frame.render_abort ? 0 : 1;
    frame.render_abort = 0;
    return complete;
}

void render_loading_flush(const view_record& view) {
    const platform::gl_recorder* rec = draw_state().gl;
    if (rec && rec->target() && rec->target()->vertices.size() > st_execute_vertices)
        gl_execute_pending(view);
}

int render_traverse_mt(const view_record& view) {
    auto& m = W();
    auto& frame = render_frame();
    const method_choice methods = choose_methods(view);
    const std::uint16_t mask = draw_mask(view.view_number);
    const std::array<int, 8> order = render_order_children(view);
    if (!work_list_reset()) return render_traverse_st(view);

    const int threads = view_hidden_line_active(view) && m.thread_count > 1 ? 2 : m.thread_count;
    if (view_hidden_line_active(view)) vhl_prepare_aux_views(view, threads);
    draw_state().thread_number = 0;
    int started = 0;
    for (int i = 1; i < threads; ++i) {
        if (const std::error_code e =
                m.threads.post([&view, i, methods] { draw_thread_main(&view, i, methods); }))
            base::print_status("Draw thread %d failed to create, Error %ld", i, long(e.value()));
        else
            ++started;
    }
    m.threads.start();
    m.counts.threads_started = started;

    auto collect = [&](display_object& o) {
        work_list_append(o, view);
        return !frame.render_abort.load(std::memory_order_relaxed);
    };
    // With enough draw threads the walk gets a thread of its own and the GUI thread only runs what
    // they record, so that walking, recording and running overlap. What the GUI thread recorded before
    // the walk (the clear) runs first; with a walker of its own, while the walk begins.
    const bool own_walker = started >= collector_thread_min && !view_hidden_line_active(view);
    m.collector_thread = own_walker;
    if (!own_walker) gl_execute_pending(view);
    {
        display_first_marks marks(display_first_list());
        for (display_first_node* n = marks.head; n; n = n->next) {
            if (!n->object) continue;
            if (!(n->object->flags & mask) && object_visible(*n->object, view)) {
                work_list_append(*n->object, view);
                n->object->flags = display_first_walk_flags;
            }
        }
        tree_walk walk(view, mask, order, collect);
        auto walk_all = [&] {
            // The draw threads are running: a fault here must not leave this frame without waiting
            // for them.
            if (!run_guarded([&] { walk.root(rtree_root()); })) m.faulted = true;
            work_list_finish();
        };
        if (own_walker) {
            // The walk starts before any draw thread still waiting to: they need its objects.
            const auto walk_job = [&walk_all] {
                begin_pool_job();
                walk_all();
            };
            if (m.threads.post(walk_job, true)) m.collector_thread = false;
            m.threads.start();
            gl_execute_pending(view);
        }
        if (m.collector_thread) {
            run_batches_while_collecting(view, methods);
            // The walk's thread uses this block's walker until it returns.
            m.threads.wait_all();
            m.collector_thread = false;
        } else {
            walk_all();
            draw_thread_batches(view, methods);
        }
    }
    run_remaining_batches(view);
    m.threads.wait_all();
    {
        std::lock_guard guard(m.lock);
        m.counts.batch_room = 0;
        for (const auto& b : m.pool)
            m.counts.batch_room += b->vertices.capacity();
    }
    const int complete = frame.render_abort ? 0 : 1;
    frame.render_abort = 0;
    return complete;
}

void draw_threads_init() {
    auto& m = W();
    route_picks_through_views();
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    m.thread_max = int(std::min<unsigned>(n, draw_threads_limit));
    m.thread_count = m.thread_max;
}

int draw_threads_multi() {
    return W().thread_count > 1 ? 1 : 0;
}

int draw_threads_get() {
    return W().thread_count;
}

int draw_threads_max() {
    return W().thread_max;
}

void draw_threads_set(int count) {
    W().thread_count = std::clamp(count == 0 ? 1 : count, 1, draw_threads_limit);
    render_set_traversal(count);
}

traversal_counts last_traversal_counts() {
    std::lock_guard guard(W().lock);
    return W().counts;
}

bool traversal_take_fault() {
    return W().faulted.exchange(false);
}

void traversal_recover_after_fault() {
    restore_display_first();
    if (platform::gl_recorder* rec = draw_state().gl) rec->end();
}

void traversal_reset() {
    auto& m = W();
    std::lock_guard guard(m.lock);
    m.hooks = {};
    m.ready.clear();
    m.counts = {};
}
