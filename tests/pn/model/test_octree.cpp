#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "model_fixture.hpp"
#include "pn/model/locate.hpp"

namespace {

using base::Vec3;
using base::Vec3f;

class Octree : public ModelTest {
  protected:
    /// An object of its own with just a range, filed like a placed one.
    display_object& box_object(const Vec3f& low, const Vec3f& high, bool loading = false) {
        auto* o = model_new<display_object>();
        o->type = obj_graphic;
        o->low = low;
        o->high = high;
        next_element();
        element_link_object(*o, nullptr, 0);
        rtree_insert(loading ? nullptr : rtree_root(), *o, low, high, loading);
        return *o;
    }
    view_record view;
};

bool inside(const box3f& n, const display_object& o) {
    for (int k = 0; k < 3; ++k)
        if (o.low[k] < n.low[k] || o.high[k] > n.high[k]) return false;
    return true;
}

bool inside(const rtree_node& n, const display_object& o) {
    return inside(rtree_node_box(n), o);
}

/// Every object lies in the box of the node that holds it, and names that node.
void expect_filed_correctly() {
    std::size_t filed = 0;
    rtree_for_each_node([&](const rtree_node& n, const box3f& box) {
        for (const display_object* list : {n.large(), n.small()})
            for (const display_object* o = list; o; o = o->next_in_node) {
                EXPECT_TRUE(inside(box, *o)) << "object outside its node";
                EXPECT_EQ(o->node(), &n);
                ++filed;
            }
    });
    std::size_t total = 0;
    objects_for_each([&](display_object&) { return int(++total) * 0; });
    EXPECT_EQ(filed, total);
}

std::vector<display_object*> brute_force(const pick_ray& ray, const std::vector<display_object*>& all) {
    std::vector<display_object*> hit;
    for (display_object* o : all) {
        double enter = 0, exit = 0;
        if (ray_box_distance(o->box(), ray, enter, exit)) hit.push_back(o);
    }
    std::sort(hit.begin(), hit.end());
    return hit;
}

std::vector<display_object*> tree_hits(const pick_ray& ray, const view_record& view, std::size_t room) {
    std::vector<display_object*> objects(room);
    std::vector<double> distances(room);
    hit_list hits{objects, distances, 0};
    rtree_locate_range(ray, hits, view, false);
    std::vector<display_object*> hit(objects.begin(), objects.begin() + hits.count);
    std::sort(hit.begin(), hit.end());
    return hit;
}

TEST_F(Octree, RangePicksEqualBruteForceAlsoAfterMovingASetFarAway) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-100, 100), size(0.1f, 20);
    std::vector<display_object*> all;
    for (int i = 0; i < 2000; ++i) {
        Vec3f low{pos(rng), pos(rng), pos(rng)};
        Vec3f high = low + Vec3f{size(rng), size(rng), size(rng)};
        all.push_back(&box_object(low, high));
    }
    auto compare = [&](float spread) {
        std::uniform_real_distribution<double> p(-spread, spread), d(-1, 1);
        for (int r = 0; r < 200; ++r) {
            pick_ray ray{{p(rng), p(rng), p(rng)}, base::normalized(Vec3{d(rng), d(rng), d(rng)})};
            if (r % 10 == 0) ray.direction = {0, 0, 1}; // axis-parallel rays too
            EXPECT_EQ(tree_hits(ray, view, all.size()), brute_force(ray, all));
        }
    };
    compare(150);
    expect_filed_correctly();

    // Move every tenth object 1000 model sizes away along a diagonal, as a display-set move does.
    const Vec3f shift{200000, -200000, 150000};
    for (std::size_t i = 0; i < all.size(); i += 10) {
        display_object& o = *all[i];
        rtree_unlink(o);
        o.low += shift;
        o.high += shift;
        rtree_insert(rtree_root(), o, o.low, o.high, false);
    }
    expect_filed_correctly();
    compare(150);
    std::uniform_real_distribution<double> near_shift(-100, 100), d(-1, 1);
    for (int r = 0; r < 200; ++r) {
        pick_ray ray{Vec3{shift.x + near_shift(rng), shift.y + near_shift(rng), shift.z + near_shift(rng)},
                     base::normalized(Vec3{d(rng), d(rng), d(rng)})};
        auto hits = tree_hits(ray, view, all.size());
        EXPECT_EQ(hits, brute_force(ray, all));
    }
}

