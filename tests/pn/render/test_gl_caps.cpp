/*
 * Checks how a list of pixel formats is reduced to the format each view uses, and how texture
 * sizes and a renderer string are judged. Format numbers count from 1 in list order, and 0 stands
 * for none. The choice, the capability record and the start hooks are shared state outside the
 * fixture, so the fixture resets them around each test and a test that chooses twice resets in
 * between.
 */
#include <gtest/gtest.h>

#include "pn/render/gl_caps.hpp"

namespace {

using namespace pixel_flag;

constexpr std::uint32_t window_gl = draw_to_window | support_opengl;

// Sets both window_gl flags on every format it builds, so a row only spells out what differs. A
// format without those flags has to be written out by hand.
pixel_format format(std::uint32_t flags, int colour = 24, int depth = 24) {
    return {window_gl | flags, pixel_type::rgba, colour, depth, pixel_layer::main_plane};
}

class Caps : public ::testing::Test {
  protected:
    void SetUp() override {
        gl_caps_reset();
        gl_start_hooks hooks;
        hooks.note_box = [this](const std::string& text, const std::string& caption) {
            notes.push_back(caption + ": " + text);
        };
        hooks.exit = [this](int code) { exit_code = code; };
        gl_set_start_hooks(hooks);
    }
    void TearDown() override {
        // The installed hooks capture this fixture, so they must be replaced before it is
        // destroyed.
        gl_set_start_hooks({});
        gl_caps_reset();
    }
    std::vector<std::string> notes;
    // Starts at -1 so that an exit with code 0 could be told from no exit at all.
    int exit_code = -1;
};

TEST_F(Caps, ChoosesTheFirstStereoFormatAtOrAfterTheFirstDoubleBufferedOne) {
    struct row {
        const char* name;
        std::vector<pixel_format> formats;
        int chosen, gdi, hw_double, stereo;
    };
    // In these rows gdi is the last format with support_gdi or generic_format: "generic double"
    // gives 2, not 1. A double-buffered format counts as hardware only without generic_format.
    const std::vector<row> rows = {
        {"single only", {format(0), format(support_gdi)}, 1, 2, 0, 0},
        {"generic double", {format(support_gdi), format(double_buffer | generic_format)}, 2, 2, 0, 0},
        {"hardware double", {format(support_gdi | generic_format), format(double_buffer)}, 2, 1, 1, 0},
        {"stereo before double is not chosen",
         {format(stereo), format(double_buffer), format(double_buffer)},
         2,
         0,
         1,
         0},
        {"stereo after double",
         {format(double_buffer), format(double_buffer | stereo), format(double_buffer)},
         2,
         0,
         1,
         1},
        {"shallow and index formats do not qualify",
         {format(double_buffer, 16),
          {window_gl, pixel_type::colour_index, 24, 24, pixel_layer::main_plane},
          format(double_buffer, 24, 8),
          format(0)},
         4,
         0,
         0,
         0},
    };
    for (const row& r : rows) {
        gl_caps_reset();
        EXPECT_EQ(gl_choose_formats(r.formats, 32), r.chosen) << r.name;
        EXPECT_EQ(gl_format_choice().gdi, r.gdi) << r.name;
        EXPECT_EQ(gl_caps().hw_double_buffer, r.hw_double) << r.name;
        EXPECT_EQ(gl_caps().stereo_format, r.stereo) << r.name;
    }
    EXPECT_TRUE(notes.empty());
}

TEST_F(Caps, GenericDoubleBufferGivesTheOtherViewsTheGdiFormatAndOptionGDoesForAll) {
    gl_choose_formats({format(support_gdi), format(double_buffer | generic_format), format(support_gdi)}, 24);
    EXPECT_EQ(gl_format_for_view(view_main), 2);
    EXPECT_EQ(gl_format_for_view(view_plan), 3);
    gl_caps_reset();
    gl_choose_formats({format(support_gdi), format(double_buffer)}, 24);
    EXPECT_EQ(gl_format_for_view(view_plan), 2);
    // Set after the choice and still obeyed, because the option is read at lookup: the main view
    // moves from format 2 to the GDI format 1.
    gl_caps().generic_format_only = 1;
    EXPECT_EQ(gl_format_for_view(view_main), 1);
}

TEST_F(Caps, NoUsableFormatShowsTheNoteAndEndsWithOne) {
    // The first format fails on its 8 colour bits, the second on its missing window and OpenGL
    // flags.
    EXPECT_EQ(gl_choose_formats({format(0, 8), {0, pixel_type::rgba, 24, 24, pixel_layer::main_plane}}, 24),
              0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "NOTE: No valid pixel formats found from OpenGL (out of 2)");
    gl_start_failed();
    EXPECT_EQ(exit_code, 1);
}

TEST_F(Caps, OptionGLooksUpNoExtensions) {
    gl_caps().generic_format_only = 1;
    gl_choose_pixel_format();
    EXPECT_EQ(gl_caps().texture_objects, 0);
    EXPECT_EQ(gl_caps().palette_extension, 0);
}

TEST_F(Caps, TextureSizes) {
    // Rounds down to a power of two and stops at 4096, while texture_size_round goes up and stops
    // at max_texture_size.
    EXPECT_EQ(max_texture_size_round(3000), 2048u);
    EXPECT_EQ(max_texture_size_round(8192), 4096u);
    EXPECT_EQ(max_texture_size_round(0), 0u);
    EXPECT_EQ(max_texture_size_round(1), 1u);
    gl_caps().max_texture_size = 1024;
    EXPECT_EQ(texture_size_round(300), 512u);
    EXPECT_EQ(texture_size_round(5000), 1024u);
    EXPECT_EQ(texture_size_round(0), 1u);
    EXPECT_EQ(texture_size_round(1024), 1024u);
}

TEST_F(Caps, RendererVersionAfterTheFirstBlank) {
    // Only a version above 3.0 counts as newer; a name without a blank yields none, and repeated
    // blanks are skipped.
    EXPECT_FALSE(renderer_version_newer("NoBlank3.1"));
    EXPECT_FALSE(renderer_version_newer("Card 2.4"));
    EXPECT_FALSE(renderer_version_newer("Card 3.0"));
    EXPECT_TRUE(renderer_version_newer("Card 3.1"));
    EXPECT_TRUE(renderer_version_newer("Card  4.0 extra"));
    EXPECT_FALSE(renderer_version_newer("Card 3"));
}

} // namespace
