// The hidden-line context: taking over views, collecting their segments, completing a set.
#include <cmath>
#include <new>
#include <string>

#include "vhl/hidden_line_state.hpp"
#include "vhl/view_definition.hpp"

namespace {

// Shared by the contexts of the whole process. It guards growth of the block chain, the object and
// segment pools, the column and row lists, and `lastBlock` while views are feeding. The mutex is
// not recursive, and block_at and new_object lock it themselves, so neither may be called with it
// held.
std::mutex collect_lock;

/// The context behind a view, or null; checks both magics.
VHLCONTEXT* context_of(VIEWCONTEXT* view) {
    // The function pointer is tested before `userData` is cast: only a view whose segments go to
    // VHLCollectTess carries a VHLCONTEXT there.
    if (!ViewContextValid(view) || view->eosFunction != &VHLCollectTess || !view->userData) return nullptr;
    auto* vhl = static_cast<VHLCONTEXT*>(view->userData);
    return vhl->magic == VHL_CONTEXT_MAGIC ? vhl : nullptr;
}

/// Validates an entry point called with a view; warns with the given name and returns null on misuse.
VHLCONTEXT* checked(VIEWCONTEXT* view, const char* name, bool auxAllowed) {
    if (!ViewContextValid(view)) {
        VHLWarning(std::string(name) + ": invalid VIEWCONTEXT");
        return nullptr;
    }
    VHLCONTEXT* vhl = context_of(view);
    if (!vhl) {
        VHLWarning(std::string(name) + ": invalid VHLCONTEXT");
        return nullptr;
    }
    // Both views carry the same `userData`, so context_of accepts either one. This test separates
    // them: entry points that configure the context take the main view alone.
    if (view != vhl->main.view && !(auxAllowed && vhl->hasAux && view == vhl->aux.view)) {
        VHLWarning(std::string(name) + ": VIEW/VHL context mismatch");
        return nullptr;
    }
    return vhl;
}

/// The block at index i of the chain, made when missing. Null when memory runs out.
VHLBlock* block_at(VHLCONTEXT& vhl, std::size_t i) {
    std::lock_guard guard(collect_lock);
    // A loop, because two feeding threads may arrive out of order. If one has reserved index 2 and
    // the other, with index 3, gets here first, it makes both blocks and the first thread then
    // finds block 2 ready.
    while (vhl.blocks.size() <= i) {
        auto b = std::unique_ptr<VHLBlock>(new (std::nothrow) VHLBlock);
        if (!b) return nullptr;
        vhl.blocks.push_back(std::move(b));
    }
    return vhl.blocks[i].get();
}

void offer_buffer(VHLFeed& feed, VHLBlock* block) {
    ViewSetOutputBuffer(feed.view, block->floats + feed.fill, VHL_BLOCK_FLOATS - feed.fill);
}

// On failure the view may already be changed, so the caller must still run give_back, which copes
// with a half-finished takeover and with a null view.
bool take_over(VHLCONTEXT& vhl, VHLFeed& feed, VIEWCONTEXT* view, std::size_t block) {
    if (view) {
        feed.view = view;
        feed.created = false;
        feed.savedType = view->contextType;
        feed.savedBuffer = view->callerBuffer;
        feed.savedMaxFloats = view->callerMaxFloats;
        feed.savedEOS = view->eosFunction;
        feed.savedUserData = view->userData;
        // Comes after the saves above: this call and the buffer and function calls below overwrite
        // what give_back must restore.
        ViewModifyContext(view, VIEW_CONTEXT_FACETS);
    } else {
        feed.view = ViewAllocateFacetContext(VIEW_CONTEXT_FACETS);
        feed.created = true;
        feed.savedType = -1;
        if (!feed.view) return false;
    }
    VHLBlock* b = block_at(vhl, block);
    if (!b) return false;
    feed.block = block;
    feed.current = b;
    feed.fill = 0;
    feed.object = nullptr;
    offer_buffer(feed, b);
    ViewSetEOSFunction(feed.view, &VHLCollectTess, &vhl);
    feed.view->faceCounter = 0;
    return true;
}

void give_back(VHLFeed& feed) {
    if (!feed.view) return;
    if (feed.created) {
        ViewFreeContext(feed.view);
    } else {
        ViewModifyContext(feed.view, feed.savedType);
        feed.view->eosFunction = feed.savedEOS;
        feed.view->userData = feed.savedUserData;
        // A view that had no usable buffer keeps none, rather than a pointer into freed blocks.
        feed.view->callerBuffer = feed.savedBuffer;
        feed.view->callerMaxFloats = feed.savedMaxFloats;
        // With clipping on, the view's working buffer is not the caller's, so only the caller
        // fields are put back.
        if (!feed.view->clipOn) {
            feed.view->bufferStart = feed.savedBuffer;
            feed.view->maxFloats = feed.savedMaxFloats;
        }
        feed.view->writePosition = feed.view->bufferStart;
    }
    feed.view = nullptr;
}

/// Starts the next set: all pools empty, the views offered the first blocks again.
void empty_collection(VHLCONTEXT& vhl) {
    // Blocks stay allocated for reuse; only the records pointing into them are dropped. No view
    // may be feeding at this time.
    vhl.segments.reset();
    vhl.objects.reset();
    vhl.lastBlock = 0;
    vhl.main.block = 0;
    vhl.main.fill = 0;
    vhl.main.object = nullptr;
    vhl.main.current = block_at(vhl, 0);
    if (vhl.main.current) offer_buffer(vhl.main, vhl.main.current);
    if (vhl.hasAux && vhl.aux.view) {
        // `lastBlock` is the highest index handed out: main holds 0 and aux 1, so the next full
        // block is replaced by number 2.
        vhl.lastBlock = 1;
        vhl.aux.block = 1;
        vhl.aux.fill = 0;
        vhl.aux.object = nullptr;
        vhl.aux.current = block_at(vhl, 1);
        if (vhl.aux.current) offer_buffer(vhl.aux, vhl.aux.current);
    }
    // `collectState` is 1 until a segment arrives, 0 while collecting, and -1 once memory has run
    // out. Returning to 1 also ends a dropped set.
    vhl.collectState = 1;
}

const VHLOBJECT* new_object(VHLCONTEXT& vhl, const void* id, std::int32_t faceCounter) {
    std::lock_guard guard(collect_lock);
    VHLOBJECT* o = vhl.objects.take();
    if (o) *o = {id, faceCounter};
    return o;
}

} // namespace

