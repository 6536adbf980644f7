/*
 * Keeps the tags in memory in step with the tag file and moves the main view to show one. Each tag
 * is owned by by_number, linked by number into a ring whose head is list, and filed in the octree
 * by its box; all three must change together. A new or changed tag is written to the open tag file
 * first and touched in memory only when that write succeeds; without a file it lives in memory
 * alone. Points are held relative to the origin, level masks by loaded file number, and file_map
 * translates between the tag file's slots and those numbers. The functions share the one state
 * from tags_globals, where current is the tag that showing acts on.
 */
#include "pn/tags/tags.hpp"
#include "pn/model/colour_words.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/atomic_file.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/model/handles.hpp"
#include "pn/model/octree.hpp"
#include "pn/render/update.hpp"
#include "pn/render/view_table.hpp"
#include "pn/tags/tag_draw.hpp"
#include "pn/ui/boxes.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/ui/text_window.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/levels.hpp"
#include "pn/views/view_hooks.hpp"
#include "rdzeps/zeps_file.hpp"
#include "winsys/message_strip.hpp"

namespace {

/// Differences below these leave the main view as it is when a tag is shown.
constexpr double view_tolerance = 2.0;
// Bounds for the view's up vector projected on the tag's, over the tag's squared length: equal
// vectors give 1. Unit vectors 12 degrees apart give about 0.978, which is outside, so the view is
// then restored.
constexpr double up_ratio_low = 0.98, up_ratio_high = 1.02;
/// Degrees in atan's radians, doubled: the full view angle.
constexpr double full_angle_degrees = 360 / std::numbers::pi;
/// pi / 360: half an angle in degrees as radians.
constexpr double half_angle_radians = std::numbers::pi / 360;

// Diffuse and ambient get the same opaque colour, each channel scaled from 0..255 to 0..1, so that
// 51 becomes 0.2. Every link to a file, level, texture or material name is cleared, since these
// records belong to no design file.
void set_colour(symbology_record& r, std::uint32_t colour_word, std::uint32_t material_word) {
    const std::uint32_t rgb = colour_word & colour_word::rgb_field;
    const float red = float(colour_word::red(rgb)) / 255.0f, green = float(colour_word::green(rgb)) / 255.0f,
                blue = float(colour_word::blue(rgb)) / 255.0f;
    // The material word's top byte is the record's intensity, kept in the colour word.
    r.colour_word = rgb | (material_word & colour_word::intensity_field);
    r.material_word = material_word & ~colour_word::intensity_field;
    r.diffuse = {red, green, blue, 1.0f};
    r.ambient = {red, green, blue, 1.0f};
    r.texture = nullptr;
    r.material_name = nullptr;
    r.file_number = 0;
    r.level = 0;
    r.colour_index = 0;
    r.next_of_file = nullptr;
}

// Without a hook the origin is zero, and relative points are then the same as design points.
base::Vec3 origin() {
    const tag_hooks& h = tags_globals().hooks;
    return h.origin ? h.origin() : base::Vec3{};
}

/// The main view's current masks of every loaded file number.
std::vector<level_pair> current_masks() {
    // The index is the loaded file number. A number without a mask node keeps a default pair, so
    // the result has the length of by_file and can be indexed alongside it.
    const levels_state& l = levels_globals();
    std::vector<level_pair> masks(l.by_file.size());
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (const level_mask_node* n = l.by_file[i]) masks[i] = {n->low[view_main], n->high[view_main]};
    return masks;
}

/// The loaded files' names after the last '/', by file number (empty for none).
std::vector<std::string> loaded_file_names() {
    const levels_state& l = levels_globals();
    std::vector<std::string> names(l.by_file.size());
    for (const auto& node : l.nodes) {
        // A node whose number lies outside by_file is passed over like one without a file, so that
        // a name's index is also a valid index into the masks.
        if (!node || !node->file || node->file_number < 0 || std::size_t(node->file_number) >= names.size())
            continue;
        names[std::size_t(node->file_number)] = std::string(
            base::path_base_name(node->file->path.empty() ? node->file->file_name : node->file->path));
    }
    return names;
}

/// The loaded file that a tag-file name stands for: the whole name, else the form cut to 19
/// characters that older files matched.
int match_loaded_file(const std::vector<std::string>& names, const std::string& name) {
    // The whole names are tried over all files before any cut name. If files 0 and 1 agree in
    // their first tag_name_cut characters and the tag file names file 1, a single mixed pass would
    // stop at file 0.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i] == name) return int(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && names[i].substr(0, tag_name_cut) == name.substr(0, tag_name_cut))
            return int(i);
    return -1;
}

// The result is indexed by the tag file's slot and holds the loaded file number, or -1 for a slot
// that has no name or whose file is not loaded. Users of the map must test for -1 before indexing
// with it.
std::vector<int> build_map(const std::vector<tag_writer::file_slot>& files) {
    const std::vector<std::string> names = loaded_file_names();
    std::vector<int> map(files.size(), -1);
    for (std::size_t j = 0; j < files.size(); ++j)
        if (files[j].name) map[j] = match_loaded_file(names, *files[j].name);
    return map;
}

// The box reaches size to each side of the display point and is then stretched to take in the
// location. With display x 100, size 10 and location x 150, it runs from 90 to 150 in x.
box3f tag_range(const pntag_record& t) {
    const base::Vec3 s{t.size, t.size, t.size};
    auto f = [](const base::Vec3& v) { return base::Vec3f{float(v.x), float(v.y), float(v.z)}; };
    base::Vec3f lo = f(t.display - s), hi = f(t.display + s);
    const base::Vec3f l = f(t.location);
    for (int i = 0; i < 3; ++i) {
        if (l[i] < lo[i])
            lo[i] = l[i];
        else if (l[i] > hi[i])
            hi[i] = l[i];
    }
    return {lo, hi};
}

// The box comes from the tag's size, display point and location, so these must be set before the
// call. It is kept in the record even when there is no tree to insert into.
void file_in_tree(pntag_record& t) {
    const box3f box = tag_range(t);
    t.low = box.low;
    t.high = box.high;
    if (rtree_node* root = rtree_root()) rtree_insert(root, t, box.low, box.high, false);
}

// A failure is only printed and the caller goes on. The line also appears when there is no tree at
// all. A tag about to move is taken out before its points change and filed again afterwards.
void remove_from_tree(pntag_record& t) {
    rtree_node* root = rtree_root();
    if (!root || rtree_remove(root, t) == 0) base::print_status("failed to remove tag from rtree\n");
}

// Takes the tag out of the ring without freeing it. The head passes to the next tag and the
// current tag to the one before: in a ring of 1, 2, 3 with 1 both head and current, removing 1
// makes 2 the head and 3 current.
void unlink(pntag_record& t) {
    tags_state& s = tags_globals();
    // A tag that is its own neighbour is the last one, so nothing is left for list or current to
    // point at.
    if (t.next == &t) {
        s.list = nullptr;
        s.current = nullptr;
    } else {
        t.prev->next = t.next;
        t.next->prev = t.prev;
        if (s.list == &t) s.list = t.next;
        if (s.current == &t) s.current = t.prev;
    }
    t.next = t.prev = nullptr;
}

/// The masks that a tag-file record maps onto loaded files, over the given base masks.
std::vector<level_pair> mapped_masks(const std::vector<level_pair>& base_masks,
                                     const std::vector<tag_writer::file_slot>& files,
                                     const std::vector<int>& map) {
    // Loaded files that the tag file does not name keep their base masks. If two slots map to the
    // same loaded file, the later slot's masks stand.
    std::vector<level_pair> m = base_masks;
    for (std::size_t j = 0; j < files.size() && j < map.size(); ++j)
        if (map[j] >= 0 && std::size_t(map[j]) < m.size()) m[std::size_t(map[j])] = files[j].masks;
    return m;
}

/// Writes "level" lines for a tag's masks (by loaded file number) through the mapping, then the tag;
/// the number it was given, none when it could not be written.
std::optional<int> append_tag(pntag_file& file, const std::vector<int>& map, const tag_data& tag,
                              const std::vector<level_pair>& tag_masks, bool keep_number) {
    const std::vector<tag_writer::file_slot>& files = tagfile_files(file);
    std::vector<level_pair> masks(files.size());
    // The reverse of mapped_masks: from loaded file numbers back to slots. A slot without a loaded
    // file, or beyond the end of the map, keeps the masks the file already has for it, so its
    // levels are not lost when the tag is written.
    for (std::size_t j = 0; j < files.size(); ++j) {
        masks[j] = files[j].masks;
        if (j < map.size() && map[j] >= 0 && std::size_t(map[j]) < tag_masks.size())
            masks[j] = tag_masks[std::size_t(map[j])];
    }
    // On reading, a tag's masks are taken from the slots as they stand once the tag has been read,
    // so the levels have to be written ahead of the tag.
    tagfile_write_level(file, masks);
    return pntag_write_next(file, tag, keep_number);
}

/// Tells the user that a change of theirs was not made since the tag file cannot take it (the first
/// line says what was not done), and once in a run why.
void say_not_saved(const std::string& what) {
    // Two short lines, so that the text window shows them whole.
    base::print_status("%s\n%s\n", what, pn::translate("the tag file cannot be written."));
    // In the box the line stands alone: "... is not placed." rather than "... is not placed:".
    std::string alone = what;
    if (!alone.empty() && alone.back() == ':') alone.back() = '.';
    // The status lines above appear at every failure, the box only at the first one since the tag
    // file was opened.
    pntag_report_cannot_save(alone);
}

// A tag without text fits. The length is counted in bytes, and a text of exactly tag_text_max
// still passes.
bool text_fits(const std::optional<std::string>& text) {
    return !text || std::int64_t(text->size()) <= tag_text_max;
}

/// Whether the tag file keeps the text as it is: its reader drops tab characters, and every other
/// character comes back.
bool text_keepable(const std::optional<std::string>& text) {
    return !text || text->find('\t') == std::string::npos;
}

/// Says that the text holds a tab, after what was not done; in short lines, so that the text window
/// shows them whole.
void say_text_has_tab(const std::string& what) {
    base::print_status("%s\n%s\n%s\n", what, pn::translate("its text holds a tab: a tag's text"),
                       pn::translate("may hold any character but a tab."));
}

/// Says that the text was too long for the file, after what was not done; in short lines, so that the
/// text window shows them whole.
void say_text_too_long(const std::string& what) {
    base::print_status("%s\n%s\n%s\n", what, pn::translate("its text is longer than"),
                       base::format(pn::translate("%lld characters."), static_cast<long long>(tag_text_max)));
}

/// Whether the point, relative to the origin, is a design point the tag file can hold.
bool in_design_range(const base::Vec3& relative, const base::Vec3& o) {
    for (int i = 0; i < 3; ++i) {
        // The sum has to fit, not each part: with an origin of 2147483000 a relative 1000 gives
        // 2147484000, above the largest 32-bit integer, and is refused.
        const double v = relative[i] + o[i];
        // Written as a negated "inside" test so that a NaN, for which both comparisons are false,
        // is refused as well.
        if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) return false;
    }
    return true;
}

