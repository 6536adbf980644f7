// Context lifetime, the cache of freed contexts, the setters and the warning queue.
#include "vhl/view_context.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Manages the life of drawing contexts and the state that their setters change, and collects
// warnings for the host program. Freed contexts go into a small locked cache, and allocation takes
// from it before creating a new one, so work arrays that have grown are reused. The setters first
// check the context's magic value and answer a bad one with a warning rather than a change.
// Warnings are printed at once when no sink is set; otherwise they wait in a second locked queue
// until ViewWarningDrain passes them on. The two locks protect the cache and the queue only, not
// the fields of a context.
struct ContextCache {
    std::mutex lock;
    VIEWCONTEXT* slots[VIEW_CONTEXT_CACHE_SLOTS] = {};

    ~ContextCache() {
        for (VIEWCONTEXT*& slot : slots) {
            delete slot;
            slot = nullptr;
        }
    }
};

ContextCache& context_cache() {
    // A function-local static is built on first use, and the language makes that initialisation
    // thread-safe.
    static ContextCache cache;
    return cache;
}

struct WarningQueue {
    std::mutex lock;
    ViewWarningSink sink;
    std::vector<std::string> pending;
    // Holds the texts currently in pending, so a repeated warning is found without searching the
    // vector. Both must be cleared together.
    std::unordered_set<std::string> queued;
};

WarningQueue& warning_queue() {
    static WarningQueue queue;
    return queue;
}

/// Warns about an invalid context for the named entry point; true when the context is valid.
bool check_context(const VIEWCONTEXT* ctx, const char* entry) {
    if (ViewContextValid(ctx)) return true;
    ViewWarning(std::string(entry) + ", invalid VIEWCONTEXT");
    return false;
}

} // namespace

VIEWCONTEXT::~VIEWCONTEXT() {
    magic = 0;
    // The subdivision state is freed through its own callback, so this code needs no knowledge of
    // its type.
    if (subdiv.release && subdiv.state) subdiv.release(subdiv.state);
    subdiv = {};
}

// A position takes 3 floats, and the flags add to it independently: texture and normal together
// give 3 + 2 + 3 = 8, and all three flags give 14.
int ViewFloatsPerVertex(std::int32_t segmentFlags) {
    int s = 3;
    if (segmentFlags & EOS_TEXTURE) s += 2;
    if (segmentFlags & EOS_VERTEX_NORMAL) s += 3;
    if (segmentFlags & EOS_VERTEX_FRAME) s += 6;
    return s;
}

// Unlike the vertex flags these do not add up: with both flags set the frame wins and the header
// has 6 floats, not 9.
int ViewHeaderFloats(std::int32_t segmentFlags) {
    if (segmentFlags & EOS_FACET_FRAME) return 6;
    if (segmentFlags & EOS_FACET_NORMAL) return 3;
    return 0;
}

bool ViewContextValid(const VIEWCONTEXT* ctx) {
    return ctx && ctx->magic == VIEW_CONTEXT_MAGIC;
}

// Returns a context from the cache or a new one, or null when memory runs out. The fields reset
// below would otherwise carry over from the previous use of a cached context.
VIEWCONTEXT* ViewAllocateFacetContext(std::int16_t contextType) {
    VIEWCONTEXT* ctx = nullptr;
    {
        ContextCache& cache = context_cache();
        std::lock_guard guard(cache.lock);
        for (VIEWCONTEXT*& slot : cache.slots) {
            if (slot) {
                ctx = slot;
                slot = nullptr;
                break;
            }
        }
    }
    if (!ctx) {
        ctx = new (std::nothrow) VIEWCONTEXT;
        if (!ctx) {
            ViewWarning("ViewAllocateFacetContext, out of memory");
            return nullptr;
        }
    }
    // Must precede ViewModifyContext, which rejects a context without the magic value. An unknown
    // type then leaves contextType at the 0 set here.
    ctx->magic = VIEW_CONTEXT_MAGIC;
    ctx->contextType = 0;
    ctx->options = 0;
    ctx->eosFunction = ViewDefaultEOS;
    ctx->clipOn = 0;
    ctx->nFloats = ctx->nVerts = 0;
    ctx->bufferStart = ctx->callerBuffer;
    ctx->maxFloats = ctx->callerMaxFloats;
    ctx->writePosition = ctx->bufferStart;
    ctx->surfaceEvaluator = nullptr;
    ctx->paramMapOn = 0;
    ViewModifyContext(ctx, contextType);
    ViewGrowIndexArray(ctx, 10);
    ViewGrowVertexArray(ctx, 300);
    return ctx;
}

