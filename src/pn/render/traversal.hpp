// Walking the octree of a view: culling, child order and the draw threads.
//
// The single-threaded walk draws each visible object as it meets it. The multi-threaded walk collects
// the visible objects into a work list and hands them out in batches of 128 to draw threads (and the
// GUI thread); each batch is recorded on its thread's recording context and executed by the GUI
// thread in work-list order, so every thread count gives the same picture. With two draw threads or
// more (and no hidden-line removal) the walk itself runs on a thread of its own, and the GUI thread
// only runs the recorded batches and looks for an abort, so that walking, recording and running the
// batches overlap.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "pn/model/display_object.hpp"

/// Objects per batch handed to a draw thread, and pointers per work-list block.
inline constexpr int draw_batch_objects = 128;
inline constexpr int work_block_objects = 8192;
/// Most drawing threads, the GUI thread included.
inline constexpr int draw_threads_limit = 64;

/// Objects drawn before everything else (the motion code's list). The walk gives them flags 255 while
/// it runs and restores them on every exit.
struct display_first_node {
    display_object* object = nullptr;
    int saved_flags = 0;
    display_first_node* next = nullptr;
};

struct traversal_hooks {
    /// The list of objects drawn first, or null.
    std::function<display_first_node*()> display_first;
    /// Display-set wire state: 0 draws objects in no display set as wire in shaded views. Unset: 1.
    std::function<int()> dset_wire_state;
};
void traversal_set_hooks(traversal_hooks hooks);
/// The hooks as set, for wiring that adds an entry to them.
const traversal_hooks& traversal_current_hooks();

/// Visiting order of the eight children for the view (nearest first).
std::array<int, 8> render_order_children(const view_record& view);

int render_traverse_st(const view_record& view);
int render_traverse_mt(const view_record& view);

/// While files load, objects are drawn into the main view one at a time as they are placed. This
/// sends what has been recorded to OpenGL once it has grown as large as a walk's batch, so that the
/// picture grows on the screen while reading goes on and the recording stays small.
void render_loading_flush(const view_record& view);

/// Draw-thread machinery; init once, early. It also routes the octree's exact picks through the
/// picked view's own tessellation context.
void draw_threads_init();
int draw_threads_multi();
int draw_threads_get();
int draw_threads_max();
/// Sets the count (0 means 1) and chooses the traversal: 0 the single-threaded one, else the other.
void draw_threads_set(int count);

/// Counts of the last multi-threaded update (tests and statistics).
struct traversal_counts {
    int batches = 0;
    int objects = 0;
    int threads_started = 0;
    /// Vertices that the buffers kept for the batches have room for, once the update is done.
    std::size_t batch_room = 0;
};
traversal_counts last_traversal_counts();

/// True (once) when a draw method faulted inside the last multi-threaded walk; its objects were
/// skipped, so the caller walks again with guarded drawing.
bool traversal_take_fault();
/// After a fault caught around a walk: gives the display-first objects their flags back and ends the
/// GUI thread's open primitive.
void traversal_recover_after_fault();

/// Forgets the machinery's per-run state (tests).
void traversal_reset();