// A tag without text still gets its title, over an empty line, so the window does not go on
// showing the text of another tag.
void show_text(const pntag_record& t) {
    const std::string title = base::format("Tag %d", t.number);
    const std::string text = t.text.value_or(std::string());
    pn::textwin_show_text(&text, &title, 1);
}

bool differs(const base::Vec3& a, const base::Vec3& b) {
    return std::abs(a.x - b.x) >= view_tolerance || std::abs(a.y - b.y) >= view_tolerance ||
           std::abs(a.z - b.z) >= view_tolerance;
}

} // namespace

tags_state& tags_globals() {
    static tags_state s;
    return s;
}

// The hooks are carried over the reset, so they need not be set again. The colour records are left
// alone too. Clearing by_number frees the records, which is why every pointer to a tag is set to
// null with it.
void tags_reset() {
    tags_state& s = tags_globals();
    tag_hooks hooks = std::move(s.hooks);
    s.by_number.clear();
    s.file.reset();
    s.list = s.current = s.shown_current = nullptr;
    s.last_number = 0;
    s.display = 1;
    s.all_flag = 1;
    s.file_name.clear();
    s.file_map.clear();
    s.cannot_save_said = false;
    s.hooks = std::move(hooks);
}

void tags_set_hooks(tag_hooks hooks) {
    tags_globals().hooks = std::move(hooks);
}