void ViewModifyContext(VIEWCONTEXT* ctx, int contextType) {
    if (!check_context(ctx, "ViewModifyContext")) return;
    const auto type = static_cast<std::int16_t>(contextType);
    if (type < 0 || type > VIEW_CONTEXT_TYPE_MAX) {
        ViewWarning("ViewModifyContext, unknown contextType=" + std::to_string(type));
        return;
    }
    ctx->contextType = type;
}

// Puts the context in the first empty cache slot and deletes it only when the cache is full. A
// cached context keeps its magic value and its work arrays.
void ViewFreeContext(VIEWCONTEXT* ctx) {
    if (!check_context(ctx, "ViewFreeContext")) return;
    ctx->options = 0;
    {
        ContextCache& cache = context_cache();
        std::lock_guard guard(cache.lock);
        for (VIEWCONTEXT*& slot : cache.slots) {
            if (!slot) {
                slot = ctx;
                return;
            }
        }
    }
    // Reached only with a full cache, and after the lock has been released, so the destructor and
    // its release callback run without it.
    delete ctx;
}

void ViewClearContextCache() {
    ContextCache& cache = context_cache();
    std::lock_guard guard(cache.lock);
    for (VIEWCONTEXT*& slot : cache.slots) {
        delete slot;
        slot = nullptr;
    }
}

// Records the caller's buffer, which must hold at least VIEW_MIN_OUTPUT_FLOATS floats. A rejected
// call leaves the previous buffer in place.
void ViewSetOutputBuffer(VIEWCONTEXT* ctx, float* buffer, std::int32_t maxFloats) {
    if (!check_context(ctx, "ViewSetOutputBuffer")) return;
    if (!buffer || maxFloats < VIEW_MIN_OUTPUT_FLOATS) {
        ViewWarning("ViewSetOutputBuffer, maxFloats=100 is minimum");
        return;
    }
    ctx->callerBuffer = buffer;
    ctx->callerMaxFloats = maxFloats;
    // While clipping is on, output goes to the internal clip buffer; the new buffer takes effect
    // when ViewOutputClipEnable turns clipping off.
    if (!ctx->clipOn) {
        ctx->bufferStart = buffer;
        ctx->maxFloats = maxFloats;
    }
}

// A null function selects ViewDefaultEOS, so eosFunction is never left null by this setter.
void ViewSetEOSFunction(VIEWCONTEXT* ctx, EOSFunction function, void* userData) {
    if (!check_context(ctx, "ViewSetEOSFunction")) return;
    ctx->eosFunction = function ? function : ViewDefaultEOS;
    ctx->userData = userData;
}

void ViewOutputClipEnable(VIEWCONTEXT* ctx, std::int16_t on) {
    if (!check_context(ctx, "ViewOutputClipEnable")) return;
    // Switching moves the write position to another buffer, so vertices already written but not
    // yet sent would be lost.
    if (ctx->nFloats != 0) {
        ViewWarning("ViewOutputClipEnable, output buffer not empty");
        return;
    }
    if (on) {
        ctx->bufferStart = ctx->clipBuffer;
        ctx->maxFloats = VIEW_CLIP_BUFFER_FLOATS;
        ctx->savedFloats = ctx->savedVerts = 0;
        ctx->clipOn = 1;
    } else {
        ctx->bufferStart = ctx->callerBuffer;
        ctx->maxFloats = ctx->callerMaxFloats;
        ctx->clipOn = 0;
    }
    ctx->writePosition = ctx->bufferStart;
}

void ViewSetCaps(VIEWCONTEXT* ctx, std::int16_t on) {
    if (!check_context(ctx, "ViewSetCaps")) return;
    if (on)
        ctx->options |= VIEW_CAPS;
    else
        ctx->options &= static_cast<std::uint16_t>(~VIEW_CAPS);
}

void ViewSetTexture(VIEWCONTEXT* ctx, std::int16_t on) {
    if (!check_context(ctx, "ViewSetTexture")) return;
    if (on)
        ctx->options |= VIEW_TEXTURE;
    else
        ctx->options &= static_cast<std::uint16_t>(~VIEW_TEXTURE);
}

// Both sizes must be non-zero to take effect. A zero in either turns the option off and leaves the
// stored sizes as they were.
void ViewSetTextureDimensions(VIEWCONTEXT* ctx, double sizeU, double sizeV) {
    if (!check_context(ctx, "ViewSetTextureDimensions")) return;
    if (sizeU != 0.0 && sizeV != 0.0) {
        ctx->textureSize = {sizeU, sizeV};
        ctx->options |= VIEW_TEXTURE_SIZE;
    } else {
        ctx->options &= static_cast<std::uint16_t>(~VIEW_TEXTURE_SIZE);
    }
}