TEST_F(Octree, CentreTiesAndTheDepthLimit) {
    // The root spans -100..100: its centre is 0 on every axis.
    display_object& touching = box_object({-5, 1, 1}, {0, 2, 2});
    EXPECT_NE(touching.node(), rtree_root()); // high on the centre: lower side
    display_object& straddling = box_object({0, 1, 1}, {3, 2, 2});
    EXPECT_EQ(straddling.node(), rtree_root());
    display_object& point = box_object({0, 0, 0}, {0, 0, 0});
    EXPECT_NE(point.node(), rtree_root());

    display_object& tiny = box_object({1, 1, 1}, {1.000001f, 1.000001f, 1.000001f});
    int depth = 0;
    for (const rtree_node* n = tiny.node(); n->parent(); n = n->parent())
        ++depth;
    EXPECT_EQ(depth, rtree_depth_max);
}

/// The node that a descent from the root files the box in, or null where it would make a node.
const rtree_node* descent_from_root(const display_object& o) {
    const rtree_node* n = rtree_root();
    for (int level = 0;; ++level) {
        const Vec3f c = rtree_centre(rtree_node_box(*n));
        bool straddles = false;
        int index = 0;
        for (int k = 0; k < 3; ++k) {
            const bool low_side = o.low[k] > c[k], high_side = o.high[k] > c[k];
            straddles = straddles || low_side != high_side;
            index = index * 2 + (low_side ? 1 : 0);
        }
        if (straddles || level >= rtree_depth_max) return n;
        n = n->child(index);
        if (!n) return nullptr;
    }
}

TEST_F(Octree, EveryObjectIsFiledWhereADescentFromTheRootFilesIt) {
    // Runs of neighbours (as a file's objects come), jumps, boxes whose sides lie on node centres
    // and sides, tiny boxes at the depth limit, and growth of the root between them; each object is
    // checked as it is filed, against the tree as it then stands.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grid(-64, 64);
    Vec3f at{1, 1, 1};
    for (int i = 0; i < 4000; ++i) {
        if (i % 50 == 0) at = {float(grid(random)), float(grid(random)), float(grid(random))};
        const float step = (i % 3 == 0) ? 0.5f : 0.25f;
        at = at + Vec3f{step * float(grid(random) % 3), step * float(grid(random) % 3), 0};
        Vec3f size{step * float(i % 4), step * float(i % 2), i % 7 == 0 ? 0.0f : step};
        if (i % 11 == 0) size = {1e-6f, 1e-6f, 1e-6f};
        if (i == 1500 || i == 3000) at = at * 40.0f; // beyond the root: it grows
        const display_object& o = box_object(at, at + size);
        ASSERT_EQ(o.node(), descent_from_root(o)) << "object " << i;
    }
    expect_filed_correctly();
}

/// The tree as it stands, node by node in walk order: each node's box and octant, then its two
/// lists in list order, objects named by their place in `all`.
std::vector<std::string> tree_text(const std::vector<display_object*>& all) {
    std::map<const display_object*, std::size_t> place;
    for (std::size_t i = 0; i < all.size(); ++i)
        place[all[i]] = i;
    std::vector<std::string> out;
    rtree_for_each_node([&](const rtree_node& n, const box3f& box) {
        std::ostringstream t;
        t << int(n.octant) << " " << box.low.x << " " << box.low.y << " " << box.low.z << " " << box.high.x
          << " " << box.high.y << " " << box.high.z;
        for (const display_object* list : {n.large(), n.small()}) {
            t << " |";
            for (const display_object* o = list; o; o = o->next_in_node)
                t << " " << place.at(o);
        }
        out.push_back(t.str());
    });
    return out;
}

