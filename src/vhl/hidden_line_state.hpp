// Records shared by the hidden-line collection and its scan-line sweeps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vhl/hidden_lines.hpp"

/// Floats of one collection block; a view is offered what is left of the current block.
inline constexpr int VHL_BLOCK_FLOATS = 999 - 6;
/// A block whose fill reaches this is left for the next one, so every offer is at least 100 floats.
inline constexpr int VHL_BLOCK_LIMIT = 893;

/// One object entry: one face (surface, or piece of one) of one named object.
struct VHLOBJECT {
    const void* id = nullptr;
    std::int32_t faceCounter = 0;
};

/// A collected segment: projected vertices (pixel x, pixel y, depth; larger depth is nearer) kept in
/// its block, with its list links beside the floats.
struct VHLSegment {
    const VHLOBJECT* object = nullptr;
    std::int32_t nVerts = 0;
    VHLSegment* nextInColumn = nullptr;
    VHLSegment* nextInRow = nullptr;
    std::int32_t column = 0, row = 0;
    const float* vertices = nullptr;
};

/// A pool of records handed out in order and reset as a whole; storage is kept.
template <typename T, int N> struct VHLPool {
    std::vector<std::unique_ptr<std::array<T, N>>> blocks;
    std::size_t used = 0;

    /// Null when memory runs out.
    T* take() {
        const std::size_t block = used / N;
        if (block == blocks.size()) {
            auto b = std::unique_ptr<std::array<T, N>>(new (std::nothrow) std::array<T, N>);
            if (!b) return nullptr;
            blocks.push_back(std::move(b));
        }
        T* t = &(*blocks[block])[used % N];
        *t = T{};
        ++used;
        return t;
    }
    void reset() { used = 0; }
};

struct VHLBlock {
    float floats[VHL_BLOCK_FLOATS];
};

struct VHLSweep;

/// A finished visible polyline waiting to be emitted: x, y pairs, oldest first. Its storage goes
/// back to the sweep that made it once it has been emitted.
struct VHLFinishedLine {
    const VHLOBJECT* object = nullptr;
    std::vector<float> points;
    VHLSweep* owner = nullptr;
};

struct VHLFeed {
    VIEWCONTEXT* view = nullptr;
    bool created = false; ///< made by the library, freed with the context
    std::int16_t savedType = 0;
    float* savedBuffer = nullptr;
    std::int32_t savedMaxFloats = 0;
    EOSFunction savedEOS = nullptr;
    void* savedUserData = nullptr;
    std::size_t block = 0; ///< index of the block being written
    VHLBlock* current = nullptr;
    int fill = 0; ///< floats used in it
    const VHLOBJECT* object = nullptr;
};

struct VHLCONTEXT {
    std::uint32_t magic = VHL_CONTEXT_MAGIC;
    /// 1: lists to be made, 0: collecting, −1: dropping the set. Read by both feeding threads.
    std::atomic<std::int16_t> collectState{1};
    VHLFeed main, aux;
    bool hasAux = false;
    std::vector<std::unique_ptr<VHLBlock>> blocks;
    std::size_t lastBlock = 0; ///< blocks up to this one are in use in this set
    VHLPool<VHLSegment, 256> segments;
    VHLPool<VHLOBJECT, 256> objects;
    std::vector<VHLSegment*> columnLists, rowLists;
    std::int16_t xPixels = 0, yPixels = 0;

    std::shared_ptr<VHLSweep> columnSweep, rowSweep; ///< made at the first pass, kept for reuse

    std::mutex lineLock;
    std::vector<VHLFinishedLine> finished;

    float* outputBuffer = nullptr;
    std::int32_t maxFloats = 0;
    VHLEOSFunction lineFunction = nullptr;
    void* userData = nullptr;
};

/// Resolves the visible edges of everything collected (both sweeps) and emits them.
void VHLRunPass(VHLCONTEXT& vhl);
/// Emits every finished line through the caller's line function (calling thread only).
void VHLEmitLines(VHLCONTEXT& vhl);