void ViewDefaultEOS(VIEWCONTEXT*, std::int32_t nFloats, std::int32_t nVerts, std::int32_t, void*) {
    ViewWarning("EOSFunction not defined, nFloats=" + std::to_string(nFloats) +
                ", nVerts=" + std::to_string(nVerts));
}

// Makes room for n entries in the four vertex work arrays and returns how many may be used. With a
// capacity of 300, asking for 120 returns 120; asking for 500 returns 500, or 300 if that fails,
// so callers must compare the result with n. Growth does not copy the old contents, and earlier
// pointers into the arrays become invalid.
std::int32_t ViewGrowVertexArray(VIEWCONTEXT* ctx, std::int64_t n) {
    if (n <= ctx->vertexWorkCapacity) return static_cast<std::int32_t>(std::max<std::int64_t>(n, 0));
    constexpr std::int64_t max_entries = std::int64_t{1} << 27;
    if (n > max_entries) return ctx->vertexWorkCapacity;
    const auto size = static_cast<std::size_t>(n);
    // The new arrays are gathered in a local object, so if one allocation fails the others are
    // freed and the context keeps its old, matching set.
    VIEWCONTEXT::VertexWork work;
    work.points.reset(new (std::nothrow) base::Vec3[size]);
    work.vectors.reset(new (std::nothrow) base::Vec3[size]);
    work.pairs.reset(new (std::nothrow) base::Vec2[size]);
    work.pairs2.reset(new (std::nothrow) base::Vec2[size]);
    if (!work.points || !work.vectors || !work.pairs || !work.pairs2) return ctx->vertexWorkCapacity;
    ctx->vertexWork = std::move(work);
    // The raw pointers are copies of the owning ones and have to be refreshed after each move.
    ctx->workPoints = ctx->vertexWork.points.get();
    ctx->workVectors = ctx->vertexWork.vectors.get();
    ctx->workPairs = ctx->vertexWork.pairs.get();
    ctx->workPairs2 = ctx->vertexWork.pairs2.get();
    ctx->vertexWorkCapacity = static_cast<std::int32_t>(n);
    return ctx->vertexWorkCapacity;
}

// Same contract as ViewGrowVertexArray for the single index array: contents are not kept, and a
// failure returns the old capacity. The limit of 2^30 entries keeps the count within 32 bits.
std::int32_t ViewGrowIndexArray(VIEWCONTEXT* ctx, std::int64_t n) {
    if (n <= ctx->indexWorkCapacity) return static_cast<std::int32_t>(std::max<std::int64_t>(n, 0));
    if (n > (std::int64_t{1} << 30)) return ctx->indexWorkCapacity;
    std::unique_ptr<std::int32_t[]> block(new (std::nothrow) std::int32_t[static_cast<std::size_t>(n)]);
    if (!block) return ctx->indexWorkCapacity;
    ctx->indexWork = std::move(block);
    ctx->indexWorkCapacity = static_cast<std::int32_t>(n);
    return ctx->indexWorkCapacity;
}

// Replaces the sink and discards warnings still queued for the previous one.
void ViewSetWarningSink(ViewWarningSink sink) {
    WarningQueue& queue = warning_queue();
    std::lock_guard guard(queue.lock);
    queue.sink = std::move(sink);
    queue.pending.clear();
    queue.queued.clear();
}

// Without a print function the text goes straight to stderr, repeats included. With one, it is
// queued unless the same text is already waiting, and notify tells the host that there is
// something to drain.
void ViewWarning(std::string_view text) {
    std::string message = "View Warning - ";
    message += text;
    WarningQueue& queue = warning_queue();
    std::function<void()> notify;
    {
        std::lock_guard guard(queue.lock);
        if (!queue.sink.print) {
            message += '\n';
            std::fputs(message.c_str(), stderr);
            return;
        }
        // The set takes its own copy, so the message can still be moved into pending on the next
        // line.
        if (!queue.queued.insert(message).second) return;
        queue.pending.push_back(std::move(message));
        notify = queue.sink.notify;
    }
    // Called after the lock is released, because the mutex is not recursive and notify may itself
    // call ViewWarningDrain.
    if (notify) notify();
}

void ViewWarningDrain() {
    WarningQueue& queue = warning_queue();
    std::vector<std::string> texts;
    std::function<void(std::string_view)> print;
    {
        std::lock_guard guard(queue.lock);
        // Takes the whole queue in one step. Clearing queued as well lets the same warning be
        // reported again after this drain.
        texts.swap(queue.pending);
        queue.queued.clear();
        print = queue.sink.print;
    }
    if (!print) return;
    // Printing happens outside the lock, so a print function that raises a warning does not
    // deadlock; that warning waits for the next drain.
    for (const std::string& text : texts)
        print(text);
}
