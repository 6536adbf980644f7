// Hidden-line removal over the tessellation of a set of objects.
//
// The library takes over a tessellation context (the main view) and optionally a second one (the
// auxiliary view), so that two threads can tessellate objects into one collection at once. Each view
// is switched to positions-only strips and its segments go to VHLCollectTess, which projects them
// into the main view's pixel grid and files them. Naming an object (VHLSetObjectID) starts its
// segments; naming no object completes the set: two scan-line sweeps resolve visibility, one column by
// column on a worker thread and one row by row on the calling thread, and every visible edge is handed
// to the caller's line function as a polyline in pixels, on the calling thread only. When the worker
// thread cannot be started, both sweeps run on the calling thread.
//
// Lines are continued only along faces of one object entry: an entry is taken for every named object
// and whenever the feeding view's faceCounter has moved on, so faces of different entries that meet
// show their common edge, and strips of one entry do not.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "vhl/view_context.hpp"

inline constexpr std::uint32_t VHL_CONTEXT_MAGIC = 0x56437478;

/// Receives one piece of a visible polyline: nVerts points as (pixel x, pixel y) float pairs at the
/// start of the caller's line buffer (nFloats = 2 · nVerts), the object's identifier and flags 0.
/// Consecutive pieces of one polyline share a point. Must not keep the buffer.
using VHLEOSFunction = void (*)(VIEWCONTEXT* mainView, std::int32_t nFloats, std::int32_t nVerts,
                                const void* objectID, std::int16_t flags, void* userData);

/// Makes a hidden-line context around view (or around a new type-2 context when view is null) and
/// returns the main view to use for everything else; null on failure. The caller then sets the view
/// definition and may turn output clipping on.
VIEWCONTEXT* VHLAllocateContext(VIEWCONTEXT* view);
/// The caller's buffer for the lines; at least 4 floats.
void VHLSetOutputBuffer(VIEWCONTEXT* mainView, float* buffer, std::int32_t maxFloats);
void VHLSetEOSFunction(VIEWCONTEXT* mainView, VHLEOSFunction function, void* userData);
/// Takes over a second feeding view (or a new one when view is null); it must get the same view
/// definition as the main view. Returns it, or null.
VIEWCONTEXT* VHLAllocateAuxView(VIEWCONTEXT* mainView, VIEWCONTEXT* view);
/// With an identifier: the next segments of this view belong to that object. With null: the set is
/// complete; the pass runs and the collection is emptied for the next set.
void VHLSetObjectID(VIEWCONTEXT* view, const void* objectID);
/// Gives the views back (or frees those the library made) and frees the context. Returns the main
/// view when it was the caller's, null when the library had made it.
VIEWCONTEXT* VHLFreeContext(VIEWCONTEXT* mainView);
/// The end-of-segment function of both views; never called by the user.
void VHLCollectTess(VIEWCONTEXT* view, std::int32_t nFloats, std::int32_t nVerts, std::int32_t segmentFlags,
                    void* userData);
/// The hidden-line part's message routine: messages are discarded.
void VHLWarning(std::string_view text);

/// How the column sweep's thread is started: runs work on a new thread and returns a joiner, or
/// returns an empty function when no thread can be had. The default uses std::thread.
using VHLThreadStarter = std::function<std::function<void()>(std::function<void()> work)>;
/// Replaces the starter (an empty one restores the default). For tests of the fallback.
void VHLSetThreadStarter(VHLThreadStarter starter);
