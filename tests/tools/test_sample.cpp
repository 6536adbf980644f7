// The sample plant: every file it writes loads with the objects it meant, and its project files read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

#include "base/bytes.hpp"
#include "pn/model/control_file.hpp"
#include "pn/model/interface_file.hpp"
#include "pn/model/labels.hpp"
#include "pn/ui/settings.hpp"

namespace {

/// Runs a command; its standard output, or nullopt when it fails.
std::optional<std::string> run(const std::string& command) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    int status = ::pclose(p);
    if (status != 0) return std::nullopt;
    return out;
}

/// "name value" lines as a map.
std::map<std::string, long long> counts(const std::string& text) {
    std::map<std::string, long long> m;
    std::istringstream in(text);
    std::string name;
    long long v;
    while (in >> name >> v)
        m[name] = v;
    return m;
}

class SampleTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("sample_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::map<std::string, long long> dump(const std::string& file) {
        auto out = run(std::string(PN_DUMP_TOOL) + " " + (dir / file).string());
        EXPECT_TRUE(out) << file;
        std::map<std::string, long long> m;
        if (!out) return m;
        std::istringstream in(*out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            std::string name;
            long long v;
            if (l >> name >> v && name != "range") m[name] = v;
        }
        return m;
    }
};

TEST_F(SampleTest, EveryFileLoadsWithTheObjectsMeant) {
    auto out = run(std::string(PN_SAMPLE_TOOL) + " " + dir.string());
    ASSERT_TRUE(out);
    auto meant = counts(*out);
    long long total = 0;
    for (const char* f : {"civil.dgn", "steel.dgn", "piping.dgn", "equipment.dgn"}) {
        auto got = dump(f);
        EXPECT_EQ(got["objects"], meant[f]) << f;
        total += got["objects"];
    }
    auto plant = dump("plant.dgn");
    EXPECT_EQ(plant["objects"], total);
    EXPECT_EQ(plant["objects"], meant["objects"]);
    // Every kind the plant is made of is there.
    for (const char* kind :
         {"PIPE", "ELBOW", "CONE", "ELLIPSE", "BSURF", "SHAPE", "CSHAPE", "PROJ_LSTR", "TEXT"})
        EXPECT_GT(plant[kind], 0) << kind;
}

TEST_F(SampleTest, TheDrawingLoadsWithTheObjectsMeantByKind) {
    auto out = run(std::string(PN_SAMPLE_TOOL) + " " + dir.string());
    ASSERT_TRUE(out);
    const std::string prefix = "unit.dxf.";
    std::map<std::string, long long> meant;
    for (const auto& [name, n] : counts(*out))
        if (name.starts_with(prefix)) meant[name.substr(prefix.size())] = n;
    // Circles with thickness, meshes, prisms, discs, plates with openings and texts all made objects.
    for (const char* kind : {"PIPE", "BSURF", "SHAPE", "CSHAPE", "FACET", "TEXT"})
        EXPECT_GT(meant[kind], 0) << kind;

    auto got = dump("unit.dxf");
    EXPECT_EQ(got["objects"], counts(*out)["unit.dxf"]);
    got.erase("objects");
    EXPECT_EQ(got, meant);

    // The drawing is in metres: the unit's slab runs from -6 m to 126 m east, the bund to 80.4 m north.
    auto text = run(std::string(PN_DUMP_TOOL) + " " + (dir / "unit.dxf").string());
    ASSERT_TRUE(text);
    std::istringstream range(text->substr(text->find("\nrange ") + 7));
    double low_x, low_y, low_z, high_x, high_y, high_z;
    ASSERT_TRUE(range >> low_x >> low_y >> low_z >> high_x >> high_y >> high_z);
    constexpr double design_units_per_metre = 1e6;
    EXPECT_NEAR(low_x, -6 * design_units_per_metre, 1);
    EXPECT_NEAR(high_x, 126 * design_units_per_metre, 1);
    EXPECT_NEAR(high_y, 80.4 * design_units_per_metre, 1);
}

