#include "pn/model/octree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pn/model/guard.hpp"
#include "pn/model/locate.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/symbology.hpp"

namespace {

/// The root is the first node made and keeps its index.
constexpr std::uint32_t root_index = 1;

/// Growth steps of one insertion at most: beyond this a float box no longer doubles.
constexpr int growth_step_max = 300;

/// A node's packed boxes, each list oldest first (the reverse of list order, so that a new object
/// is appended).
struct packed_entry {
    packed_grid grid;
    std::vector<packed_box> large;
    std::vector<packed_box> small;
    bool stale = false; ///< an object left the node: pack again before use
};

/// Objects inserted from the root while loading wait here, at most this many, and are filed
/// together in the order of the nodes they go to.
constexpr std::size_t pending_insert_max = std::size_t(1) << 18;
/// Bits of a pending object's place among those waiting with it.
constexpr int pending_sequence_bits = 24;
static_assert(pending_insert_max <= std::size_t(1) << pending_sequence_bits);
/// A filing key holds three bits an octant of a path, then four for the level, above the sequence.
static_assert(3 * rtree_depth_max + 4 + pending_sequence_bits <= 64 && rtree_depth_max < 16);
/// Bits of a path of octants to the deepest level, the first level's octant highest.
constexpr int path_bits = 3 * rtree_depth_max;

/// Boxes of the deepest level along one axis.
constexpr std::uint32_t axis_cells = std::uint32_t(1) << rtree_depth_max;

/// The sides of the boxes of the deepest level along one axis of the root: sides[0] and
/// sides[axis_cells] are the root's, and the side between two boxes is the centre of the smallest
/// box they share, computed as the descent computes it, so that a comparison with a side is the
/// comparison the descent makes there.
struct axis_sides {
    std::array<float, axis_cells + 1> sides;
    /// The sides ascend and are finite: a value then lies in one cell, which the descent reaches.
    bool ascending = false;
    float cells_per_unit = 0; ///< an estimate of the cell a value is in, from its distance to the low side
};

/// Where a descent from the root files a finite box: its path of octants, padded with zero octants
/// below its level to path_bits, and its level.
struct filing_place {
    std::uint64_t path;
    int level;
};

/// A node on a walk's stack with its box.
struct node_and_box {
    rtree_node* node;
    box3f box;
};

struct octree_state {
    rtree_store records;
    rtree_node* root = nullptr;
    box3f root_box;
    /// The boxes of the nodes flagged own_box, by index.
    std::unordered_map<std::uint32_t, box3f> own_boxes;
    bool root_unset = false; ///< the design range was empty: the first object sets the root's box
    int depth = 0;
    std::atomic<int> poll_counter{0};
    bool aborted = false;
    double near_distance = 0;
    octree_hooks hooks;
    pick_context_hooks pick_hooks;
    /// The nodes still to visit of a ray query; kept here so that a fault caught inside a query
    /// leaves nothing behind.
    std::vector<node_and_box> ray_stack;
    /// Packed boxes of the nodes of many objects, by packed_index - 1.
    std::vector<packed_entry> packed;
    /// Where the last insertion from the root filed its object, and that node's depth; null once the
    /// root's box has changed. path_boxes[l] is the box of the node at level l of that path, known
    /// while last_node is set.
    rtree_node* last_node = nullptr;
    std::uint32_t last_index = 0;
    int last_level = 0;
    std::array<box3f, rtree_depth_max + 1> path_boxes{};
    /// path_octants[l]: the octants of that path from the root down to level l, three bits a level.
    std::array<std::uint64_t, rtree_depth_max + 1> path_octants{};
    /// path_nodes[l]: the index of the node at level l of that path, known while last_node is set.
    std::array<std::uint32_t, rtree_depth_max + 1> path_nodes{};
    /// Objects waiting to be filed, in the order they came, and whether they are being filed now.
    /// The room for a full batch is taken once, at the first object that waits.
    std::vector<display_object*> pending;
    bool filing_pending = false;
    /// The cell sides of each axis for the root's box as it stands, made when first asked for.
    std::array<axis_sides, 3> axes{};
    bool axes_known = false;
};

/// Inline: the loading path reaches it several times for every object.
[[gnu::always_inline]] inline octree_state& state() {
    static octree_state s;
    return s;
}

void file_pending();

/// Files the objects waiting, before anything looks at the tree or changes its root.
[[gnu::always_inline]] inline void settle() {
    auto& s = state();
    if (!s.pending.empty() && !s.filing_pending) file_pending();
}

bool finite_box(const base::Vec3f& low, const base::Vec3f& high) {
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(low[k]) || !std::isfinite(high[k])) return false;
    return true;
}

bool empty_box(const base::Vec3f& low, const base::Vec3f& high) {
    return low.x > high.x || low.y > high.y || low.z > high.z;
}

/// The box lies in the node's box, above its low side on every axis: each ancestor's descent then
/// takes it towards the node (an ancestor's centre is a side of the node or lies beyond it).
bool holds_inside(const box3f& node, const base::Vec3f& low, const base::Vec3f& high) {
    for (int k = 0; k < 3; ++k)
        if (!(low[k] > node.low[k] && high[k] <= node.high[k] && low[k] <= high[k])) return false;
    return true;
}

void set_root_box(const base::Vec3f& low, const base::Vec3f& high) {
    state().root_box = {low, high};
    state().axes_known = false;
}