void VHLWarning(std::string_view) {}

VIEWCONTEXT* VHLAllocateContext(VIEWCONTEXT* view) {
    if (view && !ViewContextValid(view)) {
        VHLWarning("VHLAllocateContext: invalid VIEWCONTEXT");
        return nullptr;
    }
    auto* vhl = new (std::nothrow) VHLCONTEXT;
    if (!vhl || !take_over(*vhl, vhl->main, view, 0)) {
        VHLWarning("VHLAllocateContext: out of memory");
        if (vhl) give_back(vhl->main);
        delete vhl;
        return nullptr;
    }
    return vhl->main.view;
}

void VHLSetOutputBuffer(VIEWCONTEXT* mainView, float* buffer, std::int32_t maxFloats) {
    VHLCONTEXT* vhl = checked(mainView, "VHLSetOutputBuffer", false);
    if (!vhl) return;
    // Four floats hold two (x, y) points, the shortest piece of a line.
    if (!buffer || maxFloats < 4) {
        VHLWarning("VHLSetOutputBuffer: maxFloats must be at least 4");
        return;
    }
    vhl->outputBuffer = buffer;
    vhl->maxFloats = maxFloats;
}

void VHLSetEOSFunction(VIEWCONTEXT* mainView, VHLEOSFunction function, void* userData) {
    VHLCONTEXT* vhl = checked(mainView, "VHLSetEOSFunction", false);
    if (!vhl) return;
    vhl->lineFunction = function;
    vhl->userData = userData;
}

