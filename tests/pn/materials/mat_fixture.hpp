// A scratch current directory for the material tests, with the module's state reset and its notes
// and questions captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/temp_dir.hpp"
#include "pn/materials/apply_materials.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/materials/search_paths.hpp"
#include "pn/ui/path_utils.hpp"

// Tests run inside dir, so relative file names resolve there; notes and questions collect what the
// module would have shown to the user.
class MatTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pn::set_start_dir(dir.path());
        mat_ui_hooks hooks;
        hooks.note = [this](const std::string& text) { notes.push_back(text); };
        // Keeps the first two texts joined by a space and answers no, so code under test takes its
        // refusal path.
        hooks.ask = [this](const std::string& a, const std::string& b, const std::string&, bool) {
            questions.push_back(a + " " + b);
            return mat_answer::no;
        };
        mat_set_ui_hooks(hooks);
        // Search paths set in the developer's own environment must not decide which files a test
        // finds.
        for (const char* v : {"RL_PALETTE_PATH", "RL_PATTERN_PATH", "RL_BUMP_PATH"})
            ::unsetenv(v);
        reset();
    }
    void TearDown() override {
        reset();
        // The hooks hold this fixture's address and must be gone before it is destroyed.
        mat_set_ui_hooks({});
        // Leaves the scratch directory before the dir member is destroyed.
        std::filesystem::current_path(old_dir_);
        pn::reset_path_state();
    }
    static void reset() {
        mat_apply_reset();
        mat_database_reset();
        mat_search_reset();
    }
    std::string write(const std::string& name, const std::string& text) { return dir.write(name, text); }

    test_support::TempDir dir;
    std::vector<std::string> notes;
    std::vector<std::string> questions;

  private:
    std::filesystem::path old_dir_;
};