/// A new node and its index.
std::uint32_t new_node(std::uint32_t parent) {
    const std::uint32_t index = state().records.nodes.add();
    state().records.nodes.at(index)->parent_index = parent;
    return index;
}

/// The node's lists, made when the first object lands there.
rtree_lists& lists_of(rtree_node& node) {
    auto& pool = state().records.lists;
    if (node.lists_index == 0) node.lists_index = pool.add();
    return *pool.at(node.lists_index);
}

/// The grid of a node's box; a step that is not a positive finite size leaves every box unrounded.
packed_grid grid_of(const box3f& node) {
    packed_grid grid;
    grid.origin = node.low;
    for (int k = 0; k < 3; ++k)
        grid.step[k] = (node.high[k] - node.low[k]) / float(packed_box_steps);
    return grid;
}

/// The step nearest `value` from below (low) or above (high) on an axis of a grid, given as its
/// origin and step there, false when there is none. The estimate is corrected by the grid's own
/// arithmetic (packed_grid::at), so the rounded side holds the value.
[[gnu::always_inline]] inline bool round_to_grid(float origin, float step, float value, bool high,
                                                 std::uint16_t& q) {
    if (!(step > 0 && step <= std::numeric_limits<float>::max())) return false;
    const float estimate = (value - origin) / step;
    // False too for a value that is not finite.
    if (!(estimate >= 0.0f && estimate <= float(packed_box_steps) + 1.0f)) return false;
    int i = std::min(int(estimate), int(packed_box_steps));
    auto at = [origin, step](int i) { return origin + float(std::uint16_t(i)) * step; };
    if (high) {
        while (i < int(packed_box_steps) && at(i) < value)
            ++i;
        if (at(i) < value) return false;
    } else {
        while (i > 0 && at(i) > value)
            --i;
        if (at(i) > value) return false;
    }
    q = std::uint16_t(i);
    return true;
}

packed_box pack_box(const packed_grid& grid, const display_object& o) {
    packed_box b;
    b.object_bits = std::bit_cast<std::array<std::uint32_t, 2>>(&o);
    // By axis, read once.
    const std::array<float, 3> origin{grid.origin.x, grid.origin.y, grid.origin.z},
        step{grid.step.x, grid.step.y, grid.step.z}, low{o.low.x, o.low.y, o.low.z},
        high{o.high.x, o.high.y, o.high.z};
    for (std::size_t k = 0; k < 3; ++k) {
        std::uint16_t lo = 0, hi = 0;
        if (!(low[k] <= high[k]) || !round_to_grid(origin[k], step[k], low[k], false, lo) ||
            !round_to_grid(origin[k], step[k], high[k], true, hi)) {
            b.q = {std::uint16_t(packed_box_steps), 0, 0, 0, 0, 0};
            return b;
        }
        // Where steps round to one value the low side may pass the high one; either holds the box.
        b.q[k] = std::min(lo, hi);
        b.q[k + 3] = hi;
    }
    return b;
}

/// Appends one box, growing the storage by an eighth so that the room kept for more stays small.
void append_box(std::vector<packed_box>& boxes, const packed_box& box) {
    if (boxes.size() == boxes.capacity())
        boxes.reserve(boxes.size() + std::max<std::size_t>(boxes.size() / 8, 8));
    boxes.push_back(box);
}

/// Packs one list's boxes, oldest first, in storage of their number.
void pack_list(const packed_grid& grid, std::vector<packed_box>& boxes, display_object* head) {
    std::size_t count = 0;
    for (display_object* o = head; o; o = o->next_in_node)
        ++count;
    boxes.clear();
    if (boxes.capacity() > count + count / 8 + 8) boxes.shrink_to_fit();
    boxes.reserve(count);
    for (display_object* o = head; o; o = o->next_in_node)
        boxes.push_back(pack_box(grid, *o));
    std::reverse(boxes.begin(), boxes.end());
}

/// Packs the node's lists again on the grid they were first packed on: it is the node's box of that
/// time, and a box that the grid does not hold is simply left unrounded.
void pack_node(const rtree_node& node, packed_entry& entry) {
    pack_list(entry.grid, entry.large, node.large());
    pack_list(entry.grid, entry.small, node.small());
    entry.stale = false;
}

/// The index of a node: the root's, or its place among its parent's children.
std::uint32_t node_index_of(const rtree_node& node) {
    if (!node.parent_index) return root_index;
    const rtree_store& records = state().records;
    for (std::uint32_t i = records.node(node.parent_index)->first_child_index; i;
         i = records.node(i)->next_sibling_index)
        if (records.node(i) == &node) return i;
    return 0;
}

/// Files the object at the head of one of the node's lists, and its box with the packed ones.
void push_object(rtree_node& node, const box3f& box, bool small, display_object& object) {
    auto& s = state();
    rtree_lists& lists = lists_of(node);
    display_object*& head = small ? lists.small : lists.large;
    object.next_in_node = head;
    if (head) head->prev_in_node = &object.next_in_node;
    head = &object;
    object.prev_in_node = &head;
    ++lists.object_count;
    if (lists.packed_index != 0) {
        packed_entry& entry = s.packed[lists.packed_index - 1];
        if (!entry.stale) append_box(small ? entry.small : entry.large, pack_box(entry.grid, object));
    } else if (lists.object_count >= packed_list_min) {
        s.packed.emplace_back();
        lists.packed_index = std::uint32_t(s.packed.size());
        s.packed.back().grid = grid_of(box);
        pack_node(node, s.packed.back());
    }
}

