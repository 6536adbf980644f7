// Tags: numbered notes pinned to points of the model, with a text, an optional action comment and the
// main view as it was when the tag was placed.
//
// A tag is a display object of type PNTAG: it lives in the spatial tree like the elements, so that
// culling and drawing find it, and in a circular list in creation order. The records are also indexed
// by number. The open tag file keeps them from one run to the next: every change is appended to it.
// Showing a tag restores its view and its level masks. GUI thread only; draw threads only read the
// records while a view is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"
#include "pn/model/symbology.hpp"
#include "pn/tags/tag_file.hpp"

/// Colour words of the tag symbologies.
inline constexpr std::uint32_t tag_colour_normal = 0xFFC0C0;
inline constexpr std::uint32_t tag_colour_current = 0xFFFFFF80;
inline constexpr std::uint32_t tag_colour_text = 0x000000;
inline constexpr std::uint32_t tag_material_word = 0xFF000000;
/// The smallest size of a pixel pntag_scale gives, design units.
inline constexpr double tag_scale_min = 0.5;

/// Status codes of pntag_set for the programming interface.
namespace tag_status {
inline constexpr int done = 0;
inline constexpr int bad_number = 16;
inline constexpr int no_display_point = 37;
inline constexpr int exists = 44;
/// The tag file could not be written: nothing was changed or created.
inline constexpr int not_saved = 31;
} // namespace tag_status

/// Bits of pntag_set's and pntag_get_info's flags.
namespace tag_flag {
inline constexpr int location = 0x1;
inline constexpr int key = 0x2;
inline constexpr int change = 0x4;
inline constexpr int display = 0x8;
inline constexpr int text = 0x10;
} // namespace tag_flag

/// Modes of pntag_show_current.
enum tag_show_mode : int { tag_show_command = 0, tag_show_created = 1, tag_show_interface = 2 };

struct pntag_record : display_object {
    int number = 0;
    std::optional<std::string> text; ///< lines separated by '\n'
    std::optional<std::string> action;
    base::Vec3 location; ///< the tagged location, relative to the global origin
    base::Vec3 display;  ///< where the symbol is drawn
    double size = 0;     ///< symbol width, design units; 0: the view's default tag size
    base::Vec3 eye, up, target;
    double screen_dist = 0; ///< the main view's eye-to-screen distance
    double view_angle = 0;  ///< full horizontal view angle, degrees; 0 unknown
    pntag_record* next = nullptr;
    pntag_record* prev = nullptr;
    std::array<std::uint16_t, 4> key{}; ///< plant-design label key of the located element
    std::int32_t reserved = 0;
    double near_clip = 0, far_clip = 0;
    std::uint32_t projection = 1;  ///< bit 0: perspective
    std::vector<level_pair> masks; ///< the main view's masks of each loaded file number at creation
};

/// What tags need of parts of the program that come later. Unset entries behave as "none".
struct tag_hooks {
    /// A tag's record is going away (its handle for other programs is cleared here already).
    std::function<void(display_object&)> object_deleted;
    /// The global origin (whole design units), added to coordinates that leave the program.
    std::function<base::Vec3()> origin;
};

/// The module's state (tests reset it with tags_reset).
struct tags_state {
    pntag_record* list = nullptr;
    pntag_record* current = nullptr;
    int last_number = 0;
    int display = 1;
    int all_flag = 1;
    std::unordered_map<int, std::unique_ptr<pntag_record>> by_number;
    std::unique_ptr<pntag_file> file;
    std::string file_name;
    /// Tag-file number to loaded file number (-1 none): the mapping of the masks.
    std::vector<int> file_map;
    bool cannot_save_said = false;
    /// The tag last drawn over the main view as the current one (redrawn plain when another is shown).
    pntag_record* shown_current = nullptr;
    symbology_record symb_normal, symb_current, symb_text;
    dset_membership membership;
    tag_hooks hooks;
};
tags_state& tags_globals();
/// Frees every record and closes the file (the tree is not touched: tests reset it themselves).
void tags_reset();
void tags_set_hooks(tag_hooks hooks);

void pntag_init_symbology();
void pntag_set_display_flag(int on);
int pntag_get_display();
int pntag_get_all();
void pntag_set_active_only(int only_active);

/// The size in design units of one pixel at the point; never below tag_scale_min.
double pntag_scale(const view_record& view, const base::Vec3& point);

