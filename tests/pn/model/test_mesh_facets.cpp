// The facets of a polyface mesh share their corners and are kept in runs of neighbours: loaded so, a
// drawing gives the triangles, boxes and picks that it gives when every facet is an object with its
// own corners, in far less memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/status.hpp"
#include "model_fixture.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/locate.hpp"
#include "pn/model/memory_report.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "rdzeps/dxf_reader.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_load.hpp"

namespace {

/// A polyface mesh as DXF groups: the vertices, then one face record of up to four numbers each.
std::string polyface(const std::vector<std::array<std::string, 3>>& vertices,
                     const std::vector<std::vector<int>>& faces) {
    std::string d = base::format("  0\nPOLYLINE\n  8\n0\n 66\n1\n 70\n64\n 71\n%zu\n 72\n%zu\n",
                                 vertices.size(), faces.size());
    for (const auto& v : vertices)
        d += base::format("  0\nVERTEX\n  8\n0\n 10\n%s\n 20\n%s\n 30\n%s\n 70\n192\n", v[0], v[1], v[2]);
    for (const auto& f : faces) {
        d += "  0\nVERTEX\n  8\n0\n 10\n0\n 20\n0\n 30\n0\n 70\n128\n";
        for (std::size_t k = 0; k < f.size(); ++k)
            d += base::format(" 7%zu\n%d\n", k + 1, f[k]);
    }
    return d + "  0\nSEQEND\n";
}

/// A rolling grid of quads, columns x rows vertices.
std::string rolling_grid(int columns, int rows, double x0) {
    std::vector<std::array<std::string, 3>> v;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            v.push_back({base::format("%.4f", x0 + i * 0.5), base::format("%.4f", j * 0.5),
                         base::format("%.4f", std::sin(i * 0.7) * std::cos(j * 0.9) * 3)});
    std::vector<std::vector<int>> f;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            const int a = j * columns + i + 1;
            f.push_back({a, a + 1, a + 1 + columns, a + columns});
        }
    return polyface(v, f);
}

/// Meshes of every kind a drawing has: a grid, triangles and faces of fewer than three corners,
/// numbers outside the mesh, a corner too far out for single precision and one that is not finite,
/// a mesh of one point thrice, and a block of a mesh inserted scaled, mirrored and turned.
std::string drawing() {
    const std::string odd =
        polyface({{"0", "0", "0"}, {"1", "0", "0.5"}, {"1", "1", "0"}, {"0", "1", "1"}, {"0.5", "0.5", "2"}},
                 {{1, 2, 3, 4}, {1, 2, 5}, {2, 3, -5}, {3, 4}, {4, 1, 5, 0}, {1, 9, 2, 3}});
    std::string d = "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nM\n 70\n0\n 10\n0\n 20\n0\n 30\n0\n" + odd +
                    "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    d += rolling_grid(12, 9, -20);
    d += odd;
    d += polyface({{"5", "5", "5"},
                   {"6", "5", "5"},
                   {"6", "6", "5"},
                   {"1e300", "6", "5"},
                   {"5", "6", "7"},
                   {"1e400", "0", "0"},
                   {"7", "7", "7"}},
                  {{1, 2, 3}, {1, 3, 4}, {4, 5, 1}, {2, 3, 5, 1}, {6, 7, 1}, {7, 2, 3}});
    d += polyface({{"0", "0", "0"}, {"0", "0", "0"}, {"0", "0", "0"}}, {{1, 2, 3}});
    d += polyface({{"0", "0", "0"}, {"0", "1", "0"}, {"0", "1", "1"}, {"0", "0", "1"}},
                  {{1, 2, 3, 4}, {4, 3, 2, 1}});
    for (const char* insert :
         {" 10\n10\n 20\n3\n 30\n1\n", " 10\n20\n 20\n3\n 30\n1\n 41\n-2\n 43\n2\n 50\n30\n",
          " 10\n30\n 20\n3\n 30\n1\n 41\n1.5\n 50\n200\n"})
        d += std::string("  0\nINSERT\n  8\n0\n  2\nM\n") + insert;
    return d + "  0\nENDSEC\n  0\nEOF\n";
}

