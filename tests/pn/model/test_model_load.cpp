// Loading a master and its references with no display: the objects, the loaded-file table and the
// range come out as the viewer's start-up would leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>

#include "../../rdzeps/dgn_encoder.hpp"
#include "base/format.hpp"
#include "base/status.hpp"
#include "block_drawing.hpp"
#include "model_fixture.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/model_load.hpp"
#include "pn/model/model_store.hpp"
#include "pn/model/octree.hpp"
#include "pn/model/symbology.hpp"
#include "project_files.hpp"
#include "rdzeps/rdzeps_placement.hpp"
#include "rdzeps/wzeps.hpp"
#include "rdzeps/wzeps_master.hpp"

namespace {

// Tests share one directory name per process and the process-wide model, which objects_for_each
// and rtree_root reach without an argument. SetUp and TearDown therefore both clear them, so a
// test starts empty even when the one before it stopped at a failed ASSERT.
class ModelLoadTest : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("model_load_" + std::to_string(::getpid()));
    base::StatusSink old_sink;
    std::vector<std::string> messages;

    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The sink captures this fixture, so the previous sink is kept and put back in TearDown
        // before the fixture is destroyed. Until then the status texts collect in messages, where
        // a test can search them.
        old_sink = base::set_status_sink([this](std::string_view t) { messages.emplace_back(t); });
        reset_whole_load();
    }
    void TearDown() override {
        reset_whole_load();
        base::set_status_sink(old_sink);
        std::filesystem::remove_all(dir);
    }
};

TEST_F(ModelLoadTest, MasterWithTwoReferencesFillsTheModelAndTheFileTable) {
    const std::string seed = (dir / "seed.dgn").string();
    write_seed_file(seed);
    // One triangle in each project file, the second 500 units along x.
    ASSERT_TRUE(write_triangle_file(dir / "piping.dgn", seed, 0));
    // The shift keeps the two triangles apart in x, so the joint extent checked below shows that
    // both references were loaded at their own place.
    ASSERT_TRUE(write_triangle_file(dir / "steel.dgn", seed, 500));
    wzeps_master_plan plan;
    plan.design_files = {(dir / "piping.dgn").string(), (dir / "steel.dgn").string()};
    const std::string master = (dir / "plant.dgn").string();
    ASSERT_EQ(wzeps_generate_master(master, seed, plan), wzeps_master_status::written);

    const model_load_result loaded = model_load_file(master);
    ASSERT_TRUE(loaded.ok);
    ASSERT_NE(loaded.master, nullptr);
    EXPECT_NE(rtree_root(), nullptr);

    std::vector<display_object*> shapes;
    objects_for_each([&](display_object& o) {
        if (o.type == obj_shape) shapes.push_back(&o);
        return 0;
    });
    ASSERT_EQ(shapes.size(), 2u);
    // The extent is taken over both shapes, so their order does not matter. The expected 600 is
    // the 500 shift plus a triangle width of 100.
    float lowest = shapes[0]->low.x, highest = shapes[0]->high.x;
    for (auto* o : shapes) {
        lowest = std::min(lowest, o->low.x);
        highest = std::max(highest, o->high.x);
    }
    EXPECT_FLOAT_EQ(highest - lowest, 600.0f);

    // File 0 is the master; each reference is registered under its base name as pass 2 read it.
    ASSERT_NE(file_table_entry(0), nullptr);
    EXPECT_EQ(file_table_entry(0)->name, "plant.dgn");
    std::vector<std::string> references;
    // The test does not fix which reference gets number 1 and which 2, so the names are collected
    // here and sorted before the comparison. The loader index must lead back to the same file
    // number.
    for (int n = 1; n <= 2; ++n) {
        const file_entry* e = file_table_entry(n);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->registered);
        EXPECT_EQ(file_table_file_of_reference(e->loader_index), n);
        references.push_back(e->name);
    }
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<std::string>{"piping.dgn", "steel.dgn"}));
}

