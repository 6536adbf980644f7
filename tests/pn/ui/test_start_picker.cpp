/*
 * Runs the start-file picker from scripted steps and checks the path and options it hands back.
 * The script is set before pick_start_file is called, because its steps act on the form while that
 * call is still running. The working directory is moved to a temporary Plant Model folder, so the
 * bare name plant.dgn resolves to a full path there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/temp_dir.hpp"
#include "box_fixture.hpp"
#include "pn/ui/file_picker.hpp"
#include "pn/ui/form_placement.hpp"
#include "pn/ui/start_picker.hpp"

using namespace pn;

namespace {

constexpr int name_field = 13, ok = 30, builtin_toggle = 53, no_file_text = 56;

class StartPicker : public box_test::BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        reset_pickers();
        reset_start_picker();
        place_reset();
        kept = std::filesystem::current_path();
        dir.write("Plant Model/plant.dgn", "");
        std::filesystem::current_path(dir.path() + "/Plant Model");
    }
    void TearDown() override {
        // Must come before dir is destroyed: some platforms refuse to remove the current
        // directory.
        std::filesystem::current_path(kept);
        reset_pickers();
        BoxTest::TearDown();
    }
    // Gives the first form found under ids 1 to 999, or null when no picker is open.
    static forms::FI_form* picker() {
        for (int id = 1; id < 1000; ++id)
            if (forms::FI_form* f = picker_form(id)) return f;
        return nullptr;
    }
    static void notify(int gadget, double value = 0) {
        forms::FI_form* f = picker();
        // A failure here leaves only notify; the step that called it goes on.
        ASSERT_NE(f, nullptr);
        forms::FI_notify_routine routine;
        forms::FIf_get_notify_routine(f, routine);
        routine(f->label, gadget, value, f);
    }
    static bool hidden(int gadget) {
        int attributes = 0;
        forms::FIgad_get_attributes(picker(), gadget, attributes);
        return attributes & forms::FI_ATTR_HIDDEN;
    }
    test_support::TempDir dir;
    std::filesystem::path kept;
};

TEST_F(StartPicker, OkWithoutANameStaysOpenAndTheOptionsComeBackWithTheFile) {
    script({[] {
                ASSERT_NE(picker(), nullptr);
                int w = 0, h = 0;
                forms::FIf_get_size(picker(), w, h);
                EXPECT_EQ(h, 400 + start_options_height);
                notify(ok);
            },
            [] {
                // Still open, saying so.
                ASSERT_NE(picker(), nullptr);
                EXPECT_FALSE(hidden(no_file_text));
                // Changing an option is enough to hide the message, even before a name is entered.
                forms::FIgad_set_state(picker(), builtin_toggle, 1);
                notify(builtin_toggle);
                EXPECT_TRUE(hidden(no_file_text));
                forms::FIfield_set_text(picker(), name_field, 0, 0, "plant.dgn", 0);
                notify(name_field);
                notify(ok);
            }});
    start_options options;
    const auto chosen = pick_start_file(options);
    ASSERT_TRUE(chosen.has_value());
    // Comparing as paths ignores doubled separators.
    EXPECT_EQ(std::filesystem::path(*chosen),
              std::filesystem::path(dir.path()) / "Plant Model" / "plant.dgn");
    EXPECT_EQ(options.builtin_settings, 1);

    // Cancelled: no file and the options as they were.
    script({type("\x1b")});
    // Three different values, so a reset or swapped option would show.
    start_options unchanged{0, 1, 2};
    EXPECT_FALSE(pick_start_file(unchanged).has_value());
    EXPECT_EQ(unchanged.builtin_settings, 0);
    EXPECT_EQ(unchanged.no_info_popups, 1);
    EXPECT_EQ(unchanged.dset_manipulations, 2);
}

TEST(NearestDirectory, WalksUpToOneThatExists) {
    test_support::TempDir dir;
    dir.write("a/b/file", "");
    // Neither c nor d exists, so the walk stops at a/b; the result ends in a slash.
    EXPECT_EQ(nearest_existing_dir(dir.path() + "/a/b/c/d"), dir.path() + "/a/b/");
    EXPECT_EQ(nearest_existing_dir(dir.path() + "/a"), dir.path() + "/a/");
}

} // namespace