/// Files a new child in its parent's list, which stays in ascending octant order. `after`, when not 0,
/// is a child of a lower octant, where the search for the child's place may start.
void add_child(rtree_node& parent, std::uint32_t child_index, int index, std::uint32_t after = 0) {
    const rtree_store& records = state().records;
    rtree_node& child = *records.node(child_index);
    child.octant = std::uint8_t(index);
    parent.child_octants = std::uint8_t(parent.child_octants | (1u << index));
    std::uint32_t* link = after ? &records.node(after)->next_sibling_index : &parent.first_child_index;
    while (*link && records.node(*link)->octant < index)
        link = &records.node(*link)->next_sibling_index;
    child.next_sibling_index = *link;
    *link = child_index;
}

/// Stacks the node's children so that they come off the stack in ascending octant order.
void push_children(std::vector<node_and_box>& stack, const rtree_node& node, const box3f& box) {
    const std::size_t first = stack.size();
    for (rtree_node* c = node.first_child(); c; c = c->next_sibling())
        stack.push_back({c, rtree_child_box(*c, box)});
    std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
}

/// After a node's contents moved to another record: the objects and children name their new holder.
void adopt_contents(rtree_node& holder, std::uint32_t holder_index) {
    for (display_object* list : {holder.large(), holder.small()})
        for (display_object* o = list; o; o = o->next_in_node)
            o->node_index = holder_index;
    for (rtree_node* child = holder.first_child(); child; child = child->next_sibling())
        child->parent_index = holder_index;
}

/// Doubles the root towards the low side (upper = false) or the high side, keeping its address.
void grow_root(rtree_node& root, bool high_side) {
    auto& s = state();
    s.last_node = nullptr; // every node lies one level deeper now
    const box3f old_box = s.root_box;
    base::Vec3f size = old_box.high - old_box.low;
    float widest = std::max({size.x, size.y, size.z, 1.0f});
    for (int k = 0; k < 3; ++k)
        if (!(size[k] > 0)) size[k] = widest; // a flat root grows on every axis
    const std::uint32_t old_index = s.records.nodes.add();
    rtree_node* old = s.records.node(old_index);
    *old = root;
    adopt_contents(*old, old_index);
    old->parent_index = root_index;
    old->flags = std::uint16_t(old->flags | rtree_node_flag::own_box);
    s.own_boxes[old_index] = old_box;
    root = rtree_node{};
    if (high_side)
        set_root_box(old_box.low, old_box.high + size);
    else
        set_root_box(old_box.low - size, old_box.high);
    old->next_sibling_index = 0;
    add_child(root, old_index, high_side ? 0 : rtree_octants - 1);
}

void grow_to_fit(rtree_node& root, const base::Vec3f& low, const base::Vec3f& high) {
    const box3f& r = state().root_box;
    if (!(low.x < r.low.x || low.y < r.low.y || low.z < r.low.z || high.x > r.high.x || high.y > r.high.y ||
          high.z > r.high.z))
        return;
    settle();
    for (int step = 0; step < growth_step_max; ++step) {
        const box3f& r = state().root_box;
        if (low.x < r.low.x || low.y < r.low.y || low.z < r.low.z)
            grow_root(root, false);
        else if (high.x > r.high.x || high.y > r.high.y || high.z > r.high.z)
            grow_root(root, true);
        else
            return;
    }
}

void loading_poll() {
    auto& s = state();
    if (s.poll_counter.fetch_add(1) + 1 < load_poll_interval) return;
    s.poll_counter = 0;
    if (s.hooks.poll_abort && s.hooks.poll_abort()) {
        if (s.hooks.abort_load) s.hooks.abort_load();
        s.aborted = true;
    }
}

void loading_visibility(display_object& object) {
    auto& s = state();
    if (s.hooks.apply_display_sets) s.hooks.apply_display_sets(object);
    if (s.hooks.apply_levels) s.hooks.apply_levels(object);
    if (object.flags & draw_at_once_mask) return;
    const view_record* view = s.hooks.main_view ? s.hooks.main_view() : nullptr;
    if (!view) return;
    if (!box_visible(object.box(), view->cull_count, view->cull_points.data(), view->cull_normals.data()))
        return;
    auto& t = object_methods();
    auto type = std::size_t(object.type);
    if (type >= std::size_t(object_type_count)) return;
    if (view->view_flags & view_display::shaded)
        t.draw_shaded[type](object, *view);
    else
        t.draw_wire[type](object, *view);
}

bool valid_type(std::int16_t type) {
    return type >= 0 && type < object_type_count;
}

/// The node's packed entry, packed again when an object left the node; null for a node of few objects.
const packed_entry* packed_entry_of(const rtree_node& node) {
    if (node.lists_index == 0) return nullptr;
    const std::uint32_t packed_index = state().records.lists.at(node.lists_index)->packed_index;
    if (packed_index == 0) return nullptr;
    packed_entry& entry = state().packed[packed_index - 1];
    if (entry.stale) pack_node(node, entry);
    return &entry;
}

