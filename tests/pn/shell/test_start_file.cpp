/*
 * Writes small design, project and label files into a scratch folder, opens them with
 * open_start_file and checks the flags, the message and the neighbouring files. An opened project
 * stays in force after the call and steers later label lookups, so the fixture calls
 * reset_start_file after each test to keep one test's project out of the next. The last test
 * checks is_project_name on bare names, without the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/bytes.hpp"
#include "pn/model/labels.hpp"
#include "pn/model/project_files.hpp"
#include "pn/shell/start_file.hpp"
#include "resources/embedded.hpp"

namespace {

namespace fs = std::filesystem;

struct StartFile : ::testing::Test {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("pn_start_" + std::to_string(::getpid()));
    void SetUp() override {
        resources::install_embedded_resources();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        reset_start_file();
        fs::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(StartFile, DesignFilesAreReviewedAsTheyStand) {
    // The first word marks a design file even under a project name.
    const std::string marked = write("odd.pni", std::string("\xc8\x09", 2) + std::string(40, '\0'));
    const start_file_result a = open_start_file(marked, false, 0, "");
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.use_as_is);
    EXPECT_EQ(a.design_file, marked);
    // The content "x" is no design data, so here the name alone decides.
    const start_file_result b = open_start_file(write("plant.dgn", "x"), false, 0, "");
    EXPECT_TRUE(b.ok);
    EXPECT_TRUE(b.use_as_is);
}

TEST_F(StartFile, MissingFilesFailWithTheirName) {
    for (const char* name : {"absent.dgn", "absent.pni", "absent.pvi", "absent"}) {
        const start_file_result r = open_start_file((dir / name).string(), false, 0, "");
        EXPECT_FALSE(r.ok) << name;
        EXPECT_NE(r.message.find("must exist"), std::string::npos) << name;
        EXPECT_NE(r.message.find(name), std::string::npos) << name;
    }
}

TEST_F(StartFile, AFifoIsRefusedWithItsReasonAndNotWaitedOn) {
    for (const char* name : {"plant.dgn", "plant.pni", "plant.pvi", "plant"}) {
        const std::string path = (dir / name).string();
        // Opening a fifo for reading normally blocks until a writer appears, and none does here,
        // so a plain open would hang the test.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << name;
        const start_file_result r = open_start_file(path, false, 0, "");
        EXPECT_FALSE(r.ok) << name;
        EXPECT_EQ(r.message,
                  "Panoscope initialization failure\n - " + path + " cannot be read: not a regular file.\n");
        fs::remove(path);
    }
}

TEST_F(StartFile, AFailedGenerationLeavesTheOldMasterAlone) {
    const std::string old_master = write("plant.pn", "the earlier master");
    const std::string project =
        write("plant.pni",
              "Panoscope_Control {\n  dgn { name {nowhere1.dgn} }\n  dgn { name {nowhere2.dgn} }\n}\n");
    // Neither design file named in the project was written, so generation has nothing to work on
    // and has to fail.
    const start_file_result r = open_start_file(project, false, 0, (dir / "pnseed.dgn").string());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("No design files found"), std::string::npos);
    const auto bytes = base::read_file(old_master);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the earlier master");
    // extension() gives only the last suffix, so a leftover such as plant.pn.new would be caught
    // too.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

TEST_F(StartFile, TheProjectNamesLabelFilesForTheWholeRun) {
    // The label file has a name of its own that only the project gives: no "a.dgnI", no "a.lbl".
    write_seed_file(dir / "pnseed.dgn");
    write_seed_file(dir / "a.dgn");
    write("special.txt", "krl_file_type { 1 0 }\nlbl{ 7 0 0 0 text{tag: P-101\n}}\n");
    write("plant.pni", "Panoscope_Control {\n  dgn { name {a.dgn} label {special.txt} }\n}\n");
    const fs::path before = fs::current_path();
    // The project is opened by a relative name, so the working directory must be the scratch
    // folder during the call. It is restored before the first ASSERT, since a failing one would
    // leave the process in a folder that TearDown deletes.
    fs::current_path(dir);
    const start_file_result r = open_start_file("plant.pni", false, 0, (dir / "pnseed.dgn").string());
    fs::current_path(before);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_NE(start_project(), nullptr);

    const zeps_linkage_key key{7, 0, 0, 0};
    // Starts the label names afresh and reloads on each call, so the second answer cannot be left
    // over from the first. The value is copied into a string before the load is ended.
    const auto tag_of_key = [&] {
        label_names_init();
        label_file_load((dir / "a.dgn").string());
        const label_entry* e = label_find_entry(&key);
        std::string tag = "(none)";
        if (e && !e->on_demand)
            for (const auto& [name, value] : label_attributes_in_file_order(*e))
                if (name == "tag:") tag = value;
        label_file_load_end();
        return tag;
    };
    EXPECT_EQ(tag_of_key(), "P-101");
    // Same drawing and same key as before: only the project's naming of special.txt is gone, so
    // the lookup falls from "P-101" to "(none)".
    reset_start_file();
    EXPECT_EQ(tag_of_key(), "(none)");
}

TEST(ProjectNames, ExtensionsInAnyCase) {
    EXPECT_TRUE(is_project_name("a/plant.PNI"));
    EXPECT_TRUE(is_project_name("plant.pvi"));
    EXPECT_FALSE(is_project_name("plant.dgn"));
    // The extension must belong to the last path component, not to a folder.
    EXPECT_FALSE(is_project_name("dir.pni/plant"));
}

} // namespace