TEST_F(Octree, ObjectsFiledTogetherWhileLoadingMakeTheTreeThatFilingEachAtOnceMakes) {
    // Scattered boxes with a neighbour now and then, many to one node, boxes on node centres, tiny ones
    // at the depth limit, growth of the root and an object taken out between them. The roots: one
    // about the origin; one far from it for its size, where floats repeat the sides of the deepest
    // boxes; one whose size overflows; one whose sides' sum overflows, so that its centres on that
    // axis are infinite; one flat on an axis, where every box has one side there.
    struct root_case {
        const char* name;
        Vec3f origin;
        float unit;
        bool flat_z;
    };
    const root_case roots[] = {
        {"about the origin", {0, 0, 0}, 1, false},
        {"far from the origin", {3e5f, -2e5f, 1e5f}, 1.0f / 64, false},
        {"of overflowing size", {0, 0, 0}, 2e36f, false},
        {"of infinite centres", {2.25e38f, 0, 0}, 5e35f, false},
        {"flat", {0, 0, 5}, 1, true},
    };
    for (const root_case& root : roots) {
        auto build = [&](bool loading) {
            model_reset();
            objects_init();
            const Vec3f half{128 * root.unit, 128 * root.unit, root.flat_z ? 0 : 128 * root.unit};
            const Vec3f low = root.origin - half, high = root.origin + half;
            rtree_init({low.x, low.y, low.z}, {high.x, high.y, high.z});
            std::mt19937 random(5);
            std::uniform_int_distribution<int> grid(-64, 63);
            std::vector<display_object*> all;
            Vec3f at{0, 0, 0};
            for (int i = 0; i < 6000; ++i) {
                if (i % 4 != 3) at = {float(grid(random)), float(grid(random)), float(grid(random))};
                at = at + Vec3f{0.25f * float(i % 3), 0.5f * float(i % 2), 0};
                Vec3f size{0.5f * float(i % 4), 0.25f * float(i % 5), i % 7 == 0 ? 0.0f : 0.5f};
                if (i % 11 == 0) size = {1e-6f, 1e-6f, 1e-6f};
                if (i % 13 == 0) size = {60, 1, 1};
                if (i == 5000) {
                    // Before the root grows: an old root may keep a box of its own, which a descent from
                    // the new root need not lead into.
                    EXPECT_EQ(all[77]->node(), descent_from_root(*all[77])) << root.name;
                    at = at * 40.0f;
                }
                Vec3f place = root.origin + at * root.unit, extent = size * root.unit;
                if (root.flat_z) place.z = root.origin.z, extent.z = 0;
                all.push_back(&box_object(place, place + extent, loading));
                if (i == 4000) rtree_unlink(*all[1234]);
            }
            return tree_text(all);
        };
        const std::vector<std::string> at_once = build(false);
        EXPECT_GT(at_once.size(), 300u) << root.name;
        EXPECT_EQ(build(true), at_once) << root.name;
    }
}

/// The sides of the deepest boxes along one axis of a root from `low` to `high`, each the centre of
/// the box above it as a descent halves it.
std::vector<float> deepest_sides(float low, float high) {
    const std::size_t cells = std::size_t(1) << rtree_depth_max;
    std::vector<float> sides(cells + 1);
    sides[0] = low;
    sides[cells] = high;
    for (std::size_t size = cells; size > 1; size /= 2)
        for (std::size_t first = 0; first < cells; first += size)
            sides[first + size / 2] = (sides[first] + sides[first + size]) * 0.5f;
    return sides;
}