/// Visits every object of the nodes the ray crosses whose own box the ray crosses. Every locate
/// method begins with that same box test, so the objects left out would have found nothing.
template <typename Visit> void walk_ray(rtree_node* root, const pick_ray& ray, Visit&& visit) {
    std::vector<node_and_box>& stack = state().ray_stack;
    stack.clear();
    if (root) stack.push_back({root, state().root_box});
    while (!stack.empty()) {
        const auto [node, box] = stack.back();
        stack.pop_back();
        double enter = 0, exit = 0;
        if (!ray_box_distance(box, ray, enter, exit)) continue;
        if (const packed_entry* packed = packed_entry_of(*node)) {
            for (const std::vector<packed_box>* list : {&packed->large, &packed->small})
                for (auto b = list->rbegin(); b != list->rend(); ++b) {
                    if (b->rounded() && !ray_box_distance(b->box(packed->grid), ray, enter, exit)) continue;
                    display_object& o = *b->object();
                    if (ray_box_distance(o.box(), ray, enter, exit)) visit(o);
                }
        } else {
            for (display_object* list : {node->large(), node->small()})
                for (display_object* o = list; o; o = o->next_in_node)
                    visit(*o);
        }
        push_children(stack, *node, box);
    }
}

/// The picked view's own tessellation context while an exact query lasts, however it ends.
class pick_context_scope {
  public:
    pick_context_scope(bool exact, const view_record& view) {
        const pick_context_hooks& h = state().pick_hooks;
        if (exact && h.enter && h.leave) {
            previous_ = h.enter(view);
            entered_ = true;
        }
    }
    ~pick_context_scope() {
        if (entered_) state().pick_hooks.leave(previous_);
    }
    pick_context_scope(const pick_context_scope&) = delete;
    pick_context_scope& operator=(const pick_context_scope&) = delete;

  private:
    void* previous_ = nullptr;
    bool entered_ = false;
};

void ray_query(bool exact, const pick_ray& ray, hit_list& hits, const view_record& view,
               bool one_per_element) {
    const pick_context_scope context(exact, view);
    const std::uint16_t mask = pick_mask(view.view_number);
    auto walk = [&] {
        walk_ray(state().root, ray, [&](display_object& o) {
            if ((o.flags & mask) || !valid_type(o.type)) return;
            auto& t = object_methods();
            locate_method m = exact ? t.locate[std::size_t(o.type)] : t.locate_range[std::size_t(o.type)];
            m(o, ray, hits, view, one_per_element);
        });
    };
    if (run_guarded(walk)) return;
    locate_recover();
    if (exact)
        guard_locate_install();
    else
        guard_locate_range_install();
    walk();
    bad_objects_report();
    if (exact)
        guard_locate_uninstall();
    else
        guard_locate_range_uninstall();
}

} // namespace

void octree_set_hooks(octree_hooks hooks) {
    state().hooks = std::move(hooks);
}

void rtree_set_pick_context_hooks(pick_context_hooks hooks) {
    state().pick_hooks = std::move(hooks);
}

rtree_node* rtree_root() {
    settle();
    return state().root;
}

void rtree_init(const base::Vec3& low, const base::Vec3& high) {
    settle();
    auto& s = state();
    base::Vec3f l{float(low.x), float(low.y), float(low.z)};
    base::Vec3f h{float(high.x), float(high.y), float(high.z)};
    const bool usable = finite_box(l, h) && !empty_box(l, h);
    if (s.root) {
        // The root keeps its address and what it holds; it only grows to take in the new range.
        if (usable) {
            if (s.root_unset) {
                s.last_node = nullptr;
                set_root_box(l, h);
                s.root_unset = false;
            } else {
                grow_to_fit(*s.root, l, h);
            }
        }
        return;
    }
    s.root_unset = !usable;
    if (!usable) l = h = {};
    s.root = s.records.node(new_node(0));
    set_root_box(l, h);
}

bool rtree_get_range(base::Vec3& low, base::Vec3& high) {
    if (!state().root) return false;
    const box3f& r = state().root_box;
    low = {r.low.x, r.low.y, r.low.z};
    high = {r.high.x, r.high.y, r.high.z};
    return true;
}

