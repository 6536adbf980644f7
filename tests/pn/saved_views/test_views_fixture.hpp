// Shared set-up of the saved-view tests: fresh module state, three views of known size, a global
// origin, a temporary directory for view files, fake level masks and a captured status output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/named_views.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/saved_views/view_file.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_load.hpp"

// The set-up writes global module state, so a test that makes its own changes needs no clean-up of
// them: the next SetUp resets them first. The hooks and the status sink capture this and work on
// the members below, which a test fills before the call or inspects after it.
class SavedViewsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zeps_reset_loader();
        file_table_reset();
        saved_views_reset();
        keyframes_reset();
        named_views_reset();
        view_table_reset();
        for (int n = 0; n < view_table_size; ++n) {
            view_record& r = view_at(n);
            r.width = 640;
            r.height = 480;
            r.screen_dist = 320;
            r.eye = {0, -100, 10};
            r.target = {0, 0, 0};
        }
        // The plan eye sits straight above the target and the elevation eye level with it, while
        // the view left as the loop set it looks down slightly, 10 up over 100 across.
        view_at(view_plan).eye = {0, 0, 100};
        view_at(view_elevation).eye = {0, -100, 0};
        zeps_set_origin({1000, 2000, 300});
        // The process id and the test name together keep tests that run at the same time out of
        // one another's files.
        dir = std::filesystem::temp_directory_path() /
              ("pn_saved_views_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        saved_views().view_file_path = (dir / "plant.pvf").string();
        saved_view_hooks hooks;
        hooks.level_file_count = [this] { return level_files; };
        hooks.level_masks = [this](int file, int view, std::uint32_t& low, std::uint32_t& high) {
            auto it = masks.find({file, view});
            // With no entry for the pair the hook reports false and leaves low and high as the
            // caller had them.
            if (it == masks.end()) return false;
            low = it->second.first;
            high = it->second.second;
            return true;
        };
        hooks.set_level_masks = [this](int file, int view, std::uint32_t low, std::uint32_t high) {
            masks[{file, view}] = {low, high};
        };
        hooks.levels_apply_all = [this] { ++levels_applied; };
        hooks.design_range = [this](base::Vec3& low, base::Vec3& high) {
            low = range_low;
            high = range_high;
            return true;
        };
        hooks.note = [this](const std::string& text) { notes.push_back(text); };
        saved_views_set_hooks(hooks);
        // The text is copied because a string_view need not outlive the call that delivers it. The
        // sink that was in place is kept for TearDown.
        previous_sink = base::set_status_sink([this](std::string_view t) { status.emplace_back(t); });
    }
    void TearDown() override {
        // The sink captures this, so it must go before the fixture dies, or later status text
        // would be written into a destroyed vector.
        base::set_status_sink(previous_sink);
        std::error_code ignored;
        // A directory without write permission could not be emptied, so the owner's rights come
        // back before the removal. The error code keeps both calls from throwing.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir, ignored);
        zeps_reset_loader();
        file_table_reset();
    }

    std::string path() const { return saved_views().view_file_path; }
    static std::string read(const std::string& p) {
        // A file that cannot be opened gives an empty string, just as an empty file does. Binary
        // mode keeps line ends as stored.
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& p, const std::string& text) {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    /// The loaded group of that name.
    static view_group* group(std::string_view name) {
        int i = vw_group_find(name);
        // The pointer is borrowed from vw_data and holds good only as long as the group stays
        // there.
        return i < 0 ? nullptr : vw_data().groups[std::size_t(i)].get();
    }

    std::filesystem::path dir;
    int level_files = 0;
    std::map<std::pair<int, int>, std::pair<std::uint32_t, std::uint32_t>> masks;
    int levels_applied = 0;
    base::Vec3 range_low{-50, -50, -20}, range_high{50, 50, 40};
    std::vector<std::string> notes, status;
    base::StatusSink previous_sink;
};