/// The fields of a new record other than the view's masks.
struct tag_new_fields {
    base::Vec3 location, display;
    int number = 0;
    double size = 0;
    std::optional<std::string> text;
    base::Vec3 target;
    double screen_dist = 0, view_angle = 0;
    base::Vec3 eye, up;
    std::int32_t reserved = 0;
    double near_clip = 0, far_clip = 0;
    int perspective = 1;
    std::optional<std::string> action;
    std::array<std::uint16_t, 4> key{};
};
/// Builds a record with the main view's current masks (or the given ones), links it at the end of the
/// list, indexes it and files it in the tree. A record of the same number is replaced.
pntag_record* pntag_new_record(tag_new_fields fields, const std::vector<level_pair>* masks = nullptr);
/// Why pntag_new made no tag.
enum class tag_refusal { none, no_number_left, outside_design_range, text_too_long, text_has_tab, not_saved };
/// What pntag_new came to: the tag, or null and why not, with the tag_status code a client is
/// answered.
struct tag_placed {
    pntag_record* tag = nullptr;
    tag_refusal refusal = tag_refusal::none;
    int status = tag_status::done;
};
/// Creates the next tag from the main view, writes it to the tag file, makes it current and shows it.
/// The file is the truth: a tag that the open tag file cannot take is not made (not_saved). Nor is
/// one when no number is left or a point lies outside the design range (both said on the status
/// output), or the text is longer than the file holds (bad_number). A refusal that comes from the
/// text or the file is said by the caller: the user's command through pntag_say_not_placed, a client
/// by its status. Without an open tag file (none could be opened or made, which the user was told)
/// tags live in memory.
tag_placed pntag_new(const base::Vec3& location, const base::Vec3& display,
                     const std::array<std::uint16_t, 4>& key, std::string text);
/// Tells the user why their tag was not placed (a text too long, a file that cannot take it: then
/// once in a run why).
void pntag_say_not_placed(const tag_placed& placed);

pntag_record* pntag_find(int number);
int pntag_goto(int number, int display);
const std::string* pntag_get_text(int number);
struct tag_info {
    const std::string* text = nullptr;
    int flags = 0;
    std::array<std::int32_t, 3> display{};
    std::array<std::int32_t, 3> location{};
    std::array<std::uint16_t, 4> key{};
    int size = 0;
};
std::optional<tag_info> pntag_get_info(int number);
/// The interface's change or creation of a tag; a tag_status code. A change or a new tag that the
/// open tag file cannot take is not made (not_saved); a text longer than the file holds is not
/// accepted (bad_number).
int pntag_set(int number, const std::string* text, int flags, const std::array<std::int32_t, 3>& display,
              const std::array<std::int32_t, 3>& location, const std::array<std::uint16_t, 4>& key);
int pntag_get_number(const pntag_record& tag);
int pntag_next_number();
/// Replaces a tag's text, appending the change to the tag file first. False, with the tag as it was
/// and the user told why, when the text is longer than the file holds or the file cannot take it.
bool pntag_replace_text(pntag_record& tag, std::string text);
/// What pntag_delete came to.
enum class tag_deleted {
    done,
    declined,  ///< the user answered No
    not_found, ///< no tag of that number
    not_saved, ///< the open tag file could not be marked: the tag stays, in memory as in the file
};
/// Deletes a tag, after the user's Yes when ask is set, marking it deleted in the open tag file
/// first. Shows nothing when the file cannot be written: the caller says so (a client by its status,
/// the user by pntag_say_not_deleted). A tag the file does not hold (one made while no file was
/// open) is deleted from memory.
tag_deleted pntag_delete(int number, int ask);
/// Tells the user that a tag of theirs could not be deleted, and once in a run why.
void pntag_say_not_deleted(int number);
void pntag_show_current(int mode);

/// The tag file: reading it into records, the masks' mapping and the rewrite.
void pntag_open_file(const std::string& path);
void pntag_open_file_for_design(const std::string& design_path);
void pntag_load_level_masks();
/// Writes every record into a new version of the tag file through the atomic replacement; false
/// (with the reason in error) when it could not be written, the old file then whole.
bool pntag_rewrite_file(const std::string& path, std::string* error = nullptr);
/// Says once in a run, in a warning box, that the tag file cannot be written (read-only or failing
/// file), with what came of it: the line that says what was not done ("The tag is not placed.").
void pntag_report_cannot_save(const std::string& what_happened);

/// The tag data of a record as the file keeps it.
tag_data pntag_to_data(const pntag_record& tag);