// Tags hold pointers to these records, not copies, so a colour set here also applies to tags that
// exist already. The membership record is likewise one for all tags.
void pntag_init_symbology() {
    tags_state& s = tags_globals();
    set_colour(s.symb_normal, tag_colour_normal, tag_material_word);
    set_colour(s.symb_current, tag_colour_current, tag_material_word);
    set_colour(s.symb_text, tag_colour_text, tag_material_word);
    s.membership = dset_membership{};
    s.membership.use_count = 1;
}

void pntag_set_display_flag(int on) {
    tags_globals().display = on ? 1 : 0;
}
int pntag_get_display() {
    return tags_globals().display;
}
int pntag_get_all() {
    return tags_globals().all_flag;
}
// The flag is stored the other way round: 0 for only_active sets all_flag to 1, anything else sets
// it to 0.
void pntag_set_active_only(int only_active) {
    tags_globals().all_flag = only_active == 0 ? 1 : 0;
}

// The size in the design that one unit on the screen covers at p, never below tag_scale_min.
// pntag_new multiplies it by the window's width to size a new tag.
double pntag_scale(const view_record& view, const base::Vec3& p) {
    double scale;
    if (view.perspective) {
        // The distance is the sum of the three axis differences, not the straight line. With the
        // eye at (0, 0, 100), p at (30, 40, 0) and a screen distance of 500 it is 170, and the
        // scale is 0.34.
        const double d = std::abs(p.x - view.eye.x) + std::abs(p.y - view.eye.y) + std::abs(p.z - view.eye.z);
        scale = view.screen_dist > 0 ? d / view.screen_dist : tag_scale_min;
    } else {
        // In a parallel view p does not matter: an eye 1000 from the target with a screen distance
        // of 500 gives a parallel scale of 0.5, and so a scale of 2. An eye on the target would
        // divide by zero and takes the smallest scale instead.
        const base::Vec3 sight = view.eye - view.target;
        const double distance = std::sqrt(dot(sight, sight));
        const double parallel_scale = distance > 0 ? view.screen_dist / distance : 0;
        scale = parallel_scale > 0 ? 1.0 / parallel_scale : tag_scale_min;
    }
    // An infinite or NaN result, as from a damaged view, also ends as the smallest scale.
    return std::isfinite(scale) ? std::max(scale, tag_scale_min) : tag_scale_min;
}