TEST_F(ModelLoadTest, ObjectsJoinTheLabelsOfTheirKeys) {
    using dgnenc::P;
    // The first point is repeated as the fourth to close the outline. The x argument sets the
    // triangles 20 apart.
    auto triangle = [](double x) { return std::vector<P>{{x, 0, 0}, {x + 10, 0, 0}, {x, 10, 0}, {x, 0, 0}}; };
    dgnenc::File f;
    // These four numbers are the object's key and match the ones in the label file written below.
    // The second shape has a key that the label file lacks, and the third has no linkage at all.
    f.add(dgnenc::shape(triangle(0)).linkage({4097, 12, 3, 77}));
    f.add(dgnenc::shape(triangle(20)).linkage({5, 5, 5, 5}));
    f.add(dgnenc::shape(triangle(40)));
    const std::string path = (dir / "plant.dgn").string();
    f.write(path);
    // The label file sits beside the drawing under the same stem. The load call gets the drawing's
    // path alone, so the labels have to be found from it.
    std::ofstream(dir / "plant.dgnI") << "lbl{ 4097 12 3 77 text{line_number: P-1001\n}}\n";

    ASSERT_TRUE(model_load_file(path).ok);
    std::vector<display_object*> shapes;
    objects_for_each([&](display_object& o) {
        shapes.push_back(&o);
        return 0;
    });
    // The checks below index the shapes by position, so they rely on the walk visiting objects in
    // the order they were added to the file.
    ASSERT_EQ(shapes.size(), 3u);
    // The label file's entry, shown with its attributes.
    const label_entry* labelled = label_entry_of(shapes[0]->group);
    ASSERT_NE(labelled, nullptr);
    EXPECT_FALSE(labelled->on_demand);
    EXPECT_EQ(labelled->objects, shapes[0]);
    // The attribute name keeps its colon, while the space after it and the line end are not part
    // of the value.
    const auto attributes = label_attributes_in_file_order(*labelled);
    EXPECT_NE(std::find(attributes.begin(), attributes.end(),
                        std::pair<std::string, std::string>("line_number:", "P-1001")),
              attributes.end());
    // A key without label data gets an entry made for it; no key, no group.
    const label_entry* made = label_entry_of(shapes[1]->group);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->on_demand);
    EXPECT_EQ(shapes[2]->group, nullptr);
}

// A failed load must leave no tree behind as well as report failure; SetUp has already cleared the
// model, so a root found here would come from this call.
TEST_F(ModelLoadTest, MissingFileIsAFailure) {
    const model_load_result loaded = model_load_file((dir / "absent.dgn").string());
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.master, nullptr);
    EXPECT_EQ(rtree_root(), nullptr);
}

/// Every object of the model in order: its type and box, to the last bit.
std::vector<std::string> model_objects() {
    std::vector<std::string> out;
    objects_for_each([&](display_object& o) {
        std::string t = std::to_string(o.type);
        // Comparing bit patterns makes the test exact: a difference in the last bit of one
        // coordinate counts, and so does 0 against -0.
        for (float v : {o.low.x, o.low.y, o.low.z, o.high.x, o.high.y, o.high.z})
            t += " " + std::to_string(std::bit_cast<std::uint32_t>(v));
        out.push_back(std::move(t));
        return 0;
    });
    return out;
}

