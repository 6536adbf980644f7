// The octree of display objects: filing, growth, ray queries and the extreme-point query.
//
// One tree holds every object of every loaded file. The root is made from the design range after the
// first loading pass and keeps its address for the whole run; it grows by doubling until a later
// object fits. An object that straddles a node's centre stays in that node, in the large list when it
// is bigger than half the node on some axis, else in the small list.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

/// Levels below the root at most.
inline constexpr int rtree_depth_max = 12;
/// Insertions between two looks at pending input while loading.
inline constexpr int load_poll_interval = 100;

/// Octant indexes of children: bit 2 x, bit 1 y, bit 0 z, set for the upper half.
inline constexpr int rtree_octants = 8;

/// Records of the tree by 32-bit index, in blocks that never move: index 0 is none. Nodes are
/// named by index rather than by pointer so that a node, most of which hold no object, stays small.
template <typename T> struct rtree_pool {
    static constexpr unsigned block_shift = 12;
    static constexpr std::uint32_t block_size = std::uint32_t(1) << block_shift;
    std::vector<std::unique_ptr<T[]>> blocks;
    std::uint32_t count = 0; ///< records made; the last has index count

    T* at(std::uint32_t index) const {
        const std::uint32_t i = index - 1;
        return &blocks[i >> block_shift][i & (block_size - 1)];
    }
    /// A new default record and its index (throws std::bad_alloc).
    std::uint32_t add() {
        if ((count & (block_size - 1)) == 0) blocks.push_back(std::make_unique<T[]>(block_size));
        return ++count;
    }
    void clear() {
        blocks.clear();
        count = 0;
    }
};

/// The two object lists of a node, kept apart from the node and made only when an object first lands
/// there.
struct rtree_lists {
    display_object* large = nullptr; ///< objects larger than half the node on some axis
    display_object* small = nullptr; ///< objects that fit in half the node on every axis
    std::uint32_t object_count = 0;  ///< objects in both lists
    std::uint32_t packed_index = 0;  ///< 1 + the place of the node's packed boxes in the octree, 0 for none
};

/// Bits of rtree_node::flags.
namespace rtree_node_flag {
/// The node's box is not its octant of its parent's: an old root that the growth of the tree moved
/// under a new one keeps the box it had.
inline constexpr std::uint16_t own_box = 0x8000;
} // namespace rtree_node_flag

/// The point a node's children divide its box at.
inline base::Vec3f rtree_centre(const box3f& box) {
    return {(box.low.x + box.high.x) * 0.5f, (box.low.y + box.high.y) * 0.5f,
            (box.low.z + box.high.z) * 0.5f};
}

/// The box of the octant of a node's box: its low or high half on each axis, split at the centre.
inline box3f rtree_octant_box(const box3f& box, int octant) {
    const base::Vec3f centre = rtree_centre(box);
    box3f b;
    for (int k = 0; k < 3; ++k) {
        const bool upper = (octant >> (2 - k)) & 1;
        b.low[k] = upper ? centre[k] : box.low[k];
        b.high[k] = upper ? box.high[k] : centre[k];
    }
    return b;
}

/// A node of the tree. Its children (at most eight, one per octant) form a list through the next
/// sibling in ascending octant order: most nodes of a large model have one child or none, so a table
/// of eight would be mostly empty. A node keeps no box: a child's box is its octant of its parent's
/// (rtree_child_box), which walks from the root carry down, and the root's is the tree's.
struct rtree_node {
    std::uint16_t flags = 0;              ///< rtree_node_flag bits; traversal masks never hold them
    std::uint8_t octant = 0;              ///< this node's octant in its parent
    std::uint8_t child_octants = 0;       ///< bit n set when the child of octant n is present
    std::uint32_t first_child_index = 0;  ///< the child of the lowest octant
    std::uint32_t next_sibling_index = 0; ///< the parent's child of the next higher octant present
    std::uint32_t parent_index = 0;
    std::uint32_t lists_index = 0; ///< 0 until an object lands in the node

