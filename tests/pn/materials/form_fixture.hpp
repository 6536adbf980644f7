// The material forms on the offscreen frame: a scratch current directory, the database emptied, the
// editor's shared state for one design file list, and script steps that choose rows and press
// gadgets of the shown form.
#pragma once

#include <filesystem>
#include <functional>

#include "base/temp_dir.hpp"
#include "pn/materials/editor.hpp"
#include "pn/materials/mat_database.hpp"
#include "pn/ui/box_fixture.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/path_utils.hpp"

namespace material_form_test {

class MaterialFormTest : public box_test::BoxTest {
  protected:
    /// form_label: the form the steps act on; files: the design files its lists show.
    void start(int label, const std::vector<std::string>& files) {
        form_label = label;
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        pn::set_start_dir(dir.path());
        mat_database_reset();
        pn::mat_editor_reset();
        pn::mat_editor_state& e = pn::mat_editor();
        e.current_dir = e.design_dir = e.palette_dir = e.pattern_dir = e.bump_dir = dir.path() + "/";
        e.palette_filter = pn::mat_palette_filter;
        e.design_filter = pn::mat_design_filter;
        e.raster_filter = pn::mat_raster_filter;
        e.values = mat_display_set_defaults();
        e.design_files_given = true;
        design_files = files;
    }
    void TearDown() override {
        mat_database_reset();
        pn::mat_editor_reset();
        if (!old_dir.empty()) std::filesystem::current_path(old_dir);
        pn::reset_path_state();
        BoxTest::TearDown();
    }
    forms::FI_form* shown() const { return shown_form(form_label); }
    /// Changes the shown form.
    std::function<void()> edit(std::function<void(forms::FI_form*)> change) const {
        return [this, change] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            change(f);
        };
    }
    std::function<void()> select(int label, int row) const {
        return edit([label, row](forms::FI_form* f) { forms::FIfield_set_select(f, label, row, 0, 1); });
    }
    /// A press of the gadget; a box it opens waits for the next step.
    std::function<void()> press(int gadget) const {
        return [this, gadget] {
            forms::FI_form* f = shown();
            ASSERT_NE(f, nullptr);
            poke();
            f->notify(form_label, gadget, 0, f);
        };
    }
    /// Keeps the first line of the message box shown at that step.
    std::function<void()> read_box(std::string& line) const {
        return inspect(pn::box_form_label, [&line](forms::FI_form* f) {
            int select = 0, position = 0;
            forms::FIfield_get_text(f, box_lines, 0, 0, 200, line, select, position);
        });
    }

    static constexpr int box_lines = 12;
    int form_label = 0;
    test_support::TempDir dir;
    std::filesystem::path old_dir;
    std::vector<std::string> design_files;
    pn::mat_editor_state& shared() { return pn::mat_editor(); }
};

} // namespace material_form_test