TEST_F(ModelLoadTest, ADrawingChangedWhileItIsReadLoadsWholeAsOneVersionOrFailsSayingSo) {
    // Both drawings have the same length, so overwriting one with the other leaves the file size
    // unchanged and the size cannot give the change away.
    const std::string text = block_drawing(1, 6000, 2000), other = block_drawing(2, 6000, 2000);
    ASSERT_EQ(text.size(), other.size());
    const std::string path = (dir / "t.dxf").string();
    auto write_file = [&](const std::string& t) { std::ofstream(path, std::ios::binary) << t; };
    // Gives the reference model for a text and the time its load took. The clock stops before the
    // objects are listed, so load_time covers the load alone.
    auto clean_load = [&](const std::string& t) {
        reset_whole_load();
        write_file(t);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(model_load_file(path).ok);
        const auto took = std::chrono::steady_clock::now() - began;
        return std::pair(model_objects(), took);
    };
    const auto [old_model, load_time] = clean_load(text);
    const std::vector<std::string> new_model = clean_load(other).first;
    ASSERT_GT(old_model.size(), 15000u);
    // If the two versions gave equal models, the check for a single version below could not tell
    // them apart.
    ASSERT_NE(old_model, new_model);

    struct change {
        const char* what;
        std::function<void(std::mt19937&)> make;
    };
    const change changes[] = {
        {"cut",
         [&](std::mt19937& rng) {
             // The new length may be anything from 0 to the full size, both included, so the file
             // can end up empty or keep all its bytes.
             std::filesystem::resize_file(path,
                                          std::uniform_int_distribution<std::size_t>(0, text.size())(rng));
         }},
        {"touched",
         [&](std::mt19937&) {
             // Only the time stamp moves and the bytes stay, so a load that meets this change is
             // still expected to succeed with the old model.
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::seconds(2));
         }},
        {"rewritten in place",
         [&](std::mt19937&) {
             // Opening for both input and output keeps the existing content instead of truncating
             // it. The new bytes then replace the old ones progressively, so a reader could meet a
             // mixture of both drawings.
             std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
             out.write(other.data(), std::streamsize(other.size()));
         }},
    };
    std::mt19937 rng(49);
    // Delays run up to 1.2 times the measured load: for a load of 100 ms they fall between 0 and
    // 120 ms, so changes can land early, late or just after the reading.
    const auto latest = std::chrono::duration_cast<std::chrono::microseconds>(load_time * 1.2);
    for (const change& c : changes) {
        int seen_while_read = 0;
        for (int run = 0; run < 16; ++run) {
            SCOPED_TRACE(base::format("%s, run %d", c.what, run));
            reset_whole_load();
            messages.clear();
            write_file(text);
            // A tick of the file system's clock apart, so that the change gives the file new times.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            const auto delay = std::chrono::microseconds(
                std::uniform_int_distribution<std::int64_t>(0, latest.count())(rng));
            // The changer thread gets its own generator, seeded here, so the two threads do not
            // share rng.
            std::mt19937 changer_rng(rng());
            std::thread changer([&] {
                std::this_thread::sleep_for(delay);
                c.make(changer_rng);
            });
            const model_load_result loaded = model_load_file(path);
            // The thread uses delay, changer_rng and c by reference, so it must end before they go
            // out of scope, and before the next run rewrites the file.
            changer.join();
            const std::vector<std::string> objects = model_objects();
            const bool said_while_read =
                std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
                    return m.find("while it was read") != std::string::npos;
                });
            seen_while_read += said_while_read;
            if (loaded.ok) {
                EXPECT_TRUE(loaded.whole);
                // A successful load must equal one complete version. The new model is accepted
                // just for the rewrite, since a cut or a touch never puts the other drawing's
                // content in the file.
                const bool one_version =
                    objects == old_model ||
                    (c.what == std::string_view("rewritten in place") && objects == new_model);
                EXPECT_TRUE(one_version) << objects.size() << " objects";
            } else {
                // A failed load may not leave part of the drawing in the model, and a changed time
                // stamp alone is no reason to fail.
                EXPECT_TRUE(objects.empty()) << objects.size() << " objects";
                EXPECT_NE(c.what, std::string_view("touched"));
                const bool explained =
                    std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
                        return m.find("could not be read whole") != std::string::npos ||
                               m.find("cut short") != std::string::npos ||
                               m.find("failed to open") != std::string::npos;
                    });
                // The empty case is handled first because back() on an empty vector is undefined.
                EXPECT_TRUE(explained) << (messages.empty() ? std::string("nothing said") : messages.back());
            }
        }
        // The changes came while the drawing was read, not only before or after.
        EXPECT_GT(seen_while_read, 0) << c.what;
    }
}

} // namespace