VIEWCONTEXT* VHLAllocateAuxView(VIEWCONTEXT* mainView, VIEWCONTEXT* view) {
    VHLCONTEXT* vhl = checked(mainView, "VHLAllocateAuxView", false);
    if (!vhl) return nullptr;
    if (view && !ViewContextValid(view)) {
        VHLWarning("VHLAllocateContext: invalid VIEWCONTEXT");
        return nullptr;
    }
    // Giving back comes first so that, if the caller passes the same auxiliary view again, its own
    // settings are saved and not the library's. The new feed gets a fresh block because segments
    // already collected still point into the old one.
    if (vhl->hasAux) give_back(vhl->aux);
    const std::size_t block = ++vhl->lastBlock;
    if (!take_over(*vhl, vhl->aux, view, block)) {
        VHLWarning("VHLAllocateContext: out of memory");
        give_back(vhl->aux);
        vhl->hasAux = false;
        return nullptr;
    }
    vhl->hasAux = true;
    return vhl->aux.view;
}

void VHLSetObjectID(VIEWCONTEXT* view, const void* objectID) {
    VHLCONTEXT* vhl = checked(view, "VHLSetObjectID", true);
    if (!vhl) return;
    if (objectID) {
        VHLFeed& feed = view == vhl->main.view ? vhl->main : vhl->aux;
        feed.object = new_object(*vhl, objectID, view->faceCounter);
        return;
    }
    if (vhl->collectState == 1) return;
    // Null from either view completes the set for both, so the other thread must have finished
    // feeding. A set in state -1 skips the pass but is still emptied below.
    if (vhl->collectState == 0) VHLRunPass(*vhl);
    VHLEmitLines(*vhl);
    empty_collection(*vhl);
}

VIEWCONTEXT* VHLFreeContext(VIEWCONTEXT* mainView) {
    VHLCONTEXT* vhl = context_of(mainView);
    // An auxiliary or unrelated view is handed back unchanged and nothing is freed.
    if (!vhl || mainView != vhl->main.view) return mainView;
    const bool created = vhl->main.created;
    if (vhl->hasAux) give_back(vhl->aux);
    give_back(vhl->main);
    vhl->magic = 0;
    delete vhl;
    return created ? nullptr : mainView;
}