// Puts a tag into memory only; writing the tag file is the caller's part. A tag with the same
// number is replaced, so the later of two blocks in a file wins. The first tag of an empty ring
// becomes current; otherwise callers set current themselves. The returned pointer stays good until
// the tag is deleted or replaced.
pntag_record* pntag_new_record(tag_new_fields f, const std::vector<level_pair>* masks) {
    tags_state& s = tags_globals();
    if (auto old = s.by_number.find(f.number); old != s.by_number.end()) {
        pntag_record& t = *old->second;
        // The old record leaves the tree, the ring, the handles and the hook's user while it still
        // exists; the erase comes last because it frees the record.
        remove_from_tree(t);
        unlink(t);
        if (s.shown_current == &t) s.shown_current = nullptr;
        handles_forget(&t);
        if (s.hooks.object_deleted) s.hooks.object_deleted(t);
        s.by_number.erase(old);
    }
    auto record = std::make_unique<pntag_record>();
    pntag_record& t = *record;
    t.type = obj_pntag;
    t.flags = 0;
    t.symbology = &s.symb_normal;
    t.membership = &s.membership;
    t.number = f.number;
    t.text = std::move(f.text);
    t.action = std::move(f.action);
    t.location = f.location;
    t.display = f.display;
    t.size = f.size;
    t.eye = f.eye;
    t.up = f.up;
    t.target = f.target;
    t.screen_dist = f.screen_dist;
    t.view_angle = f.view_angle;
    t.key = f.key;
    t.reserved = f.reserved;
    t.near_clip = f.near_clip;
    t.far_clip = f.far_clip;
    t.projection = f.perspective ? 1u : 0u;
    // Without given masks the tag takes the levels now on in the main view. Tags read from a file
    // bring their own.
    t.masks = masks ? *masks : current_masks();
    if (!s.list) {
        t.next = t.prev = &t;
        s.list = &t;
        s.current = &t;
    } else {
        // By number, from the end: tags come in ascending order, and an edited tag read again from its
        // later block goes back to its place.
        pntag_record* after = s.list->prev;
        // The walk stops at the head at the latest, so it cannot go round for ever. In a ring of
        // 1, 3, 5 a new 4 steps past 5 and settles after 3.
        while (after->number > t.number && after != s.list)
            after = after->prev;
        // Still greater means that even the head has a higher number, so the new tag goes between
        // the last tag and the head and becomes the head itself.
        if (after->number > t.number) {
            t.next = s.list;
            t.prev = s.list->prev;
            s.list->prev->next = &t;
            s.list->prev = &t;
            s.list = &t;
        } else {
            t.prev = after;
            t.next = after->next;
            after->next->prev = &t;
            after->next = &t;
        }
    }
    file_in_tree(t);
    // Moving the pointer into the map does not move the record, so t and the links made to it
    // above remain valid.
    s.by_number[t.number] = std::move(record);
    return &t;
}

// All checks come before the file or the memory is touched, so a refused tag leaves no trace and
// uses up no number. The new tag becomes current and is shown.
tag_placed pntag_new(const base::Vec3& location, const base::Vec3& display,
                     const std::array<std::uint16_t, 4>& key, std::string text) {
    tags_state& s = tags_globals();
    if (s.last_number >= tag_number_max) {
        base::print_status("%s\n", pn::translate("No tag number is left for a new tag."));
        return {nullptr, tag_refusal::no_number_left, tag_status::bad_number};
    }
    if (!in_design_range(location, origin()) || !in_design_range(display, origin())) {
        base::print_status("%s\n", pn::translate("The tag's point lies outside the design range."));
        return {nullptr, tag_refusal::outside_design_range, tag_status::bad_number};
    }
    // Nothing is printed for this refusal: the caller can have it said by pntag_say_not_placed.
    if (!text_fits(text)) return {nullptr, tag_refusal::text_too_long, tag_status::bad_number};
    if (!text_keepable(text)) {
        say_text_has_tab(std::string(pn::translate("The tag is not placed:")));
        return {nullptr, tag_refusal::text_has_tab, tag_status::bad_number};
    }
    const view_record& v = view_at(view_main);
    tag_new_fields f;
    f.location = location;
    f.display = display;
    // The tag's half size is a twelfth of what the window's width covers at the display point: a
    // scale of 2 and a width of 1200 give 200. It is capped at tag_size_max.
    f.size = std::min(pntag_scale(v, display) * double(v.width) / 12.0, tag_size_max);
    // The full angle across the window: a width of 1000 at a screen distance of 500 gives atan(1),
    // doubled to 90 degrees. pntag_show_current turns it back into a distance for the width the
    // window has then.
    f.view_angle =
        v.screen_dist > 0 ? std::atan(double(v.width) / (2 * v.screen_dist)) * full_angle_degrees : 0;
    f.number = s.last_number + 1;
    f.text = std::move(text);
    f.target = v.target;
    f.screen_dist = v.screen_dist;
    f.eye = v.eye;
    f.up = v.up;
    f.near_clip = v.near_clip;
    f.far_clip = v.far_clip;
    f.perspective = v.perspective ? 1 : 0;
    f.key = key;
    const int proposed = f.number;
    if (s.file) {
        // Written first: the file may give the tag a later number.
        tag_data d;
        d.number = f.number;
        d.size = f.size;
        d.location = f.location;
        d.display = f.display;
        d.text = f.text;
        d.key = f.key;
        d.settings = {f.up,     f.screen_dist, f.view_angle, f.eye,
                      f.target, f.near_clip,   f.far_clip,   f.perspective};
        const std::optional<int> given = append_tag(*s.file, s.file_map, d, current_masks(), false);
        if (!given) return {nullptr, tag_refusal::not_saved, tag_status::not_saved};
        if (*given != proposed)
            base::print_status("pntag_write_next change tagno %d to %d\n", proposed, *given);
        // The file's number is taken over, so that a later change or deletion by number finds the
        // same tag in both places.
        f.number = *given;
    }
    // Read before f is moved into the record on the next line.
    s.last_number = f.number;
    pntag_record* t = pntag_new_record(std::move(f));
    s.current = t;
    pntag_show_current(tag_show_created);
    return {t, tag_refusal::none, tag_status::done};
}

