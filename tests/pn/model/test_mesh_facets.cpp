// The facets of a polyface mesh share their corners: loaded so, a drawing gives the facets, boxes and
// picks that it gives when every facet keeps its own corners, in less memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/format.hpp"
#include "base/status.hpp"
#include "model_fixture.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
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

/// What a facet is to drawing and picking, bit for bit.
struct facet_seen {
    std::int16_t type = 0;
    std::uint16_t flags = 0;
    std::array<std::uint32_t, 6> box{};
    std::array<std::uint32_t, 32> geometry{};
    int level = 0, colour = 0;
    bool first_of_group = false;

    bool operator==(const facet_seen&) const = default;
};

facet_seen seen(const display_object& o) {
    facet_seen s;
    s.type = o.type;
    s.flags = std::uint16_t(o.flags & ~object_flag::corners_shared);
    for (int k = 0; k < 3; ++k) {
        s.box[std::size_t(k)] = std::bit_cast<std::uint32_t>(o.low[k]);
        s.box[std::size_t(k + 3)] = std::bit_cast<std::uint32_t>(o.high[k]);
    }
    if (o.type == obj_facet) {
        const facet_geometry g = facet_of(o);
        static_assert(sizeof(g) == sizeof(s.geometry[0]) * 26);
        std::memcpy(s.geometry.data(), &g, sizeof(g));
    }
    s.level = o.symbology ? int(o.symbology->level) : -1;
    s.colour = o.symbology ? int(o.symbology->colour_index) : -1;
    s.first_of_group = o.group && o.group->objects == &o;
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
        if (!shared) rdzeps_mesh({}, {});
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
        std::vector<facet_seen> objects;
        std::vector<std::pair<std::size_t, std::uint64_t>> picks; ///< placement number, distance bits
        std::int64_t shared_facets = 0;
    };
    loaded load_and_look(bool shared) {
        loaded out;
        EXPECT_TRUE(load(shared));
        std::vector<const display_object*> order;
        objects_for_each([&](display_object& o) {
            out.objects.push_back(seen(o));
            order.push_back(&o);
            if (o.flags & object_flag::corners_shared) ++out.shared_facets;
            return 0;
        });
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
            for (int i = 0; i < hits.count; ++i) {
                const auto at = std::find(order.begin(), order.end(), objects[std::size_t(i)]);
                out.picks.emplace_back(std::size_t(at - order.begin()),
                                       std::bit_cast<std::uint64_t>(distances[std::size_t(i)]));
            }
        }
        return out;
    }
};

TEST_F(MeshFacets, GiveTheFacetsBoxesAndPicksOfFacetsWithTheirOwnCorners) {
    const loaded own = load_and_look(false);
    reset_whole_load();
    const loaded shared = load_and_look(true);
    EXPECT_EQ(own.shared_facets, 0);
    ASSERT_GT(own.objects.size(), 190u);
    EXPECT_EQ(shared.shared_facets, std::int64_t(shared.objects.size()));
    ASSERT_EQ(shared.objects.size(), own.objects.size());
    for (std::size_t i = 0; i < own.objects.size(); ++i)
        EXPECT_EQ(shared.objects[i], own.objects[i]) << "object " << i;
    EXPECT_GE(own.picks.size(), 5u);
    EXPECT_EQ(shared.picks, own.picks);
}

// The corners are counted once a mesh, beside records far smaller than a facet that keeps its own.
TEST_F(MeshFacets, TakeASmallRecordAndTheirShareOfTheCorners) {
    ASSERT_TRUE(load(true));
    const model_memory_report r = model_memory_measure();
    const object_type_memory& f = r.types[obj_facet];
    ASSERT_GT(f.count, 190);
    EXPECT_EQ(f.record_bytes, f.count * std::int64_t(model_arena::rounded(sizeof(mesh_facet_object))));
    EXPECT_LE(double(f.record_bytes + f.array_bytes) / double(f.count), 130.0);
    EXPECT_LT(sizeof(mesh_facet_object), sizeof(facet_object) * 6 / 10);
}

} // namespace