void VHLCollectTess(VIEWCONTEXT* view, std::int32_t nFloats, std::int32_t nVerts, std::int32_t,
                    void* userData) {
    auto* vhl = static_cast<VHLCONTEXT*>(userData);
    if (!ViewContextValid(view) || !vhl || vhl->magic != VHL_CONTEXT_MAGIC) {
        VHLWarning("VHLCollectTess: invalid VHLCONTEXT");
        return;
    }
    const bool isMain = view == vhl->main.view;
    if (!isMain && !(vhl->hasAux && view == vhl->aux.view)) {
        VHLWarning("VHLCollectTess: VIEW/VHL context mismatch");
        return;
    }
    VHLFeed& feed = isMain ? vhl->main : vhl->aux;
    const VIEWCONTEXT& grid = *vhl->main.view;
    if (vhl->collectState != 0) {
        std::lock_guard guard(collect_lock);
        // Tested again under the lock: both views may deliver their first segment at once, and
        // only one may size the lists. The size comes from the main view even when the auxiliary
        // one is first.
        if (vhl->collectState == 1) {
            vhl->xPixels = grid.xPixels;
            vhl->yPixels = grid.yPixels;
            try {
                vhl->columnLists.assign(std::max<int>(0, grid.xPixels), nullptr);
                vhl->rowLists.assign(std::max<int>(0, grid.yPixels), nullptr);
                vhl->collectState = 0;
                view->faceCounter = 0;
            } catch (const std::bad_alloc&) {
                vhl->collectState = -1;
            }
        }
    }
    if (vhl->collectState != 0) return;
    // A segment of no named object has nothing to be drawn for.
    if (!feed.object || nVerts < 3) return;
    // When no new entry can be had, this segment is dropped and the old entry stays, so the next
    // segment tries again.
    if (feed.object->faceCounter != view->faceCounter) {
        const VHLOBJECT* next = new_object(*vhl, feed.object->id, view->faceCounter);
        if (!next) return;
        feed.object = next;
    }
    // The vertices stay in the block and the segment record points at them, so a block must
    // outlive its segments.
    float* data = view->callerBuffer;
    // Project in place: pixel x, pixel y and a depth that grows towards the eye.
    const bool perspective = view->options & VIEW_PERSPECTIVE;
    // Starting at the grid size puts a segment wholly to the right at column `xPixels`, which is
    // filed in no column list. With a width of 800 it gets column 800, and 800 < 800 fails.
    double minX = view->xPixels, minY = view->yPixels;
    for (std::ptrdiff_t k = 0; k < nVerts; ++k) {
        float* v = data + 3 * k;
        const base::Vec3 c = ViewCameraPoint(*view, {v[0], v[1], v[2]});
        const double s = perspective ? -view->eyePointPixels.z / c.z : view->scaleWorldToPixels;
        const double x = view->eyePointPixels.x + c.x * s, y = view->eyePointPixels.y + c.y * s;
        v[0] = static_cast<float>(x);
        v[1] = static_cast<float>(y);
        // In perspective 1/z varies linearly across the screen on a flat face, which z itself does
        // not. Depths 2 and 4 become 0.5 and 0.25, or -2 and -4 without perspective, so the order
        // agrees.
        v[2] = static_cast<float>(perspective ? 1.0 / c.z : -c.z);
        // Taken from the stored floats, so the bounds match the rounded vertices. A NaN fails the
        // comparison and leaves the minimum as it was.
        minX = std::min<double>(minX, v[0]);
        minY = std::min<double>(minY, v[1]);
    }
    {
        std::lock_guard guard(collect_lock);
        VHLSegment* seg = vhl->segments.take();
        if (seg) {
            seg->object = feed.object;
            seg->nVerts = nVerts;
            seg->vertices = data;
            const float fx = static_cast<float>(minX), fy = static_cast<float>(minY);
            // The first whole pixel column not left of the segment: 12.3 gives 13, 12.0 gives 12,
            // and -4 gives 0.
            seg->column = fx < 0 || !std::isfinite(fx)
                              ? 0
                              : static_cast<std::int32_t>(std::min<double>(std::ceil(fx), 1e9));
            seg->row = fy < 0 || !std::isfinite(fy)
                           ? 0
                           : static_cast<std::int32_t>(std::min<double>(std::ceil(fy), 1e9));
            // Each list holds the segments that start at that column, linked through the segments
            // themselves. The bound is the width the lists were sized with, not the view's present
            // one.
            if (seg->column < vhl->xPixels) {
                seg->nextInColumn = vhl->columnLists[seg->column];
                vhl->columnLists[seg->column] = seg;
            }
            if (seg->row < vhl->yPixels) {
                seg->nextInRow = vhl->rowLists[seg->row];
                vhl->rowLists[seg->row] = seg;
            }
        }
    }
    feed.fill += nFloats;
    if (feed.fill >= VHL_BLOCK_LIMIT) {
        std::size_t next;
        {
            std::lock_guard guard(collect_lock);
            // Reserved under the lock so the two views never share a block.
            next = ++vhl->lastBlock;
        }
        VHLBlock* b = block_at(*vhl, next);
        if (!b) {
            // Out of memory: the set is dropped; the view writes over its block until the next set.
            vhl->collectState = -1;
            feed.fill = 0;
            offer_buffer(feed, feed.current);
            return;
        }
        feed.block = next;
        feed.current = b;
        feed.fill = 0;
    }
    // The next strip is written behind this one, or at the start of the new block, leaving filed
    // vertices untouched.
    offer_buffer(feed, feed.current);
}