TEST_F(Octree, BoxesBesideTheSidesOfTheDeepestBoxesAreFiledTogetherWhereEachAtOnceGoes) {
    // Box sides on the sides of the deepest boxes or a float or two from them, where the place of a
    // box is least sure from its distance to the root's side, in roots about the origin and off it.
    const std::pair<Vec3f, Vec3f> roots[] = {
        {{-100, -100, -100}, {100, 100, 100}},
        {{-3.7f, 12.1f, 1e3f}, {95.3f, 40.9f, 1.3e3f}},
        {{1e6f, 2e6f, -5e4f}, {1.5e6f, 2.2e6f, 5e4f}},
    };
    for (const auto& root : roots) {
        const Vec3f& root_low = root.first;
        const Vec3f& root_high = root.second;
        std::array<std::vector<float>, 3> sides;
        for (int k = 0; k < 3; ++k)
            sides[std::size_t(k)] = deepest_sides(root_low[k], root_high[k]);
        auto build = [&](bool loading) {
            model_reset();
            objects_init();
            rtree_init({root_low.x, root_low.y, root_low.z}, {root_high.x, root_high.y, root_high.z});
            std::mt19937 random(3);
            std::uniform_int_distribution<int> cell(0, int(sides[0].size()) - 1), nudge(-2, 2), cells(0, 3);
            auto beside = [&](float side) {
                for (int n = nudge(random); n != 0; n -= n > 0 ? 1 : -1)
                    side = std::nextafter(side, n > 0 ? INFINITY : -INFINITY);
                return side;
            };
            std::vector<display_object*> all;
            for (int i = 0; i < 3000; ++i) {
                Vec3f low, high;
                for (int k = 0; k < 3; ++k) {
                    const auto& axis = sides[std::size_t(k)];
                    const int first = cell(random);
                    const int last = std::min(first + cells(random), int(axis.size()) - 1);
                    low[k] = std::clamp(beside(axis[std::size_t(first)]), root_low[k], root_high[k]);
                    high[k] = std::clamp(beside(axis[std::size_t(last)]), low[k], root_high[k]);
                }
                all.push_back(&box_object(low, high, loading));
            }
            return tree_text(all);
        };
        const std::vector<std::string> at_once = build(false);
        EXPECT_GT(at_once.size(), 1000u);
        EXPECT_EQ(build(true), at_once);
    }
}

TEST_F(Octree, RootGrowsUntilTheObjectFitsOnBothSides) {
    display_object& far = box_object({-5000, -5000, -5000}, {9000, 9000, 9000});
    Vec3 low, high;
    ASSERT_TRUE(rtree_get_range(low, high));
    EXPECT_LE(low.x, -5000);
    EXPECT_GE(high.z, 9000);
    EXPECT_TRUE(inside(*far.node(), far));
    expect_filed_correctly();
}

TEST_F(Octree, AGrownRootsOldBoxStaysWhereItsOctantOfTheNewRootWouldDiffer) {
    // In floats, the centre of the grown root of this box is not the old box's face on either
    // side: the old root's subtree must keep its own box for its objects to stay inside.
    const Vec3f low{-0.7f, -0.7f, -0.7f}, high{0.3f, 0.3f, 0.3f};
    for (const float far : {-50.0f, 50.0f}) {
        model_reset();
        objects_init();
        rtree_init({low.x, low.y, low.z}, {high.x, high.y, high.z});
        std::vector<display_object*> all;
        for (int i = 0; i < 40; ++i) {
            const float t = float(i) / 40.0f;
            const Vec3f a = low + (high - low) * t;
            all.push_back(&box_object(a, high)); // every one touches the high faces
            all.push_back(&box_object(low, a));  // and the low ones
        }
        const rtree_node* old_root = all[0]->node();
        ASSERT_EQ(old_root, rtree_root());
        all.push_back(&box_object({far, far, far}, {far + 1, far + 1, far + 1}));
        const rtree_node* moved = all[0]->node();
        ASSERT_NE(moved, rtree_root()) << "the root grew";
        const box3f kept = rtree_node_box(*moved);
        EXPECT_EQ(kept.low, low);
        EXPECT_EQ(kept.high, high);
        expect_filed_correctly();
        for (const pick_ray& ray :
             {pick_ray{{high.x, high.y, -10}, {0, 0, 1}}, pick_ray{{low.x, low.y, 10}, {0, 0, -1}},
              pick_ray{{-10, high.y, low.z}, {1, 0, 0}}})
            EXPECT_EQ(tree_hits(ray, view, all.size()), brute_force(ray, all)) << far;
    }
}

