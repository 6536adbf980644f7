// The saved-view forms on the offscreen frame, driven without events: the modal loop is replaced
// by a script whose steps set gadgets and give the form's routine the gadget labels a user would
// press, and the boxes are captured with scripted answers. The compiled forms, fonts and symbols of
// the build are installed as the resources the forms are read from.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/resources.hpp"
#include "forms/field.hpp"
#include "forms/form.hpp"
#include "forms/gadget.hpp"
#include "forms/library.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/forms_common.hpp"
#include "pn/saved_views/keyframes.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "winsys/about.hpp"
#include "winsys/frame.hpp"
#include "winsys/pump.hpp"

namespace forms_test {

namespace fs = std::filesystem;

// The build's compiled resources, read once and kept for the whole run.
struct installed_resources {
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<base::Resource> table;

    installed_resources() {
        const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path() / "resources";
        for (const char* dir : {"compiled_forms", "compiled_fonts", "compiled_symbols"}) {
            for (const auto& entry : fs::directory_iterator(build / dir)) {
                std::string name = entry.path().filename().string();
                for (char& c : name)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                std::ifstream in(entry.path(), std::ios::binary);
                names.push_back(name);
                bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        for (std::size_t i = 0; i < names.size(); ++i)
            table.push_back({names[i], bytes[i]});
        base::install_resources(table);
    }
};

inline void open_frame_once() {
    static bool opened = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static installed_resources resources;
        auto& frame = winsys::frame_state();
        frame.screen_width = 1280;
        frame.screen_height = 1024;
        if (winsys::Open_frame_window() != 0) return false;
        winsys::Close_billboard();
        winsys::connect_host_hooks();
        return forms::FIlib_init() == forms::FI_ST_OK;
    }();
    ASSERT_TRUE(opened);
}

/// One modal run: what the user does in the form; it must end the form (set done).
using form_step = std::function<void(forms::FI_form* form, int& done)>;

class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        open_frame_once();
        saved_views_reset();
        view_forms_reset();
        keyframes_reset();
        view_table_reset();
        dir = fs::temp_directory_path() / ("pn_forms_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved_views().view_file_path = (dir / "plant.pvf").string();
        view_forms_hooks hooks;
        hooks.run_modal = [this](forms::FI_form* form, int& done) {
            done = 0;
            ++runs;
            if (steps.empty()) {
                ADD_FAILURE() << "a form opened with no step left for it";
                done = -1;
                return;
            }
            form_step step = std::move(steps.front());
            steps.pop_front();
            step(form, done);
            if (done == 0) {
                ADD_FAILURE() << "a step left its form running";
                done = -1;
            }
        };
        hooks.error = [this](std::string_view a, std::string_view b, int) {
            errors.push_back(std::string(a) + (b.empty() ? "" : "|" + std::string(b)));
        };
        hooks.ask_yes_no = [this](std::string_view title, std::string_view a, std::string_view b,
                                  std::string_view c) {
            questions.push_back(std::string(title) + "|" + std::string(a) + "|" + std::string(b) + "|" +
                                std::string(c));
            return take_answer();
        };
        hooks.ask_yes_to_all = [this](std::string_view title, std::string_view a, std::string_view b) {
            questions.push_back(std::string(title) + "|" + std::string(a) + "|" + std::string(b));
            return take_answer();
        };
        view_forms_set_hooks(std::move(hooks));
    }

    void TearDown() override {
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps were not used";
        vw_data_free();
        view_forms_reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

  public:
    int take_answer() {
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }

    /// Gives the form's routine a gadget, as a press or an entry would.
    static void press(forms::FI_form* form, int label) {
        ASSERT_TRUE(form->notify);
        form->notify(form->label, label, 0.0, form);
    }
    static void type_into(forms::FI_form* form, int label, std::string_view text, int row = 0) {
        forms::FIfield_set_text(form, label, row, 0, text, 0);
        press(form, label);
    }
    static void set_check(forms::FI_form* form, int label, int state) {
        forms::FIgad_set_state(form, label, state);
        press(form, label);
    }
    static std::string text_of(forms::FI_form* form, int label, int row = 0, int column = 0) {
        return field_text(form, label, row, column, 1000);
    }
    static int rows_of(forms::FI_form* form, int label) {
        int n = 0;
        forms::FIfield_get_row_count(form, label, n);
        return n;
    }

    /// Writes a view file and points the saved views at it.
    void write_view_file(const std::string& text) { std::ofstream(saved_views().view_file_path) << text; }
    std::string read_view_file() const {
        std::ifstream in(saved_views().view_file_path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir;
    std::deque<form_step> steps;
    std::deque<int> answers;
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    int runs = 0;
};

/// A group of views with these frame numbers and names.
inline view_group& add_group(std::string_view name, int kind,
                             const std::vector<std::pair<int, std::string>>& views) {
    view_group& group = vw_group_add_sorted(name, kind, {});
    group.loaded = true;
    for (const auto& [frame, view_name] : views) {
        saved_view& v = vw_view_new(group);
        v.num = frame;
        v.name = view_name;
    }
    return group;
}

} // namespace forms_test