// Speaks only for the two refusals that pntag_new leaves unsaid; the others were printed there,
// and saying them again would double the message.
void pntag_say_not_placed(const tag_placed& placed) {
    const std::string what(pn::translate("The tag is not placed:"));
    if (placed.refusal == tag_refusal::text_too_long) say_text_too_long(what);
    if (placed.refusal == tag_refusal::not_saved) say_not_saved(what);
}

// Finding a tag also makes it current, without showing it. An unknown number leaves the current
// tag as it was.
pntag_record* pntag_find(int number) {
    tags_state& s = tags_globals();
    const auto it = s.by_number.find(number);
    if (it == s.by_number.end()) return nullptr;
    s.current = it->second.get();
    return s.current;
}

// The display setting holds only while the tag is shown; the earlier one is put back whether or
// not the tag was found. The interface mode always restores the tag's view, even when the view
// already matches.
int pntag_goto(int number, int display) {
    tags_state& s = tags_globals();
    const int saved = s.display;
    tags_draw_enable(display);
    int found = 0;
    if (number > 0 && s.by_number.count(number)) {
        s.current = s.by_number[number].get();
        pntag_show_current(tag_show_interface);
        found = 1;
    }
    tags_draw_enable(saved);
    return found;
}

// The pointer leads into the tag's own record, so it must not be kept past a change of the text or
// the tag's deletion. Null stands both for an unknown tag and for one without text.
const std::string* pntag_get_text(int number) {
    tags_state& s = tags_globals();
    const auto it = number > 0 ? s.by_number.find(number) : s.by_number.end();
    if (it == s.by_number.end() || !it->second->text) return nullptr;
    return &*it->second->text;
}

std::optional<tag_info> pntag_get_info(int number) {
    tags_state& s = tags_globals();
    const auto it = number > 0 ? s.by_number.find(number) : s.by_number.end();
    if (it == s.by_number.end()) return std::nullopt;
    const pntag_record& t = *it->second;
    const base::Vec3 o = origin();
    tag_info info;
    info.text = t.text ? &*t.text : nullptr;
    // Given as the measure gives a point: a tag and a measured point at one place read the same.
    for (int i = 0; i < 3; ++i) {
        const std::int32_t origin_part = design_coordinate(o[i], 0);
        info.display[std::size_t(i)] = design_coordinate(t.display[i], origin_part);
        info.location[std::size_t(i)] = design_coordinate(t.location[i], origin_part);
    }
    info.key = t.key;
    info.size = design_coordinate(t.size, 0);
    // The stored points are compared exactly, not the whole coordinates given out above, so the
    // flag can be set although both points read the same.
    if (t.location != t.display) info.flags |= 1;
    if (t.key != std::array<std::uint16_t, 4>{}) info.flags |= 2;
    return info;
}