TEST_F(Octree, EmptyFlatAndNonFiniteRoots) {
    model_reset();
    objects_init();
    rtree_init({1e12, 1e12, 1e12}, {-1e12, -1e12, -1e12}); // an empty design range
    display_object& a = box_object({10, 10, 10}, {12, 12, 12});
    EXPECT_TRUE(inside(*rtree_root(), a));

    model_reset();
    objects_init();
    rtree_init({5, 5, 5}, {5, 5, 5}); // a flat root
    display_object& b = box_object({-20, 5, 5}, {30, 6, 5});
    display_object& c = box_object({5, 5, 5}, {5, 5, 5});
    EXPECT_TRUE(inside(*b.node(), b));
    EXPECT_TRUE(inside(*c.node(), c));

    display_object& bad = box_object({NAN, 0, 0}, {1, 1, 1});
    EXPECT_EQ(bad.node(), rtree_root());
    pick_ray ray{{0, 0, -100}, {0, 0, 1}};
    auto hits = tree_hits(ray, view, 10);
    EXPECT_EQ(std::count(hits.begin(), hits.end(), &bad), 0);
}

TEST_F(Octree, UnlinkAndRemove) {
    std::vector<display_object*> v;
    for (int i = 0; i < 5; ++i)
        v.push_back(&box_object({-50, -50, -50}, {50, 50, float(i)}));
    rtree_unlink(*v[2]);
    rtree_unlink(*v[2]); // a second unlink changes nothing
    int in_lists = 0;
    for (display_object* list : {rtree_root()->large(), rtree_root()->small()})
        for (display_object* o = list; o; o = o->next_in_node)
            ++in_lists;
    EXPECT_EQ(in_lists, 4);
    EXPECT_EQ(rtree_remove(rtree_root(), *v[4]), 1);
    EXPECT_EQ(rtree_remove(rtree_root(), *v[4]), 0);
    display_object& small = box_object({1, 1, 1}, {2, 2, 2});
    ASSERT_NE(small.node(), rtree_root());
    rtree_node* other = rtree_root()->child(0);
    if (!other) other = model_new<rtree_node>();
    EXPECT_EQ(rtree_remove(other, small), 0);
    EXPECT_EQ(rtree_remove(rtree_root(), small), 1);
}

/// The packed boxes of every node, read from the back, are its lists: same objects, order and boxes;
/// a node of many objects has them.
void expect_packed_as_listed() {
    rtree_for_each_node([](const rtree_node& n, const box3f&) {
        packed_node_lists packed;
        const bool has = rtree_packed_lists(n, packed);
        if (n.object_count() >= packed_list_min) {
            EXPECT_TRUE(has);
        }
        if (!has) return;
        auto expect_list = [&packed](const display_object* o, std::span<const packed_box> boxes) {
            for (auto b = boxes.rbegin(); b != boxes.rend(); ++b, o = o->next_in_node) {
                ASSERT_NE(o, nullptr) << "more packed boxes than objects";
                EXPECT_EQ(b->object(), o);
                ASSERT_TRUE(b->rounded()) << "an object inside its node has a rounded box";
                const box3f r = b->box(packed.grid);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_LE(r.low[k], o->low[k]);
                    EXPECT_GE(r.high[k], o->high[k]);
                    // No more than a step and a rounding wider on either side.
                    const float slack = 2 * packed.grid.step[k] + 1e-6f * std::fabs(o->low[k]);
                    EXPECT_LE(o->low[k] - r.low[k], slack);
                    EXPECT_LE(r.high[k] - o->high[k], slack + 1e-6f * std::fabs(o->high[k]));
                }
            }
            EXPECT_EQ(o, nullptr) << "fewer packed boxes than objects";
        };
        expect_list(n.large(), packed.large);
        expect_list(n.small(), packed.small);
    });
}