namespace {

/// The node's child in the octant, made when missing. `after`, when not 0, is a child of the node of
/// a lower octant, where the search along the children may start.
std::uint32_t child_or_new(rtree_node& node, std::uint32_t node_index, int octant, std::uint32_t after) {
    const rtree_store& records = state().records;
    if ((node.child_octants >> octant) & 1) {
        std::uint32_t i = after ? records.node(after)->next_sibling_index : node.first_child_index;
        while (records.node(i)->octant != octant)
            i = records.node(i)->next_sibling_index;
        return i;
    }
    const std::uint32_t child = new_node(node_index);
    add_child(node, child, octant, after);
    return child;
}

/// Files the object in the node, in the large or small list by its size against the node's box.
void file_in_node(rtree_node& node, std::uint32_t node_index, const box3f& box, display_object& object,
                  const base::Vec3f& low, const base::Vec3f& high, bool finite = true) {
    const base::Vec3f centre = rtree_centre(box);
    bool small = finite;
    for (int k = 0; k < 3 && small; ++k)
        if (!(high[k] - low[k] <= centre[k] - box.low[k])) small = false;
    push_object(node, box, small, object);
    object.node_index = node_index;
}

/// Files the object in the subtree of the node: in the first node down the box's path whose centre
/// it straddles, or at the deepest level. `from_root` marks a descent from the root, which may start
/// at the last such descent's node and leaves its path for the next.
void file_object(rtree_node* node, display_object& object, const base::Vec3f& low, const base::Vec3f& high,
                 bool from_root) {
    auto& s = state();
    const bool finite = finite_box(low, high);
    int level = 0;
    std::uint32_t index_here = node_index_of(*node);
    box3f box = from_root ? s.root_box : rtree_node_box(*node);
    // The last path's child below the level the descent starts at, and its octant, while the last
    // path goes on below that level: the search among the children there may start at it.
    std::uint32_t last_child = 0;
    unsigned last_octant = 0;
    if (from_root && finite && s.last_node) {
        // The objects of a file come mostly one near the other. Every node on the descent from the
        // root to a node that holds the box strictly inside sends the box towards that node, so the
        // descent may start there: the nearest such node on the last object's path.
        level = s.last_level;
        while (level > 0 && !holds_inside(s.path_boxes[std::size_t(level)], low, high))
            --level;
        index_here = s.path_nodes[std::size_t(level)];
        node = s.records.node(index_here);
        box = s.path_boxes[std::size_t(level)];
        if (level < s.last_level) {
            last_child = s.path_nodes[std::size_t(level) + 1];
            last_octant = unsigned(s.path_octants[std::size_t(level) + 1] & (rtree_octants - 1));
        }
    }
    if (from_root) {
        s.path_boxes[std::size_t(level)] = box;
        s.path_nodes[std::size_t(level)] = index_here;
        if (level == 0) s.path_octants[0] = 0;
    }
    for (;;) {
        const base::Vec3f centre = rtree_centre(box);
        bool straddles = !finite;
        int index = 0;
        for (int k = 0; k < 3 && !straddles; ++k) {
            bool low_side = low[k] > centre[k];
            bool high_side = high[k] > centre[k];
            if (low_side != high_side) straddles = true;
            index = index * 2 + (low_side ? 1 : 0);
        }
        if (straddles || level >= rtree_depth_max) {
            file_in_node(*node, index_here, box, object, low, high, finite);
            if (from_root) {
                s.last_node = node;
                s.last_index = index_here;
                s.last_level = level;
            }
            break;
        }
        std::uint32_t child_index = 0;
        if (last_child && unsigned(index) == last_octant)
            child_index = last_child;
        else
            child_index = child_or_new(*node, index_here, index,
                                       last_child && unsigned(index) > last_octant ? last_child : 0);
        last_child = 0;
        index_here = child_index;
        node = s.records.node(child_index);
        box = rtree_child_box(*node, box);
        ++level;
        if (from_root) {
            s.path_boxes[std::size_t(level)] = box;
            s.path_nodes[std::size_t(level)] = index_here;
            s.path_octants[std::size_t(level)] =
                s.path_octants[std::size_t(level) - 1] * rtree_octants + unsigned(index);
        }
    }
}

/// The cell sides of one axis for the root's sides `low` and `high` on that axis.
void make_axis_sides(axis_sides& axis, float low, float high) {
    auto& sides = axis.sides;
    sides[0] = low;
    sides[axis_cells] = high;
    for (std::uint32_t size = axis_cells; size > 1; size /= 2)
        for (std::uint32_t first = 0; first < axis_cells; first += size)
            sides[first + size / 2] = (sides[first] + sides[first + size]) * 0.5f;
    axis.ascending = std::isfinite(high - low) && low < high;
    for (std::uint32_t i = 0; i < axis_cells && axis.ascending; ++i)
        axis.ascending = sides[i] <= sides[i + 1];
    axis.cells_per_unit = axis.ascending ? float(axis_cells) / (high - low) : 0.0f;
}

/// Where a finite value on one axis goes at each level of the descent from the root, were nothing
/// to stop it: bit rtree_depth_max - 1 - l is set when level l sends it to the upper half. That is
/// the cell of the deepest level it ends in.
std::uint32_t axis_path(const axis_sides& axis, float value) {
    const auto& sides = axis.sides;
    constexpr std::uint32_t last = axis_cells - 1;
    if (axis.ascending) {
        // The cell whose sides hold the value: above the low side (the first cell takes all below)
        // and at most the high side (the last takes all above), found from the estimate.
        const float estimate = std::clamp((value - sides[0]) * axis.cells_per_unit, 0.0f, float(last));
        std::uint32_t cell = std::uint32_t(estimate);
        if (cell > 0 && !(sides[cell] < value))
            --cell;
        else if (cell < last && !(value <= sides[cell + 1]))
            ++cell;
        if ((cell == 0 || sides[cell] < value) && (cell == last || value <= sides[cell + 1])) return cell;
    }
    std::uint32_t cell = 0;
    for (std::uint32_t half = axis_cells / 2; half > 0; half /= 2)
        if (value > sides[cell + half]) cell += half;
    return cell;
}

/// The low rtree_depth_max bits of an axis path at every third bit, the highest highest.
std::uint64_t spread_axis_path(std::uint64_t x) {
    static_assert(rtree_depth_max <= 16);
    x = (x | x << 16) & 0x001F'0000'FF00'00FFull;
    x = (x | x << 8) & 0x100F'00F0'0F00'F00Full;
    x = (x | x << 4) & 0x10C3'0C30'C30C'30C3ull;
    x = (x | x << 2) & 0x1249'2492'4924'9249ull;
    return x;
}

/// Where the descent from the root files a finite box, found from the centres alone (no node keeps a
/// box of its own): each side of the box on each axis goes down its own way, and the box goes the way
/// they share as far as they all share it.
filing_place filing_place_of(const base::Vec3f& low, const base::Vec3f& high) {
    auto& s = state();
    if (!s.axes_known) {
        for (int k = 0; k < 3; ++k)
            make_axis_sides(s.axes[std::size_t(k)], s.root_box.low[k], s.root_box.high[k]);
        s.axes_known = true;
    }
    int level = rtree_depth_max;
    std::uint64_t path = 0;
    for (int k = 0; k < 3; ++k) {
        const axis_sides& axis = s.axes[std::size_t(k)];
        const std::uint32_t lower = axis_path(axis, low[k]), upper = axis_path(axis, high[k]);
        level = std::min(level, rtree_depth_max - int(std::bit_width(lower ^ upper)));
        path |= spread_axis_path(lower) << (2 - k);
    }
    const int below = 3 * (rtree_depth_max - level);
    return {path >> below << below, level};
}

/// The levels that two paths share: the root's, and those of the octants they have in common.
int shared_levels(std::uint64_t path, int level, std::uint64_t other_path, int other_level) {
    const std::uint64_t differ = path ^ other_path;
    const int same = differ ? (path_bits - int(std::bit_width(differ))) / 3 : rtree_depth_max;
    return std::min({same, level, other_level});
}

/// Sorts the filing keys of waiting objects, least first. The keys all differ (each holds its
/// object's place among those waiting), so this is the one order that any sort by key gives. The
/// keys are made in the order of their places, so sorting the bytes above the places a byte at a
/// time from the lowest, each sort keeping the order it is given among equal bytes, gives it;
/// counting all the bytes' values in one reading, and skipping a byte that every key shares.
void sort_pending(std::vector<std::uint64_t>& pending) {
    constexpr int first_byte = pending_sequence_bits / 8, bytes = 8;
    static_assert(pending_sequence_bits % 8 == 0);
    if (pending.size() < 2) return;
    std::vector<std::array<std::uint32_t, 256>> counts(bytes);
    for (const std::uint64_t p : pending)
        for (int b = first_byte; b < bytes; ++b)
            ++counts[std::size_t(b)][(p >> 8 * b) & 0xFF];
    std::vector<std::uint64_t> spare;
    for (int b = first_byte; b < bytes; ++b) {
        auto& count = counts[std::size_t(b)];
        if (count[(pending.front() >> 8 * b) & 0xFF] == pending.size()) continue;
        if (spare.empty()) spare.resize(pending.size());
        std::uint32_t start = 0;
        for (std::uint32_t& c : count)
            start += std::exchange(c, start);
        for (const std::uint64_t p : pending)
            spare[count[(p >> 8 * b) & 0xFF]++] = p;
        pending.swap(spare);
    }
}

/// The key of the node a waiting object goes to (its path above its level), kept in its link.
std::uint64_t waiting_key(const display_object& object) {
    return std::uint64_t(reinterpret_cast<std::uintptr_t>(object.next_in_node));
}

/// Files the waiting objects, those of one node in the order they came. In the order of their nodes
/// (a node's own objects before those of its children, the children in octant order), each descent
/// starts where it leaves the last, and the search among a node's children goes on from the child
/// the last descent took: a node and its children are visited once a batch. The tree is the one that
/// filing each at once would have built. A waiting object, and once the batch is sorted an object
/// being filed, takes 8 bytes here: its key is kept in its own link, unused while it is in no list.
void file_pending() {
    auto& s = state();
    struct filing_end {
        ~filing_end() {
            // Objects left waiting when the filing is given up before the walk keep no key.
            for (display_object* object : state().pending)
                object->next_in_node = nullptr;
            state().filing_pending = false;
            state().pending.clear();
        }
    } end;
    // The objects lie in the arena in the order they came, not in the filing order: ask for each a
    // few ahead of its own.
    constexpr std::size_t fetch_ahead = 8;
    const std::vector<display_object*>& objects = s.pending;
    std::vector<std::uint64_t> pending(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (i + fetch_ahead < objects.size()) __builtin_prefetch(objects[i + fetch_ahead]);
        pending[i] = waiting_key(*objects[i]) << pending_sequence_bits | i;
    }
    sort_pending(pending);
    // While the batch is filed it is kept as the objects alone, in filing order (the tree grows
    // most here), each key read again from its object.
    constexpr std::uint64_t sequence_mask = (std::uint64_t(1) << pending_sequence_bits) - 1;
    static_assert(sizeof(display_object*) <= sizeof(std::uint64_t));
    for (std::uint64_t& p : pending)
        p = std::uint64_t(reinterpret_cast<std::uintptr_t>(objects[std::size_t(p & sequence_mask)]));
    std::vector<display_object*>().swap(s.pending);
    const auto object_at = [&pending](std::size_t i) {
        return reinterpret_cast<display_object*>(std::uintptr_t(pending[i]));
    };
    s.filing_pending = true;
    s.path_nodes[0] = root_index;
    s.path_boxes[0] = s.root_box;
    s.path_octants[0] = 0;
    std::uint64_t last_path = 0;
    int last_level = -1;
    struct unfiled_end {
        const std::vector<std::uint64_t>& pending;
        std::size_t next = 0;
        // A batch given up part of the way (no room for a node) leaves its unfiled objects in no
        // list, as a batch never filed would, and without a key in their link.
        ~unfiled_end() {
            for (std::size_t i = next; i < pending.size(); ++i)
                reinterpret_cast<display_object*>(std::uintptr_t(pending[i]))->next_in_node = nullptr;
        }
    } unfiled{pending};
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (i + fetch_ahead < pending.size()) __builtin_prefetch(object_at(i + fetch_ahead), 1);
        display_object& object = *object_at(i);
        const std::uint64_t key = waiting_key(object);
        object.next_in_node = nullptr;
        unfiled.next = i + 1;
        const std::uint64_t path = key >> 4;
        const int level = int(key & 0xF);
        int from = 0;
        bool after_last = false;
        if (last_level >= 0) {
            from = shared_levels(path, level, last_path, last_level);
            // The last descent went on below `from` to a lower octant than this one goes to.
            after_last = from < last_level;
        }
        for (int l = from; l < level; ++l) {
            const int octant = int(path >> (path_bits - 3 * (l + 1))) & (rtree_octants - 1);
            const std::uint32_t index = s.path_nodes[std::size_t(l)];
            const std::uint32_t after = l == from && after_last ? s.path_nodes[std::size_t(l) + 1] : 0;
            s.path_nodes[std::size_t(l) + 1] = child_or_new(*s.records.node(index), index, octant, after);
            s.path_boxes[std::size_t(l) + 1] = rtree_octant_box(s.path_boxes[std::size_t(l)], octant);
            s.path_octants[std::size_t(l) + 1] =
                s.path_octants[std::size_t(l)] * rtree_octants + unsigned(octant);
        }
        const std::uint32_t index = s.path_nodes[std::size_t(level)];
        file_in_node(*s.records.node(index), index, s.path_boxes[std::size_t(level)], object, object.low,
                     object.high);
        last_path = path;
        last_level = level;
    }
    unfiled.next = pending.size();
    if (last_level >= 0) {
        s.last_index = s.path_nodes[std::size_t(last_level)];
        s.last_node = s.records.node(s.last_index);
        s.last_level = last_level;
    }
}

} // namespace