// Changes an existing tag when the change flag is given, or places a new one. The points come as
// design coordinates and are made relative to the origin first. The flags say which arguments
// count; the rest are ignored.
int pntag_set(int number, const std::string* text, int flags, const std::array<std::int32_t, 3>& display,
              const std::array<std::int32_t, 3>& location, const std::array<std::uint16_t, 4>& key) {
    tags_state& s = tags_globals();
    const base::Vec3 o = origin();
    const base::Vec3 d = base::Vec3{double(display[0]), double(display[1]), double(display[2])} - o;
    const base::Vec3 l = base::Vec3{double(location[0]), double(location[1]), double(location[2])} - o;
    const auto it = s.by_number.find(number);
    if (it != s.by_number.end()) {
        if (!(flags & tag_flag::change)) return tag_status::exists;
        pntag_record& t = *it->second;
        // The change is made on a copy, so every early return below leaves the record as it was.
        tag_data changed = pntag_to_data(t);
        if ((flags & tag_flag::text) && text) changed.text = *text;
        if (!text_fits(changed.text)) return tag_status::bad_number;
        if (!text_keepable(changed.text)) {
            say_text_has_tab(base::format(pn::translate("Tag %d is not changed:"), t.number));
            return tag_status::bad_number;
        }
        if (flags & tag_flag::display) changed.display = d;
        // Without the location flag the location is set to the display point, not left at its old
        // place; a caller that wants to keep a separate location must pass it again.
        changed.location = (flags & tag_flag::location) ? l : changed.display;
        if (flags & tag_flag::key) changed.key = key;
        // Kept in the tag file first: a change that cannot be written is not made.
        if (s.file && !append_tag(*s.file, s.file_map, changed, t.masks, true)) return tag_status::not_saved;
        // The changed tag is filed again at its new place.
        remove_from_tree(t);
        t.text = changed.text;
        t.display = changed.display;
        t.location = changed.location;
        t.key = changed.key;
        file_in_tree(t);
        return tag_status::done;
    }
    // A new tag must ask for exactly the next number: after 7 only 8 is taken. It must also bring
    // a text.
    if (number != s.last_number + 1 || number > tag_number_max || !text) return tag_status::bad_number;
    if (!(flags & tag_flag::display)) return tag_status::no_display_point;
    // The file may still give the tag a later number than the one asked for; only the status is
    // returned, so the caller does not learn of it here.
    return pntag_new((flags & tag_flag::location) ? l : d, d,
                     (flags & tag_flag::key) ? key : std::array<std::uint16_t, 4>{}, *text)
        .status;
}

int pntag_get_number(const pntag_record& tag) {
    return tag.number;
}

// A proposal only: the tag file may give the new tag a later number when it is placed.
int pntag_next_number() {
    return tags_globals().last_number + 1;
}

bool pntag_replace_text(pntag_record& t, std::string text) {
    tags_state& s = tags_globals();
    const std::string not_changed = base::format(pn::translate("Tag %d is not changed:"), t.number);
    if (!text_fits(text)) {
        say_text_too_long(not_changed);
        return false;
    }
    if (!text_keepable(text)) {
        say_text_has_tab(not_changed);
        return false;
    }
    if (s.file) {
        // Kept in the tag file first: a change that cannot be written is not made.
        tag_data changed = pntag_to_data(t);
        changed.text = text;
        if (!append_tag(*s.file, s.file_map, changed, t.masks, true)) {
            say_not_saved(not_changed);
            return false;
        }
    }
    // The text has no part in the tag's box, so the tag need not be filed in the tree again.
    t.text = std::move(text);
    return true;
}

tag_deleted pntag_delete(int number, int ask) {
    tags_state& s = tags_globals();
    // The question comes before the lookup, so it is asked even for a number that no tag has.
    if (ask) {
        const std::string line = base::format(" Delete tag %d ?", number);
        if (pn::ask_yes_no("Delete Tag", line, std::nullopt, std::nullopt, "Yes", "No", pn::answer_no, false,
                           -1, -1) != pn::answer_yes)
            return tag_deleted::declined;
    }
    const auto it = s.by_number.find(number);
    if (it == s.by_number.end()) return tag_deleted::not_found;
    // The file first: a deletion it cannot keep is not made, or the tag would come back at the next
    // start after everyone was told it had gone.
    if (s.file && !pntag_delete_by_number(*s.file, number)) {
        base::print_status("pntag_delete_by_number failed\n");
        // A failed deletion counts only while the file still holds the tag. If it does not,
        // nothing can come back at the next start, and the tag goes from memory as well.
        if (tagfile_holds(*s.file, number)) return tag_deleted::not_saved;
    }
    pntag_record& t = *it->second;
    // Tested before unlink, which already hands current on to the tag before.
    if (s.current == &t) {
        const std::string text = "Current tag was deleted.", title = "Information";
        pn::textwin_show_text(&text, &title, 1);
    }
    unlink(t);
    remove_from_tree(t);
    if (s.shown_current == &t) s.shown_current = nullptr;
    // Other programs may hold the tag's handle: it names nothing from now on.
    handles_forget(&t);
    // The hook gets the record while it is still whole; the erase after it frees the tag, and t
    // must not be used from there on.
    if (s.hooks.object_deleted) s.hooks.object_deleted(t);
    s.by_number.erase(it);
    return tag_deleted::done;
}

void pntag_say_not_deleted(int number) {
    base::print_status("%s\n%s\n", base::format(pn::translate("Tag %d is not deleted:"), number),
                       pn::translate("the tag file cannot be written."));
    pntag_report_cannot_save(base::format(pn::translate("Tag %d is not deleted."), number));
}

