// The tessellation contexts of the drawing threads: one facet context per thread, and the hidden-line
// collection of the shaded main view with one feeding view per draw thread.
//
// Every context gets the drawn view's own projection (perspective or parallel). The hidden-line
// collection and its feeding views are made by the GUI thread before any draw thread starts; draw
// threads only feed them.
#pragma once

#include <array>

#include "pn/render/traversal.hpp"
#include "pn/shapes/view_record.hpp"
#include "vhl/hidden_lines.hpp"
#include "vhl/view_context.hpp"

struct dset_move;

/// Floats in the hidden-line line buffer.
inline constexpr int vhl_line_buffer_floats = 6000;

/// End-of-segment functions of the drawing code. Unset: the library's default (segments dropped).
struct tessellation_hooks {
    EOSFunction facet_eos = nullptr;   ///< triangle strips of a facet context
    VHLEOSFunction line_eos = nullptr; ///< visible lines of the hidden-line collection
};
void tessellation_set_hooks(tessellation_hooks hooks);

/// The hidden-line collection of the main view, null outside a hidden-line update.
VIEWCONTEXT* vhl_context_main();
/// Frees the collection (after its lines were drawn) and forgets it in every thread's state.
void vhl_context_release();
/// Makes the feeding views of draw threads 1..threads-1 with the main view's definition (GUI thread,
/// before the threads start). False when one could not be made; those threads then feed nothing.
bool vhl_prepare_aux_views(const view_record& view, int threads);

/// Makes the calling thread's hidden-line feeding view show what it is fed under a display-set move
/// (null: none): the view is seen through the move's inverse, so that fed points land where the moved
/// objects are shown. Moves are rigid (rotation and translation). Nothing while no collection is fed.
void vhl_feed_move(const view_record& view, const dset_move* move);
/// Gives the collection of the main view its own view back after moved objects were fed on the GUI
/// thread; called before its lines are resolved.
void vhl_feed_unmoved(const view_record& view);

/// The GUI thread's facet context of a view number, made on first use and kept for the run.
VIEWCONTEXT* gui_facet_context(int view_number);
/// Gives the view's definition to a tessellation context; 1 accepted.
int tessellation_define_view(VIEWCONTEXT* ctx, const view_record& view);
/// Returns the draw thread's facet context (not the hidden-line feeding view).
void view_free_thread_context(const view_record& view);
/// True while the view is the shaded main view drawn with hidden lines removed.
bool view_hidden_line_active(const view_record& view);

/// Picking and highlighting in a view tessellate through that view's own facet context, defined
/// for it, while the scope lasts (GUI thread); the thread's previous context comes back afterwards.
class pick_view_scope {
  public:
    explicit pick_view_scope(const view_record& view);
    ~pick_view_scope();
    pick_view_scope(const pick_view_scope&) = delete;
    pick_view_scope& operator=(const pick_view_scope&) = delete;

  private:
    VIEWCONTEXT* previous_ = nullptr;
};

/// Makes the octree's exact picks tessellate through the picked view's own context (the start-up of
/// the draw machinery does this once).
void route_picks_through_views();

/// Forgets the GUI facet contexts and the collection (tests).
void tessellation_reset();