/// What one triangle is to drawing, bit for bit, with the box of the object that holds it.
struct facet_seen {
    std::int16_t type = 0;
    std::uint16_t flags = 0;
    std::array<std::uint32_t, 6> box{};
    std::array<std::uint32_t, 32> geometry{};
    int level = 0, colour = 0;
    std::size_t element = 0; ///< the element's first triangle

    bool operator==(const facet_seen&) const = default;
};

std::array<std::uint32_t, 6> box_bits(const base::Vec3f& low, const base::Vec3f& high) {
    std::array<std::uint32_t, 6> bits{};
    for (int k = 0; k < 3; ++k) {
        bits[std::size_t(k)] = std::bit_cast<std::uint32_t>(low[k]);
        bits[std::size_t(k + 3)] = std::bit_cast<std::uint32_t>(high[k]);
    }
    return bits;
}

/// Triangle i of the object.
facet_seen seen(const display_object& o, std::size_t i) {
    facet_seen s;
    s.type = o.type;
    s.flags = std::uint16_t(o.flags & ~object_flag::corners_shared);
    if (i > 0) s.flags &= std::uint16_t(~object_flag::first_of_element);
    s.box = box_bits(o.low, o.high);
    if (o.type == obj_facet) {
        const facet_geometry g = facet_of(o, i);
        static_assert(sizeof(g) == sizeof(s.geometry[0]) * 26);
        std::memcpy(s.geometry.data(), &g, sizeof(g));
    }
    s.level = o.symbology ? int(o.symbology->level) : -1;
    s.colour = o.symbology ? int(o.symbology->colour_index) : -1;
    return s;
}

class MeshFacets : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mesh_facets_" + std::to_string(::getpid()));
    std::string path = (dir / "meshes.dxf").string();
    base::StatusSink old_sink;

    void SetUp() override {
        std::filesystem::create_directories(dir);
        std::ofstream(path, std::ios::binary) << drawing();
        old_sink = base::set_status_sink([](std::string_view) {});
        reset_whole_load();
    }
    void TearDown() override {
        reset_whole_load();
        base::set_status_sink(old_sink);
        std::filesystem::remove_all(dir);
    }

    /// Loads the drawing as model_load_file does, the mesh slot left out when `shared` is false.
    bool load(bool shared) {
        objects_init();
        if (!shared) rdzeps_mesh({});
        dxf_register_reader();
        zeps_load_hooks loader;
        file_table_hooks table;
        octree_hooks tree;
        symbology_hooks symbology;
        model_fill_load_hooks(loader, table, tree);
        model_fill_label_hooks(table, symbology);
        zeps_set_hooks(loader);
        file_table_set_hooks(table);
        symbology_set_hooks(symbology);
        octree_set_hooks(tree);
        zeps_file* master = zeps_open(path);
        if (!master || !zeps_pass1(*master).ok) return false;
        base::Vec3 low, high;
        zeps_get_range(*master, low, high);
        rtree_init(low, high);
        file_table_set_master(path, master);
        file_table_begin_master(path);
        zeps_pass2(*master);
        rtree_file_pending();
        file_table_end_load();
        return true;
    }

    struct loaded {
        std::vector<facet_seen> triangles;
        std::vector<std::size_t> run_sizes; ///< triangles of each object, in order
        /// Each ray's nearest hit: the first triangle of the element hit and the distance's bits.
        std::vector<std::pair<std::size_t, std::uint64_t>> picks;
        std::int64_t shared_objects = 0;
    };
    loaded load_and_look(bool shared) {
        loaded out;
        EXPECT_TRUE(load(shared));
        std::map<const display_object*, std::size_t> first_triangle;
        std::vector<const display_object*> order;
        objects_for_each([&](display_object& o) {
            first_triangle[&o] = out.triangles.size();
            order.push_back(&o);
            const std::size_t n = o.type == obj_facet ? facet_count_of(o) : 1;
            for (std::size_t i = 0; i < n; ++i)
                out.triangles.push_back(seen(o, i));
            out.run_sizes.push_back(n);
            if (o.flags & object_flag::corners_shared) ++out.shared_objects;
            return 0;
        });
        // An element is named by its first triangle.
        auto element_of = [&](const display_object& object) {
            std::size_t first = first_triangle.at(&object);
            for (const display_object* o = object.group ? object.group->objects : nullptr; o;
                 o = o->next_of_element)
                first = std::min(first, first_triangle.at(o));
            return first;
        };
        for (std::size_t i = 0, t = 0; i < order.size(); t += out.run_sizes[i++])
            for (std::size_t k = t; k < t + out.run_sizes[i]; ++k)
                out.triangles[k].element = element_of(*order[i]);
        // Rays down through the grid and the inserted blocks, and one along a mesh's diagonal.
        view_record view;
        for (const pick_ray& ray :
             {pick_ray{{-17.3e6, 1.7e6, 1e9}, {0, 0, -1}}, pick_ray{{-14.9e6, 3.1e6, -1e9}, {0, 0.01, 1}},
              pick_ray{{10.6e6, 3.4e6, 1e9}, {0.001, 0, -1}}, pick_ray{{29.2e6, 2.1e6, 1e9}, {0, 0, -1}},
              pick_ray{{-1e6, -1e6, -1e6}, {1, 1, 1}}}) {
            std::array<display_object*, 8> objects{};
            std::array<double, 8> distances{};
            hit_list hits{objects, distances};
            rtree_locate(ray, hits, view, false);
            if (hits.count == 0) continue;
            out.picks.emplace_back(element_of(*objects[0]), std::bit_cast<std::uint64_t>(distances[0]));
        }
        return out;
    }
};