// Shows the current tag's text, sets the levels it was placed with, and moves the main view to its
// camera if that differs enough; otherwise the tag is only drawn over the image. A created tag
// leaves encircling as it is, a command may bring up the notices below, and the interface mode
// always restores the view.
void pntag_show_current(int mode) {
    tags_state& s = tags_globals();
    pntag_record* t = s.current;
    if (!t) return;
    view_record& v = view_at(view_main);
    if (!s.display && mode == tag_show_command)
        pn::error_box(pn::translate("Tag display is currently off"), std::nullopt, std::nullopt,
                      pn::box_warning, -1, -1);
    if (mode == tag_show_command && dset_settings().any_moved)
        pn::msg_field_set(
            pn::field_legend, winsys::justify_left,
            pn::translate("Some Display Sets are displayed different than their design file position"));
    if (mode != tag_show_created) views_leave_encircle(view_main);
    show_text(*t);
    bool changed = false;
    levels_state& l = levels_globals();
    // Both lengths bound the loop: a file loaded after the tag was made has no mask in it, and its
    // levels stay as they are.
    for (std::size_t i = 0; i < t->masks.size() && i < l.by_file.size(); ++i) {
        level_mask_node* n = l.by_file[i];
        if (!n) continue;
        if (n->low[view_main] != t->masks[i].low) {
            n->low[view_main] = t->masks[i].low;
            changed = true;
        }
        if (n->high[view_main] != t->masks[i].high) {
            n->high[view_main] = t->masks[i].high;
            changed = true;
        }
    }
    // Raised once for all files together, and only when a mask really changed.
    if (changed) ++l.generation;
    // Works back from the stored angle with the window's present width, so the same angle is seen
    // in a window of another size: 90 degrees at a width of 800 gives 400. A tag without an angle
    // uses its stored distance.
    const double distance = t->view_angle != 0
                                ? double(v.width) / (2 * std::tan(t->view_angle * half_angle_radians))
                                : t->screen_dist;
    const double up_norm = dot(t->up, t->up);
    // A tag without an up vector gives 0, which lies outside the bounds and so leads to a restore.
    const double r = up_norm > 0 ? dot(v.up, t->up) / up_norm : 0;
    const bool restore = mode == tag_show_interface || changed || differs(t->target, v.target) ||
                         differs(t->eye, v.eye) || !(r > up_ratio_low && r < up_ratio_high) ||
                         std::abs(t->far_clip - v.far_clip) >= view_tolerance ||
                         std::abs(t->near_clip - v.near_clip) >= view_tolerance ||
                         std::abs(distance - v.screen_dist) >= view_tolerance;
    // The other views draw the current tag in its own colour too (or alone, with "tags one"): they
    // are drawn again for a new one.
    const bool new_current = s.shown_current != t;
    if (!restore) {
        if (level_is_on(0, 0, view_main)) {
            // The tag shown before keeps the current tag's colour in the image unless drawn again.
            if (s.shown_current && s.shown_current != t) pntag_draw_current_in_view(s.shown_current, v);
            pntag_draw_current_in_view(t, v);
        }
        // Set only after the drawing above, which needs to know the tag shown before. new_current
        // was worked out earlier for the same reason.
        s.shown_current = t;
        if (new_current) pntag_redraw_views(view_main + 1);
        return;
    }
    v.target = t->target;
    v.eye = t->eye;
    v.up = t->up;
    v.screen_dist = distance;
    v.far_clip = t->far_clip;
    v.near_clip = t->near_clip;
    v.perspective = int(t->projection & 1u);
    // The new masks have to be applied before the view is drawn again below, or the image would
    // show the old levels.
    if (changed) levels_apply_all();
    views_overlays_update(4);
    view_update(v);
    pntag_draw_current_in_view(t, view_at(view_main));
    s.shown_current = t;
    if (new_current) pntag_redraw_views(view_main + 1);
}

// ---- The tag file --------------------------------------------------------------------------------

tag_data pntag_to_data(const pntag_record& t) {
    // A full copy for the tag file: callers alter the copy, write it, and change the record only
    // once the write has worked.
    tag_data d;
    d.number = t.number;
    d.size = t.size;
    d.location = t.location;
    d.display = t.display;
    d.text = t.text;
    d.key = t.key;
    d.settings.up = t.up;
    d.settings.screen_dist = t.screen_dist;
    d.settings.view_angle = t.view_angle;
    d.settings.eye = t.eye;
    d.settings.target = t.target;
    d.settings.near_clip = t.near_clip;
    d.settings.far_clip = t.far_clip;
    d.settings.perspective = int(t.projection & 1u);
    d.action = t.action;
    return d;
}

// One box for each opened tag file: the flag is cleared when a file is opened or the tags are
// reset. The reason line is left out when no file is open or the file has recorded no error.
void pntag_report_cannot_save(const std::string& what_happened) {
    tags_state& s = tags_globals();
    if (s.cannot_save_said) return;
    s.cannot_save_said = true;
    const std::string reason = s.file && !s.file->last_error.empty() ? s.file->last_error : std::string();
    pn::error_box_flagged(pn::translate("     The Tag File cannot be written."),
                          pn::box_text("     " + what_happened),
                          reason.empty() ? std::nullopt : pn::box_text(reason), pn::box_warning, -1, -1);
}

// To be called again whenever the loaded files or the tag file's slots change: append_tag relies
// on this map to put each file's levels into the right slot.
void pntag_load_level_masks() {
    tags_state& s = tags_globals();
    s.file_map = s.file ? build_map(tagfile_files(*s.file)) : std::vector<int>{};
}