TEST_F(SampleTest, TilesToAboutTheObjectsAskedFor) {
    auto out = run(std::string(PN_SAMPLE_TOOL) + " " + dir.string() + " --objects 20000");
    ASSERT_TRUE(out);
    auto meant = counts(*out);
    EXPECT_GT(meant["units"], 1);
    EXPECT_NEAR(double(meant["objects"]), 20000.0, 20000.0 * 0.05);
    EXPECT_EQ(dump("plant.dgn")["objects"], meant["objects"]);
}

TEST_F(SampleTest, ProjectAndLabelFilesRead) {
    ASSERT_TRUE(run(std::string(PN_SAMPLE_TOOL) + " " + dir.string()));
    auto control = ctl_read_file((dir / "plant.pni").string());
    ASSERT_TRUE(control);
    ASSERT_EQ(control->dgn_entries.size(), 4u);
    EXPECT_EQ(control->dgn_entries[0].name, "equipment.dgn");
    EXPECT_EQ(control->dgn_entries[0].label, "equipment.lbl");
    EXPECT_NE(control->background[2], 0);
    // The colour table for the colour-table import: eight colours of three bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / "plant.tbl"), 24u);
    auto pvi = pvi_read((dir / "plant.pvi").string());
    ASSERT_TRUE(pvi);
    ASSERT_EQ(pvi->dgn_entries.size(), 4u);
    EXPECT_EQ(pvi->dgn_entries[3].name, "civil.dgn");
    EXPECT_EQ(pvi->dgn_entries[0].level_texts.size(), 4u);

    labels_reset();
    label_names_init();
    label_set_interface(control.get());
    label_file_load((dir / "piping.dgn").string());
    zeps_linkage_key line{1, 1, 0, 0};
    auto attrs = label_attributes_in_file_order(*label_find_entry(&line));
    ASSERT_GE(attrs.size(), 3u);
    EXPECT_EQ(attrs[1], (std::pair<std::string, std::string>{"line_number:", "P-1001"}));
    label_file_load_end();
    label_file_load((dir / "equipment.dgn").string());
    zeps_linkage_key column{2, 1, 0, 0};
    EXPECT_EQ(label_attributes_in_file_order(*label_find_entry(&column))[1].second, "C-101");
    label_file_load_end();
    label_set_interface(nullptr);
    labels_reset();
}

// The keys walk the unit in seconds, not minutes: the master's settings give a key speed that
// crosses the plant's longer side in 10 to 30 s and turns round in 5 to 20 s.
TEST_F(SampleTest, TheSettingsGiveKeySpeedsThatFitThePlant) {
    ASSERT_TRUE(run(std::string(PN_SAMPLE_TOOL) + " " + dir.string()));
    const std::vector<std::uint8_t> bytes = base::read_file((dir / "plant.set").string());
    pn::settings_record settings;
    pn::settings_parse(std::string(bytes.begin(), bytes.end()), settings);
    EXPECT_DOUBLE_EQ(settings.motion_update_time, 0.1);
    // Master units are metres of 10,000 design units; the scale text is a plain number of them.
    const double metres_a_second = std::stod(settings.keyboard_trans_scale);
    auto text = run(std::string(PN_DUMP_TOOL) + " " + (dir / "plant.dgn").string());
    ASSERT_TRUE(text);
    std::istringstream range(text->substr(text->find("\nrange ") + 7));
    double low_x, low_y, low_z, high_x, high_y, high_z;
    ASSERT_TRUE(range >> low_x >> low_y >> low_z >> high_x >> high_y >> high_z);
    const double longer_side = std::max(high_x - low_x, high_y - low_y) / 10000.0;
    const double crossing = longer_side / metres_a_second;
    EXPECT_GE(crossing, 10.0) << longer_side << " m at " << metres_a_second << " m/s";
    EXPECT_LE(crossing, 30.0) << longer_side << " m at " << metres_a_second << " m/s";
    const double turning_round = 180.0 / settings.keyboard_rotate_scale;
    EXPECT_GE(turning_round, 5.0);
    EXPECT_LE(turning_round, 20.0);
}

} // namespace