TEST_F(Octree, PackedBoxesFollowTheListsThroughInsertsRemovalsAndGrowth) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-90, 80), size(0.5f, 60);
    std::vector<display_object*> all;
    // Many objects straddling the root's centre, so that its lists are packed, and others below.
    for (int i = 0; i < 400; ++i) {
        Vec3f low{pos(rng), pos(rng), pos(rng)};
        all.push_back(&box_object(low, low + Vec3f{size(rng), size(rng), size(rng)}));
    }
    packed_node_lists root_lists;
    ASSERT_TRUE(rtree_packed_lists(*rtree_root(), root_lists));
    expect_packed_as_listed();

    // Removals from the middle of packed lists, then objects filed again at other places.
    for (std::size_t i = 0; i < all.size(); i += 3)
        rtree_unlink(*all[i]);
    expect_packed_as_listed();
    for (std::size_t i = 0; i < all.size(); i += 3) {
        display_object& o = *all[i];
        o.low = o.low * 0.5f;
        o.high = o.high * 0.5f;
        rtree_insert(rtree_root(), o, o.low, o.high, false);
    }
    expect_packed_as_listed();

    // An object far outside grows the root: the old root's packed boxes move with its lists.
    box_object({5000, 5000, 5000}, {5001, 5001, 5001});
    expect_packed_as_listed();
    expect_filed_correctly();
}

TEST_F(Octree, PackedNodesPickWhatTheObjectsOwnBoxesPick) {
    // A flat root (no step across z), objects whose box no grid holds, and rays that graze the
    // faces of thin boxes: a rounded box may only ever be wider than the object's own.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pos(-100, 100), thin(0, 1e-3f), wide(10, 150);
    for (bool flat : {true, false}) {
        model_reset();
        objects_init();
        rtree_init({-100, -100, 0}, {100, 100, flat ? 0.0 : 100.0});
        std::vector<display_object*> all;
        for (int i = 0; i < 300; ++i) {
            const float z = flat ? 0 : pos(rng) * 0.5f + 50;
            const Vec3f low{pos(rng) * 0.2f - 30, pos(rng) * 0.2f - 30, z};
            const float w = i % 2 ? thin(rng) : wide(rng);
            all.push_back(&box_object(low, low + Vec3f{w, thin(rng) + w * 0.5f, flat ? 0 : thin(rng)}));
        }
        all.push_back(&box_object({NAN, 0, 0}, {1, 1, 1}));
        all.push_back(&box_object({-1, -1, 0}, {INFINITY, 1, 0}));
        packed_node_lists packed;
        ASSERT_TRUE(rtree_packed_lists(*rtree_root(), packed));
        std::uniform_real_distribution<double> d(-1, 1);
        for (std::size_t i = 0; i + 2 < all.size(); ++i) {
            const display_object& o = *all[i];
            // Along z through a corner of the object's box, and across it through a face's middle.
            for (const pick_ray& ray :
                 {pick_ray{{o.low.x, o.high.y, -50}, {0, 0, 1}},
                  pick_ray{{o.high.x, o.low.y, 250}, {0, 0, -1}},
                  pick_ray{{-300, (o.low.y + o.high.y) * 0.5, o.high.z}, {1, 0, 0}},
                  pick_ray{{o.high.x, o.high.y, o.low.z}, base::normalized(Vec3{d(rng), d(rng), d(rng)})}})
                EXPECT_EQ(tree_hits(ray, view, all.size()), brute_force(ray, all))
                    << i << (flat ? " flat" : "");
        }
    }
}

TEST(RayBox, FacesOriginsAndMisses) {
    box3f box{{0, 0, 0}, {1, 1, 1}};
    double enter = -1, exit = -1;
    EXPECT_TRUE(ray_box_distance(box, {{0, 0.5, -2}, {0, 0, 1}}, enter, exit)); // along a face
    EXPECT_DOUBLE_EQ(enter, 2);
    EXPECT_DOUBLE_EQ(exit, 3);
    EXPECT_FALSE(ray_box_distance(box, {{-0.001, 0.5, -2}, {0, 0, 1}}, enter, exit));
    EXPECT_TRUE(ray_box_distance(box, {{0.5, 0.5, 0.5}, {1, 1, 0}}, enter, exit));
    EXPECT_DOUBLE_EQ(enter, 0);
    EXPECT_FALSE(ray_box_distance(box, {{0.5, 0.5, 3}, {0, 0, 1}}, enter, exit)); // behind
}