    inline rtree_node* first_child() const;
    inline rtree_node* next_sibling() const;
    inline rtree_node* parent() const;
    /// The heads of the two object lists, null when empty.
    inline display_object* large() const;
    inline display_object* small() const;
    inline std::uint32_t object_count() const;
    /// The child in the octant, or null.
    rtree_node* child(int index) const {
        if (!((child_octants >> index) & 1)) return nullptr;
        for (rtree_node* c = first_child(); c && c->octant <= index; c = c->next_sibling())
            if (c->octant == index) return c;
        return nullptr;
    }
};
static_assert(sizeof(rtree_node) == 20);

/// The box of a child from its parent's box.
box3f rtree_child_box(const rtree_node& child, const box3f& parent_box);
/// The box of any node, found from the root down its path (for tests and the rare caller without a
/// walk; a walk carries the boxes down instead).
box3f rtree_node_box(const rtree_node& node);

/// The nodes and lists of the tree; valid until octree_reset.
struct rtree_store {
    rtree_pool<rtree_node> nodes;
    rtree_pool<rtree_lists> lists;

    rtree_node* node(std::uint32_t index) const { return index ? nodes.at(index) : nullptr; }
};
const rtree_store& rtree_records();

rtree_node* rtree_node::first_child() const {
    return rtree_records().node(first_child_index);
}
rtree_node* rtree_node::next_sibling() const {
    return rtree_records().node(next_sibling_index);
}
rtree_node* rtree_node::parent() const {
    return rtree_records().node(parent_index);
}
display_object* rtree_node::large() const {
    return lists_index ? rtree_records().lists.at(lists_index)->large : nullptr;
}
display_object* rtree_node::small() const {
    return lists_index ? rtree_records().lists.at(lists_index)->small : nullptr;
}
std::uint32_t rtree_node::object_count() const {
    return lists_index ? rtree_records().lists.at(lists_index)->object_count : 0;
}

/// Calls the octree makes into the application while loading. Unset entries do nothing.
struct octree_hooks {
    /// Looks at pending input every 100 insertions; returns true when the user asked to abort
    /// (the octree then ends the load and sets load_aborted).
    std::function<bool()> poll_abort;
    /// Ends the running load after the current element.
    std::function<void()> abort_load;
    /// Set the display-set and level bits of an object inserted while loading.
    std::function<void(display_object&)> apply_display_sets;
    std::function<void(display_object&)> apply_levels;
    /// The main view for drawing at once while loading, or null for none.
    std::function<const view_record*()> main_view;
};
void octree_set_hooks(octree_hooks hooks);

/// The root, null before rtree_init.
rtree_node* rtree_root();
/// Makes the root from the design range (a box that is empty or not finite gives a root that the
/// first object sets). A later call keeps the root, its address and contents, and grows it to take in
/// the range.
void rtree_init(const base::Vec3& low, const base::Vec3& high);
/// The root's box, widened to doubles; false (and nothing written) when there is no root.
bool rtree_get_range(base::Vec3& low, base::Vec3& high);

/// Files the object under `node` (normally the root). `loading` polls the user, sets the level and
/// display-set bits and draws the object at once in the main view; an object loaded into the root
/// may wait to be filed with others, in the order of their nodes (rtree_file_pending).
void rtree_insert(rtree_node* node, display_object& object, const base::Vec3f& low, const base::Vec3f& high,
                  bool loading);
/// Files the objects that loading inserted and that still wait to be filed with others. Whatever
/// looks at the tree or changes it files them first; a load ends with this call, so that the tree is
/// whole when it ends.
void rtree_file_pending();
/// Removes the object from its node's list in constant time; its node field keeps the old value.
void rtree_unlink(display_object& object);
/// Unlinks the object when it lies in the subtree of `node`; 1 when it was found there, else 0.
int rtree_remove(rtree_node* node, display_object& object);

/// The distance along the view's near clipping plane, 0 for none; set by the caller of a pick.
double& locate_near_distance();
/// 1 once the user aborted loading; stays set.
bool load_aborted();

/// Ray queries through the whole tree: every object not masked out in the view whose box the ray
/// crosses gets its `locate` (exact) or `locate_range` (box) operation; those operations find nothing
/// where the ray misses the box. Hits are merged into the lists (count kept). An object's box changes
/// only while it is out of the tree (unlink, change, insert again).
void rtree_locate(const pick_ray& ray, hit_list& hits, const view_record& view, bool one_per_element);
void rtree_locate_range(const pick_ray& ray, hit_list& hits, const view_record& view, bool one_per_element);