void rtree_insert(rtree_node* node, display_object& object, const base::Vec3f& low, const base::Vec3f& high,
                  bool loading) {
    auto& s = state();
    const bool outermost = s.depth == 0;
    if (outermost && loading) loading_poll();
    if (!node) {
        if (!s.root) rtree_init({1, 1, 1}, {0, 0, 0});
        node = s.root;
    }
    const bool finite = finite_box(low, high);
    if (outermost && node == s.root && finite) {
        if (s.root_unset) {
            settle();
            set_root_box(low, high);
            s.root_unset = false;
            s.last_node = nullptr;
        }
        grow_to_fit(*s.root, low, high);
    }
    ++s.depth;
    const bool from_root = outermost && node == s.root;
    // A loading object waits to be filed with others; nodes that keep a box of their own (old roots)
    // would put it elsewhere than its key says, so then it is filed at once.
    const bool wait = loading && from_root && finite && s.own_boxes.empty() && object.low == low &&
                      object.high == high && !s.filing_pending;
    if (wait) {
        if (s.pending.size() >= pending_insert_max) file_pending();
        if (s.pending.capacity() == 0) s.pending.reserve(pending_insert_max);
        const filing_place place = filing_place_of(low, high);
        // A waiting object is in no node's list: its link holds its node's key until it is filed.
        object.next_in_node =
            reinterpret_cast<display_object*>(std::uintptr_t(place.path << 4 | unsigned(place.level)));
        s.pending.push_back(&object);
    } else {
        settle();
        file_object(node, object, low, high, from_root);
    }
    if (loading) loading_visibility(object);
    --s.depth;
}

