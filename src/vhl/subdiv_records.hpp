// Records of the adaptive patch subdivision of curved surfaces.
//
// A surface seen through its evaluator is cut into a binary tree of rectangular patches of its
// normalised parameter window. The edges of the patches are binary trees of surface samples, shared
// by the patches on both sides, so a sample on a common edge is one record. Trimming attaches runs of
// the boundary loops to the leaves they pass through and gives every edge sample a trimming code.
// Records come from pools that keep their first block, so steady drawing allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/vec.hpp"

namespace vhl {

/// Trimming code bits of a sample: the directions in which the kept region goes on from it.
enum TrimBit : uint8_t {
    trim_toward_low_v = 1,
    trim_toward_high_v = 2,
    trim_toward_low_u = 4,
    trim_toward_high_u = 8,
    trim_all = 15,
};

/// A surface sample.
struct SubdivPoint {
    base::Vec3 point;     ///< model coordinates
    base::Vec3 u_tangent; ///< unit tangent along u, as the evaluator gives it
    base::Vec3 v_tangent; ///< unit tangent along v
    double u = 0, v = 0;  ///< normalised parameters
    float s = 0, t = 0;   ///< texture coordinates, filled in by the meshing
    /// Facing of the fan triangles of the leaves that meet at the sample (line output): one slot per
    /// direction of a leaf border piece from the sample and side of the leaf; 0 until written.
    int8_t facing[8] = {};
};

/// A node of an edge tree: the sample at the split parameter of the node's interval.
struct SubdivEdge {
    SubdivPoint sample;
    SubdivEdge* first = nullptr;                ///< the half from the interval's start to the sample
    SubdivEdge* second = nullptr;               ///< the half from the sample to the interval's end
    double first_length = 0, second_length = 0; ///< model lengths of the halves (texture pass)
    uint8_t code = 0;                           ///< trimming code of the sample
    uint8_t side1_first = 0;                    ///< crossings counted on side 1 within the first half
    uint8_t side1_second = 0;                   ///< ... within the second half
    uint8_t side2_first = 0;                    ///< crossings counted on side 2 within the first half
    uint8_t side2_second = 0;                   ///< ... within the second half
    uint8_t touch1 = 0, touch2 = 0;             ///< a loop passes exactly through the sample from side 1 / 2
};

/// Touch marks: the slope of the loop where it passes through a sample.
enum TouchMark : uint8_t { touch_negative = 0x01, touch_positive = 0x10, touch_flat = 0x11 };

/// A stretch of consecutive trimming-loop points handed to a leaf.
struct SubdivRun {
    SubdivRun* next = nullptr;
    int32_t count = 0;
    const base::Vec2* first = nullptr; ///< into the trimming loops' parameter points
    double min_u = 0, max_u = 0, min_v = 0, max_v = 0;
};

/// A node of the patch tree. A patch with neither split mark is a leaf.
struct SubdivPatch {
    SubdivPatch* first = nullptr;     ///< left (u split) or lower (v split) half; null for a leaf half
    SubdivPatch* second = nullptr;    ///< right or upper half
    SubdivRun* runs_first = nullptr;  ///< runs of the first half when it is a leaf
    SubdivRun* runs_second = nullptr; ///< runs of the second half when it is a leaf
    SubdivEdge* split_line = nullptr; ///< tree of the dividing line; null when straight
    bool u_split = false, v_split = false;
};

/// A rung of a band of the meshing: two vertices; both null mark a break.
struct SubdivPair {
    SubdivPair* next = nullptr;
    const SubdivPoint* a = nullptr;
    const SubdivPoint* b = nullptr;
};

/// A pool of records in blocks. The first block is kept for the life of the pool; later blocks are
/// released by reset(). Taking uses the free list first. take() returns null when no block can be had.
template <typename T, int BlockSize> class SubdivPool {
  public:
    SubdivPool() {
        blocks_.push_back(std::make_unique<T[]>(BlockSize));
        reset();
    }

    T* take() {
        T* record = nullptr;
        if (!free_.empty()) {
            record = free_.back();
            free_.pop_back();
        } else {
            if (left_ == 0) {
                if (next_block_ >= blocks_.size()) {
                    try {
                        blocks_.push_back(std::make_unique<T[]>(BlockSize));
                    } catch (const std::bad_alloc&) {
                        return nullptr;
                    }
                }
                current_ = blocks_[next_block_++].get();
                left_ = BlockSize;
            }
            record = &current_[BlockSize - left_--];
        }
        *record = T{};
        return record;
    }

    void give_back(T* record) {
        try {
            free_.push_back(record);
        } catch (const std::bad_alloc&) {
            // The record is simply not reused before the next reset.
        }
    }

    /// Every record is free again; blocks beyond the first are released.
    void reset() {
        blocks_.resize(1);
        free_.clear();
        current_ = blocks_[0].get();
        next_block_ = 1;
        left_ = BlockSize;
    }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<T*> free_;
    T* current_ = nullptr;
    size_t next_block_ = 0;
    int left_ = 0;
};

} // namespace vhl