// Every triangle keeps its corners, normals, texture values, level and colour; a run's box is the box
// of its triangles, and a pick finds the element at the distance it does when each triangle is an
// object of its own.
TEST_F(MeshFacets, GiveTheTrianglesBoxesAndPicksOfFacetsWithTheirOwnCorners) {
    const loaded own = load_and_look(false);
    reset_whole_load();
    const loaded shared = load_and_look(true);
    EXPECT_EQ(own.shared_objects, 0);
    ASSERT_GT(own.triangles.size(), 190u);
    EXPECT_EQ(shared.shared_objects, std::int64_t(shared.run_sizes.size()));
    ASSERT_EQ(shared.triangles.size(), own.triangles.size());
    for (std::size_t i = 0, t = 0; i < shared.run_sizes.size(); t += shared.run_sizes[i++]) {
        base::Vec3f low{INFINITY, INFINITY, INFINITY}, high = -low;
        for (std::size_t k = t; k < t + shared.run_sizes[i]; ++k) {
            facet_seen expected = own.triangles[k];
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], std::bit_cast<float>(expected.box[std::size_t(axis)]));
                high[axis] = std::max(high[axis], std::bit_cast<float>(expected.box[std::size_t(axis + 3)]));
            }
            expected.box = shared.triangles[k].box;
            EXPECT_EQ(shared.triangles[k], expected) << "triangle " << k;
        }
        EXPECT_EQ(shared.triangles[t].box, box_bits(low, high)) << "run " << i;
    }
    EXPECT_GE(own.picks.size(), 3u);
    EXPECT_EQ(shared.picks, own.picks);
}