void rtree_file_pending() {
    settle();
}

void rtree_unlink(display_object& object) {
    settle();
    if (!object.prev_in_node) return;
    if (rtree_node* node = object.node(); node && node->lists_index) {
        rtree_lists& lists = *state().records.lists.at(node->lists_index);
        --lists.object_count;
        if (lists.packed_index != 0) state().packed[lists.packed_index - 1].stale = true;
    }
    *object.prev_in_node = object.next_in_node;
    if (object.next_in_node) object.next_in_node->prev_in_node = object.prev_in_node;
    object.prev_in_node = nullptr;
    object.next_in_node = nullptr;
}

int rtree_remove(rtree_node* node, display_object& object) {
    settle();
    if (!node || !object.prev_in_node) return 0;
    for (const rtree_node* n = object.node(); n; n = n->parent()) {
        if (n == node) {
            rtree_unlink(object);
            return 1;
        }
    }
    return 0;
}

double& locate_near_distance() {
    return state().near_distance;
}
bool load_aborted() {
    return state().aborted;
}
std::atomic<int>& poll_work_counter() {
    return state().poll_counter;
}

void rtree_locate(const pick_ray& ray, hit_list& hits, const view_record& view, bool one_per_element) {
    settle();
    ray_query(true, ray, hits, view, one_per_element);
}

void rtree_locate_range(const pick_ray& ray, hit_list& hits, const view_record& view, bool one_per_element) {
    settle();
    ray_query(false, ray, hits, view, one_per_element);
}

void rtree_extreme_points(const view_record& view, int n, base::Vec3* points, const base::Vec3* directions,
                          int& objects_seen) {
    settle();
    n = std::clamp(n, 0, 6);
    const std::uint16_t mask = pick_mask(view.view_number);
    std::vector<node_and_box> stack;
    if (state().root) stack.push_back({state().root, state().root_box});
    std::array<base::Vec3f, 6> plane_points{}, plane_normals{};
    while (!stack.empty()) {
        const auto [node, box] = stack.back();
        stack.pop_back();
        if (objects_seen != 0) {
            for (int i = 0; i < n; ++i) {
                plane_points[std::size_t(i)] = {float(points[i].x), float(points[i].y), float(points[i].z)};
                plane_normals[std::size_t(i)] = {float(directions[i].x), float(directions[i].y),
                                                 float(directions[i].z)};
            }
            if (node_box_visible(box, n, plane_points.data(), plane_normals.data())) continue;
        }
        for (display_object* list : {node->large(), node->small()})
            for (display_object* o = list; o; o = o->next_in_node)
                if (!(o->flags & mask) && valid_type(o->type))
                    object_methods().extreme_points[std::size_t(o->type)](*o, view, n, points, directions,
                                                                          objects_seen);
        push_children(stack, *node, box);
    }
}