TEST_F(Octree, HitListsKeepTheNearestInOrder) {
    display_object& a = box_object({0, 0, 0}, {1, 1, 1});
    display_object& b = box_object({0, 0, 0}, {1, 1, 1});
    display_object* one[1];
    double one_d[1];
    hit_list single{one, one_d, 0};
    locate_record_hit(a, 4, single, view, false);
    locate_record_hit(b, 4, single, view, false);
    EXPECT_EQ(single.count, 1);
    EXPECT_EQ(one[0], &a); // equal distance keeps the first

    element_group g{&a, 0};
    a.group = &g;
    b.group = &g;
    display_object* objs[4];
    double dist[4];
    hit_list per_element{objs, dist, 0};
    locate_record_hit(a, 5, per_element, view, true);
    locate_record_hit(b, 3, per_element, view, true);
    EXPECT_EQ(per_element.count, 1);
    EXPECT_EQ(objs[0], &b);
    EXPECT_DOUBLE_EQ(dist[0], 3);

    hit_list both{objs, dist, 0};
    locate_record_hit(a, 5, both, view, false);
    locate_record_hit(b, 3, both, view, false);
    locate_record_hit(a, 7, both, view, false); // a is kept at its nearer distance
    ASSERT_EQ(both.count, 2);
    EXPECT_EQ(objs[0], &b);
    EXPECT_EQ(objs[1], &a);
    EXPECT_DOUBLE_EQ(dist[1], 5);

    // Negative distances (behind the origin) count unless the view's near plane rejects them.
    locate_record_hit(a, -2, both, view, false);
    EXPECT_EQ(objs[0], &a);
    view_record clipped;
    clipped.clip_planes_on = 1;
    locate_near_distance() = 1;
    hit_list fresh{objs, dist, 0};
    locate_record_hit(a, -2, fresh, clipped, false);
    EXPECT_EQ(fresh.count, 0);
    locate_near_distance() = 0;
}

TEST_F(Octree, MaskedObjectsAreNotPicked) {
    display_object& a = box_object({0, 0, 0}, {1, 1, 1});
    pick_ray ray{{0.5, 0.5, -5}, {0, 0, 1}};
    EXPECT_EQ(tree_hits(ray, view, 4).size(), 1u);
    a.flags |= object_flag::level_off_plan;
    EXPECT_EQ(tree_hits(ray, view, 4).size(), 1u); // another view's bit
    a.flags |= object_flag::dset_hidden_main;
    EXPECT_EQ(tree_hits(ray, view, 4).size(), 0u);
}

TEST_F(Octree, ExtremePointsTakeTheCornersBehindTheKeptPoints) {
    box_object({0, 0, 0}, {1, 1, 1});
    box_object({-3, 2, 0}, {-2, 9, 1});
    Vec3 dirs[2] = {{1, 0, 0}, {0, -1, 0}};
    Vec3 points[2];
    int seen = 0;
    rtree_extreme_points(view, 2, points, dirs, seen);
    EXPECT_EQ(seen, 2);
    EXPECT_DOUBLE_EQ(points[0].x, -3);
    EXPECT_DOUBLE_EQ(points[1].y, 9);
}

TEST_F(Octree, LoadingPollsEveryHundredInsertions) {
    int polls = 0, aborts = 0;
    octree_hooks hooks;
    hooks.poll_abort = [&] { return ++polls == 2; };
    hooks.abort_load = [&] { ++aborts; };
    octree_set_hooks(hooks);
    for (int i = 0; i < 250; ++i) {
        next_element();
        place_ellipse(head, circle({0, 0, 0}, 1), tail);
    }
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(aborts, 1);
    EXPECT_TRUE(load_aborted());
}

} // namespace