/// Where exact picks of a view tessellate: `enter` makes the calling thread tessellate for that view
/// (the renderer gives it the view's own context) and returns a word for `leave`, which puts the
/// thread's previous context back. Unset: picks use the thread's context as it stands.
struct pick_context_hooks {
    std::function<void*(const view_record&)> enter;
    std::function<void(void*)> leave;
};
void rtree_set_pick_context_hooks(pick_context_hooks hooks);

/// Runs extreme_points of every object not masked out in the view (the root always).
void rtree_extreme_points(const view_record& view, int n, base::Vec3* points, const base::Vec3* directions,
                          int& objects_seen);

/// Slab test of the ray against a box: true with the entry and exit distances (entry 0 when the origin
/// lies inside).
bool ray_box_distance(const box3f& box, const pick_ray& ray, double& enter, double& exit);

/// Records one candidate hit in the sorted lists: nearest first, equal distances in arrival order,
/// one entry per object (per element with one_per_element).
void locate_record_hit(display_object& object, double distance, hit_list& hits, const view_record& view,
                       bool one_per_element);

/// The work counter shared by the loading poll and the renderer's abort poll.
std::atomic<int>& poll_work_counter();

/// Nodes holding at least this many objects keep a packed copy of their objects' boxes.
inline constexpr std::size_t packed_list_min = 16;

/// Steps of a packed box on each axis.
inline constexpr std::uint32_t packed_box_steps = 0xFFFF;

/// The grid that a node's packed boxes are rounded to: 65,535 steps across the node's box as it was
/// when they were packed.
struct packed_grid {
    base::Vec3f origin;
    base::Vec3f step; ///< the size of one step on each axis

    float at(int axis, std::uint16_t q) const { return origin[axis] + float(q) * step[axis]; }
};

/// One object of a node's lists as a walk first sees it: its box rounded outwards to the node's grid,
/// stored beside its neighbours' so that the boxes a query rejects are rejected without touching the
/// objects themselves. A rounded box holds the object's own box, so a walk that keeps the objects whose
/// rounded box passes and then tests their own box keeps exactly the objects that the own box keeps
/// (the box tests here grow with the box). An object whose box cannot be rounded (not finite, empty,
/// or outside the grid) has none and is tested by its own box alone.
struct packed_box {
    std::array<std::uint16_t, 6> q{}; ///< low x, y, z, then high x, y, z, in grid steps
    std::array<std::uint32_t, 2>
        object_bits{}; ///< the object's address, in two words to keep 4-byte alignment

    display_object* object() const { return std::bit_cast<display_object*>(object_bits); }
    /// False when the object has no rounded box.
    bool rounded() const { return q[0] <= q[3]; }
    box3f box(const packed_grid& grid) const {
        return {{grid.at(0, q[0]), grid.at(1, q[1]), grid.at(2, q[2])},
                {grid.at(0, q[3]), grid.at(1, q[4]), grid.at(2, q[5])}};
    }
};
static_assert(sizeof(packed_box) == 20);

/// The packed boxes of a node's two lists, oldest first: read from the back, they come in list order.
struct packed_node_lists {
    std::span<const packed_box> large;
    std::span<const packed_box> small;
    packed_grid grid;
};

/// The packed boxes of the node's two lists; false for a node that never held packed_list_min
/// objects, whose lists are cheaper to walk directly. A node's boxes are packed when it reaches that
/// many objects and kept up as objects join it; after one leaves, they are packed again on the next
/// call. The spans stay valid until the node's lists change or the tree is reset. One query or walk
/// at a time: the thread that asks first after a removal packs them again.
bool rtree_packed_lists(const rtree_node& node, packed_node_lists& lists);

/// The bytes the packed boxes of every node hold, room kept for more included.
std::size_t rtree_packed_bytes();

/// Visits every node of the tree with its box, parents before children (for tests and statistics).
void rtree_for_each_node(const std::function<void(const rtree_node&, const box3f&)>& visit);

/// Forgets the tree (nodes are freed with the model).
void octree_reset();