bool rtree_packed_lists(const rtree_node& node, packed_node_lists& lists) {
    settle();
    const packed_entry* entry = packed_entry_of(node);
    if (!entry) return false;
    lists.large = entry->large;
    lists.small = entry->small;
    lists.grid = entry->grid;
    return true;
}

bool ray_box_distance(const box3f& box, const pick_ray& ray, double& enter, double& exit) {
    enter = exit = 0;
    bool interval = false;
    double lo = 0, hi = 0;
    for (int k = 0; k < 3; ++k) {
        double d = ray.direction[k], o = ray.origin[k];
        if (d != 0) {
            double t1 = (double(box.low[k]) - o) / d, t2 = (double(box.high[k]) - o) / d;
            if (t1 > t2) std::swap(t1, t2);
            if (!interval) {
                lo = t1;
                hi = t2;
                interval = true;
            } else {
                lo = std::max(lo, t1);
                hi = std::min(hi, t2);
            }
            if (hi < lo) return false;
        } else if (!(double(box.low[k]) <= o && o <= double(box.high[k]))) {
            return false;
        }
    }
    if (!interval) return true;
    if (lo < 0) lo = 0;
    if (hi < lo) return false;
    if (!(lo == lo) || !(hi == hi)) return false; // a non-finite box
    enter = lo;
    exit = hi;
    return true;
}

void locate_record_hit(display_object& object, double distance, hit_list& hits, const view_record& view,
                       bool one_per_element) {
    const int maximum = hits.maximum();
    if (maximum <= 0) return;
    if (view.clip_planes_on) {
        double near = state().near_distance;
        if (near != 0 && distance < near) return;
        if (!box_visible(object.box(), view.cull_count, view.cull_points.data(), view.cull_normals.data()))
            return;
    }
    hits.count = std::clamp(hits.count, 0, maximum);
    const bool full = hits.count == maximum;
    int slot = 0;
    if (full) {
        // An equal distance keeps the hit recorded first.
        if (distance >= hits.distances[std::size_t(maximum - 1)]) return;
        slot = maximum - 1;
    } else {
        slot = hits.count++;
    }
    const display_object* key = (one_per_element && object.group) ? object.group->objects : nullptr;
    for (int i = 0; i < slot; ++i) {
        display_object* other = hits.objects[std::size_t(i)];
        bool same = other == &object || (key && other && other->group && other->group->objects == key);
        if (!same) continue;
        if (!full) --hits.count;
        if (hits.distances[std::size_t(i)] < distance) return;
        slot = i;
        break;
    }
    hits.objects[std::size_t(slot)] = &object;
    hits.distances[std::size_t(slot)] = distance;
    while (slot > 0 && hits.distances[std::size_t(slot - 1)] > hits.distances[std::size_t(slot)]) {
        std::swap(hits.objects[std::size_t(slot - 1)], hits.objects[std::size_t(slot)]);
        std::swap(hits.distances[std::size_t(slot - 1)], hits.distances[std::size_t(slot)]);
        --slot;
    }
}

std::size_t rtree_packed_bytes() {
    settle();
    const auto& packed = state().packed;
    std::size_t bytes = packed.capacity() * sizeof(packed_entry);
    for (const packed_entry& e : packed)
        bytes += (e.large.capacity() + e.small.capacity()) * sizeof(packed_box);
    return bytes;
}

void rtree_for_each_node(const std::function<void(const rtree_node&, const box3f&)>& visit) {
    settle();
    std::vector<node_and_box> stack;
    if (state().root) stack.push_back({state().root, state().root_box});
    while (!stack.empty()) {
        const auto [n, box] = stack.back();
        stack.pop_back();
        visit(*n, box);
        push_children(stack, *n, box);
    }
}

box3f rtree_child_box(const rtree_node& child, const box3f& parent_box) {
    if (child.flags & rtree_node_flag::own_box) {
        const auto& own = state().own_boxes;
        const auto found = own.find(node_index_of(child));
        if (found != own.end()) return found->second;
    }
    return rtree_octant_box(parent_box, child.octant);
}

box3f rtree_node_box(const rtree_node& node) {
    settle();
    const rtree_node* parent = node.parent();
    if (!parent) return state().root_box;
    return rtree_child_box(node, rtree_node_box(*parent));
}

void octree_reset() {
    auto& s = state();
    s.root = nullptr;
    s.root_unset = false;
    s.depth = 0;
    s.poll_counter = 0;
    s.aborted = false;
    s.near_distance = 0;
    s.packed.clear();
    s.own_boxes.clear();
    s.root_box = {};
    s.last_node = nullptr;
    s.last_index = 0;
    s.pending.clear();
    s.pending.shrink_to_fit();
    s.filing_pending = false;
    s.records.nodes.clear();
    s.records.lists.clear();
}

const rtree_store& rtree_records() {
    settle();
    return state().records;
}

rtree_node* display_object::node() const {
    return rtree_records().node(node_index);
}