// A mesh's triangles are kept in runs of at most facet_run_max that follow one another in its faces,
// each sharing a corner with one before it in the run, so that a run's box stays small.
TEST_F(MeshFacets, AreKeptInRunsOfNeighbours) {
    const loaded shared = load_and_look(true);
    ASSERT_GT(shared.run_sizes.size(), 0u);
    EXPECT_EQ(*std::max_element(shared.run_sizes.begin(), shared.run_sizes.end()), facet_run_max);
    // The 12 x 9 grid comes first: each of its 8 rows of 22 triangles is a run of 16 and one of 6,
    // since the last quad of a row shares no corner with the first of the next.
    std::vector<std::size_t> grid;
    for (int row = 0; row < 8; ++row)
        grid.insert(grid.end(), {facet_run_max, 6});
    ASSERT_GE(shared.run_sizes.size(), grid.size());
    EXPECT_EQ(std::vector<std::size_t>(shared.run_sizes.begin(), shared.run_sizes.begin() + 16), grid);
    std::size_t runs = 0;
    objects_for_each([&](display_object& o) {
        if (!(o.flags & object_flag::corners_shared)) return 0;
        const auto& run = static_cast<const mesh_facet_object&>(o);
        for (std::size_t i = 1; i < run.count; ++i) {
            bool shares = false;
            for (std::size_t j = 0; j < i; ++j)
                for (std::size_t a = 0; a < 3; ++a)
                    for (std::size_t b = 0; b < 3; ++b)
                        shares = shares || run.corner(i, a) == run.corner(j, b);
            EXPECT_TRUE(shares) << "run " << runs << " triangle " << i;
        }
        ++runs;
        return 0;
    });
    EXPECT_EQ(runs, shared.run_sizes.size());
}

// A point on a triangle of a run finds that triangle (or another that holds it), and the triangle
// stands alone with the run's geometry for it and its own box.
TEST_F(MeshFacets, APointOnARunFindsItsTriangle) {
    ASSERT_TRUE(load(true));
    int looked = 0;
    objects_for_each([&](display_object& o) {
        for (std::size_t i = 0; i < facet_count_of(o); ++i) {
            const std::array<base::Vec3f, 3> v = facet_vertices_of(o, i);
            const base::Vec3 on{(double(v[0].x) + v[1].x + v[2].x) / 3,
                                (double(v[0].y) + v[1].y + v[2].y) / 3,
                                (double(v[0].z) + v[1].z + v[2].z) / 3};
            const std::size_t found = facet_nearest(o, on);
            // Overlapping triangles of one mesh may share the point: the one found holds it.
            auto holds = [&](const std::array<base::Vec3f, 3>& t) {
                auto area = [](const base::Vec3& a, const base::Vec3& b, const base::Vec3& c) {
                    return base::length(base::cross(b - a, c - a));
                };
                const base::Vec3 a{t[0].x, t[0].y, t[0].z}, b{t[1].x, t[1].y, t[1].z},
                    c{t[2].x, t[2].y, t[2].z};
                const double whole = area(a, b, c);
                return std::abs(area(on, b, c) + area(a, on, c) + area(a, b, on) - whole) <= 1e-9 * whole;
            };
            EXPECT_TRUE(found == i || holds(facet_vertices_of(o, found))) << "triangle " << looked;
            const facet_object alone = facet_alone(o, i);
            const facet_geometry g = facet_of(o, i);
            EXPECT_EQ(std::memcmp(static_cast<const facet_geometry*>(&alone), &g, sizeof(g)), 0);
            EXPECT_EQ(facet_count_of(alone), 1u);
            EXPECT_EQ(alone.symbology.get(), o.symbology.get());
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(alone.low[k], std::min({v[0][k], v[1][k], v[2][k]}));
                EXPECT_EQ(alone.high[k], std::max({v[0][k], v[1][k], v[2][k]}));
            }
            ++looked;
        }
        return 0;
    });
    EXPECT_GT(looked, 190);
}

// The corners are counted once a mesh, beside records far smaller than a facet that keeps its own.
TEST_F(MeshFacets, TakeASmallRecordAndTheirShareOfTheCorners) {
    ASSERT_TRUE(load(true));
    const model_memory_report r = model_memory_measure();
    const object_type_memory& f = r.types[obj_facet];
    ASSERT_GT(f.count, 10);
    EXPECT_EQ(f.record_bytes, f.count * std::int64_t(model_arena::rounded(sizeof(mesh_facet_object))));
    std::int64_t triangles = 0;
    objects_for_each([&](display_object& o) {
        triangles += std::int64_t(facet_count_of(o));
        return 0;
    });
    EXPECT_LE(double(f.record_bytes + f.array_bytes) / double(triangles), 60.0);
}

} // namespace
