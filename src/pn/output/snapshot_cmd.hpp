// The snapshot commands: the snapshot form for one picture or for every frame of a keyframe
// animation, and the video-frame sizes of the main view.
//
// The form keeps its settings for the whole run (size, scale, factor, turn, aspect, whole window,
// directory and name). On accept it picks the writer: the screen capture when the picture is the
// main view at its own size (or the whole window), else the high-resolution renderer, which also
// writes every bitmap file (a name without extension gets ".bmp").
#pragma once

#include <string>
#include <string_view>

#include "forms/form.hpp"

/// The snapshot form's label and file.
inline constexpr int snapshot_form_label = 116;
inline constexpr const char* snapshot_form_file = "snapshot.frm";

/// Gadgets of the snapshot form.
namespace snapshot_gadget {
inline constexpr int accept = 1;
inline constexpr int cancel = 4;
inline constexpr int title = 11;
inline constexpr int directory = 12;
inline constexpr int file = 13;
inline constexpr int file_text = 15;
inline constexpr int bad_directory = 16;
inline constexpr int browse = 17;
inline constexpr int bad_file = 18;
inline constexpr int read_only = 19;
inline constexpr int width = 21;
inline constexpr int height = 23;
inline constexpr int defaults = 24;
inline constexpr int scale = 26;
inline constexpr int factor = 27;
inline constexpr int whole_window = 28;
inline constexpr int rotate = 30;
inline constexpr int aspect = 31;
inline constexpr int rgb_warning = 32;
inline constexpr int prefix = 33;
inline constexpr int group = 35;
inline constexpr int last_frame = 37;
inline constexpr int first_frame = 38;
inline constexpr int frame_group = 41;
inline constexpr int single_group = 42;
inline constexpr int partial_recall = 43;
} // namespace snapshot_gadget

/// Smallest output side the form lets through.
inline constexpr int snapshot_min_side = 10;
/// Screens lower than this offer an antialias factor of at most 3.
inline constexpr int snapshot_factor4_screen_height = 580;
/// Characters of the frame-file prefix.
inline constexpr int snapshot_prefix_max = 3;

/// Settings kept from one snapshot to the next, and the values the open form is editing.
struct snapshot_settings {
    int saved_full_window = 0, saved_factor = 1, saved_rotate = 0, saved_aspect_free = 0;
    int saved_width = 0, saved_height = 0;
    int view_width = 0, view_height = 0; ///< main view size when the settings were made
    int width = 0, height = 0, factor = 1, rotate = 0, full_window = 0, aspect_free = 0;
    double saved_scale = 1.0, scale = 1.0;
    std::string directory, file_name;
    std::string filter = "Snapshot RGB (*.rgb)";
};

/// State of the commands; a test may reset it.
struct snapshot_cmd_state {
    bool record_made = false;
    snapshot_settings cmd;
    forms::FI_form* form = nullptr;
    int done = 0;
    bool dir_ok = false, file_ok = false;
    bool first_entry = true;
    int edited_dim = 0; ///< 0 none, 1 width, 2 height: typed last
    bool bitmap = false;
    int window_width = 0, window_height = 0; ///< the frame's client size when the form opened
    int ntsc_width = 0, ntsc_height = 0;     ///< the main view's size before "ntsc on"
    bool ntsc_remembered = false;
};
snapshot_cmd_state& snapshot_cmd_globals();
void snapshot_cmd_reset();

/// "snapshot" and its menu row: runs the form modally. 1 after it ran, 0 when it could not be made.
int snapshot(int, int);
/// "frame snapshot" and its menu row: the form in frame mode over the keyframe animation. 1.
int frame_snapshot();
/// "ntsc on": the main view at 512 x 482 (screens below 1024 x 964) or 1024 x 964, halved in
/// snapshots. "ntsc off": the size before "ntsc on" back; nothing without an earlier "ntsc on".
/// Both give 1 when the view was resized and drawn, 0 otherwise.
int ntsc_on();
int ntsc_off();

/// The form's notification routine (tests drive the form through it).
void snapshot_notify(int form_label, int gadget, double value, forms::FI_form* form);
/// Accept: 0 written, 1 nothing done (the form stays), 2 failed (reported).
int snapshot_accept();

/// Checks of the form's texts: a directory (empty or "." is the start-up directory) that exists and
/// may be written; a file name, whose extension chooses a bitmap file (none: ".bmp" appended).
/// Each gives the text as kept (directory without trailing separator, name with extension).
std::string snapshot_check_dir(std::string text, bool report);
std::string snapshot_check_file(std::string text, bool report);
/// Blanks at both ends removed.
std::string trim_path_blanks(std::string_view text);