void pntag_open_file(const std::string& path) {
    tags_state& s = tags_globals();
    s.file.reset();
    s.file_map.clear();
    s.cannot_save_said = false;
    tag_open_status status = tag_open_status::failed;
    std::string failure;
    s.file = pntag_file_open(path, &status, origin(), &failure);
    s.file_name = path;
    if (s.file)
        for (const std::string& problem : s.file->problems)
            base::print_status("%s\n", pn::translate(problem));
    if (!s.file) {
        // The box keeps its words; why the file was refused goes where refused files are named.
        if (!failure.empty()) base::print_status("%s\n", base::text_of_host_name(failure));
        pn::error_box_flagged(pn::translate("     Could not Open/Create Tag File."),
                              pn::translate("     Tags placed will not be saved."), std::nullopt,
                              pn::box_warning, -1, -1);
        return;
    }
    // Taken once before reading, as the base for every tag: loaded files that the tag file does
    // not name get these masks.
    const std::vector<level_pair> saved = current_masks();
    tag_data tag;
    std::vector<int> map;
    std::size_t mapped_files = 0;
    while (tagfile_read_tag(*s.file, tag)) {
        const std::vector<tag_writer::file_slot>& files = tagfile_read_files(*s.file);
        // Slots can be added while the file is read, so a new count means that the map is out of
        // date. Building it only then spares the name matching for each tag.
        if (files.size() != mapped_files) {
            map = build_map(files);
            mapped_files = files.size();
        }
        const std::vector<level_pair> masks = mapped_masks(saved, files, map);
        tag_new_fields f;
        f.location = tag.location;
        f.display = tag.display;
        f.number = tag.number;
        f.size = tag.size;
        f.text = std::move(tag.text);
        f.target = tag.settings.target;
        f.screen_dist = tag.settings.screen_dist;
        f.view_angle = tag.settings.view_angle;
        f.eye = tag.settings.eye;
        f.up = tag.settings.up;
        f.near_clip = tag.settings.near_clip;
        f.far_clip = tag.settings.far_clip;
        f.perspective = tag.settings.perspective;
        f.action = std::move(tag.action);
        f.key = tag.key;
        pntag_new_record(std::move(f), &masks);
    }
    // Every loaded file gets a slot in the tag file, so that the levels of tags written later can
    // be stored for it. The map is built after this, as it has to cover the new slots too.
    if (!s.file->read_only)
        for (const std::string& name : loaded_file_names())
            if (!name.empty()) tagfile_write_file(*s.file, name);
    pntag_load_level_masks();
    s.last_number = s.file->last_read_number;
    if (s.file->read_only)
        pntag_report_cannot_save(std::string(pn::translate("Tags cannot be placed, changed or deleted.")));
    // The current tag is the last one read.
    if (s.list) s.current = s.list->prev;
}

void pntag_open_file_for_design(const std::string& design_path) {
    pntag_open_file(base::companion_file_name(design_path, "tag"));
}

// Writes all tags afresh into a buffer and replaces the file at path in one step; the open tag
// file and its map are not used. Slots are numbered anew from the loaded files, so only those
// files' levels are written.
bool pntag_rewrite_file(const std::string& path, std::string* error) {
    tags_state& s = tags_globals();
    tag_writer w;
    w.origin = origin();
    const std::vector<std::string> names = loaded_file_names();
    std::vector<int> map;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        const int n = tag_writer_file(w, names[i]);
        // The writer decides the slot number, so the map grows to reach it, with -1 in any gap. It
        // leads from the slot back to the loaded file number i.
        if (std::size_t(n) >= map.size()) map.resize(std::size_t(n) + 1, -1);
        map[std::size_t(n)] = int(i);
    }
    if (s.list) {
        pntag_record* t = s.list;
        // The ring has no end mark: the walk runs until it is back at the head, and the test for
        // an empty list has to come before it.
        do {
            std::vector<level_pair> masks(w.files.size());
            for (std::size_t j = 0; j < w.files.size(); ++j) {
                masks[j] = w.files[j].masks;
                if (j < map.size() && map[j] >= 0 && std::size_t(map[j]) < t->masks.size())
                    masks[j] = t->masks[std::size_t(map[j])];
            }
            tag_writer_level(w, masks);
            tag_data d = pntag_to_data(*t);
            tag_writer_tag(w, d);
            // The action is written as a record of its own after its tag, and only for tags that
            // have one.
            if (t->action) tag_writer_action(w, t->number, *t->action);
            t = t->next;
        } while (t != s.list);
    }
    try {
        base::replace_file(path,
                           std::span(reinterpret_cast<const std::uint8_t*>(w.out.data()), w.out.size()));
    } catch (const std::exception& e) {
        // A failed replacement comes as an exception and is turned into false here; the text is
        // passed on only to a caller that gave a place for it.
        if (error) *error = e.what();
        return false;
    }
    return true;
}
