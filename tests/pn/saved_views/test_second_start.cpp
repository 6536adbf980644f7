// A second start takes the design data kept in the view file: the master's ranges, so that the first
// loading pass need not scan it again, and the level masks of each reference. The model must land at
// the same absolute place as in the first start, also when the master has grown in between.
#include <algorithm>
#include <ostream>

#include "../../rdzeps/load_fixture.hpp"
#include "pn/saved_views/afile.hpp"
#include "pn/saved_views/named_view_convert.hpp"
#include "pn/saved_views/view_data_hooks.hpp"
#include "rdzeps/zeps_file.hpp"
#include "test_views_fixture.hpp"

namespace {

using namespace dgnenc;

/// The flags word of the header's first view, and its level-symbology switch.
constexpr std::size_t header_view_flags = 23;
constexpr std::uint16_t level_symbology_bit = 0x0400;

std::vector<P> tri(double x, double z = 0) {
    return {{x, 0, z}, {x + 10, 0, z}, {x, 10, z}, {x, 0, z}};
}

/// A placed shape in absolute design units, with the file it came from.
struct placed_shape {
    int reference_number = 0;
    base::Vec3 first;
    bool operator==(const placed_shape&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const placed_shape& s) {
        return out << "file " << s.reference_number << " at " << s.first.x << ", " << s.first.y << ", "
                   << s.first.z;
    }
};

class SecondStart : public SavedViewsTest {
  protected:
    void SetUp() override {
        SavedViewsTest::SetUp();
        zeps_load_hooks hooks;
        hooks.view_from_header = [](zeps_file&, const zeps_element& header) { zeps_header_view(header); };
        saved_views_install_named_view_ops();
        saved_views_fill_loader_hooks(hooks);
        zeps_set_hooks(hooks);
        record_into(rec);

        File ref;
        ref.add(shape(tri(0), 1));
        ref.add(shape(tri(500), 2));
        ref.write((dir / "ref.dgn").string());
        HeaderView view{true, 0xFFFFFFFFu, 0xFFFFFFFFu, {4000, 4000, 0}, {2000, 2000, 100}};
        master_file = File(header({view}));
        master_file.words[header_view_flags] |= level_symbology_bit;
        master_file.add(shape(tri(5000, 100)));
        master_file.add(attachment("ref.dgn", "pipes", {}, {10000, 0, 0}, rot_z(0), 1.0));
        master_file.write(design());
    }
    void TearDown() override {
        rdzeps_reset_slots();
        zeps_set_hooks({});
        SavedViewsTest::TearDown();
    }
    std::string design() const { return (dir / "plant.dgn").string(); }

    /// Opens the master, runs both passes and gives the shapes placed, in absolute units.
    std::vector<placed_shape> start() {
        rec.calls.clear();
        master = zeps_open(design());
        if (!master) return {};
        zeps_pass1(*master);
        zeps_get_range(*master, pass1_low, pass1_high);
        zeps_pass2(*master);
        std::vector<placed_shape> out;
        for (const placed* p : rec.of("shape"))
            out.push_back({p->reference_number, p->values.at(0) + zeps_origin().vec()});
        return out;
    }
    /// The next run of the program: a fresh loader and saved-view state, another origin.
    void restart() {
        zeps_reset_loader();
        saved_views_reset();
        zeps_set_origin({0, 0, 0});
        saved_views().view_file_path = view_file_name(design());
        record_into(rec);
    }
    static zeps_file* reference_named(std::string_view logical_name) {
        for (zeps_file* f : zeps_file_chain())
            if (f->reference_number > 0 && f->logical_name == logical_name) return f;
        return nullptr;
    }

    recorder rec;
    base::Vec3 pass1_low, pass1_high; ///< the design range the first pass gave
    File master_file;
    zeps_file* master = nullptr;
};

TEST_F(SecondStart, TakesRangesAndReferenceLevelsFromTheViewFileAfterTheMasterGrew) {
    saved_views().view_file_path = view_file_name(design());
    const std::vector<placed_shape> first = start();
    ASSERT_EQ(first.size(), 3u);
    zeps_file* ref = reference_named("pipes");
    ASSERT_NE(ref, nullptr);
    // The user turns level 2 of the reference off in the main view; the last main view is kept.
    zeps_set_view_levels(*ref, ~0x2u, ~0u, 0);
    const base::Vec3 eye_absolute = view_at(view_main).eye + zeps_origin().vec();
    base::Vec3 first_low, first_high;
    zeps_close(*master);
    zeps_get_range(*master, first_low, first_high);
    first_low += zeps_origin().vec();
    first_high += zeps_origin().vec();

    // The master grows by a shape far outside its old range.
    master_file.add(shape(tri(90000, 7000)));
    master_file.write(design());
    restart();
    const std::vector<placed_shape> second = start();

    // The first pass took the stored range and did not scan the grown master; the header's
    // level-symbology switch still holds.
    EXPECT_TRUE(zeps_level_symbology_enabled());
    EXPECT_EQ(pass1_low + zeps_origin().vec(), first_low);
    EXPECT_EQ(pass1_high + zeps_origin().vec(), first_high);

    // The same shapes at the same absolute place, the new one besides; level 2 of the reference
    // stays off, since its record got the reference's block.
    std::vector<placed_shape> expected;
    for (const placed_shape& s : first)
        if (s.first.x != 10500) expected.push_back(s);
    expected.push_back({0, {90000, 0, 7000}});
    auto key = [](const placed_shape& a, const placed_shape& b) { return a.first.x < b.first.x; };
    std::vector<placed_shape> got = second;
    std::sort(expected.begin(), expected.end(), key);
    std::sort(got.begin(), got.end(), key);
    EXPECT_EQ(got, expected);
    zeps_file* again = reference_named("pipes");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->levels_1_32[0], ~0x2u);

    // The last main view is recalled at the same absolute place.
    view_at(view_main).eye = {1, 2, 3};
    ASSERT_TRUE(vw_recall_last_view(view_main));
    EXPECT_EQ(view_at(view_main).eye + zeps_origin().vec(), eye_absolute);

    // Closing writes the grown range.
    zeps_close(*master);
    EXPECT_NE(read(view_file_name(design())).find("AllMax = 90010.000000"), std::string::npos);
}

TEST_F(SecondStart, AReferenceNoLongerAttachedLosesItsBlock) {
    saved_views().view_file_path = view_file_name(design());
    ASSERT_EQ(start().size(), 3u);
    zeps_close(*master);
    ASSERT_NE(read(view_file_name(design())).find("DGN = ref.dgn\n"), std::string::npos);

    HeaderView view{true, 0xFFFFFFFFu, 0xFFFFFFFFu, {4000, 4000, 0}, {2000, 2000, 100}};
    File alone(header({view}));
    alone.add(shape(tri(5000, 100)));
    alone.write(design());
    restart();
    EXPECT_EQ(start().size(), 1u);
    zeps_close(*master);
    std::string text = read(view_file_name(design()));
    EXPECT_NE(text.find("DGN = "), std::string::npos);
    EXPECT_EQ(text.find("DGN = ref.dgn\n"), std::string::npos) << text;
}

} // namespace
