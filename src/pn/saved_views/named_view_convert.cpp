// Named views to and from view records and saved views.
#include "pn/saved_views/named_view_convert.hpp"

#include <algorithm>

#include "base/text_lines.hpp"
#include "pn/render/camera.hpp"
#include "pn/render/view_table.hpp"
#include "pn/saved_views/afile.hpp"
#include "pn/saved_views/view_file.hpp"
#include "pn/views/design_space.hpp"
#include "rdzeps/zeps_file.hpp"

namespace {

/// Ten times the view record's ambient is what a named view keeps.
constexpr double named_ambient_scale = 10;

// The unit vector to the right of the line of sight, level with the ground: looking along +y gives
// (1, 0, 0). Looking straight up or down makes the cross product zero, and the x axis serves
// instead of a division by zero.
base::Vec3 horizontal_right(const view_record& r) {
    base::Vec3 right = base::cross(r.target - r.eye, base::Vec3{0, 0, 1});
    double len = base::length(right);
    return len > 0 ? right * (1 / len) : base::Vec3{1, 0, 0};
}

// Names beginning with '$' belong to the program. The import passes over them and the export does
// not delete them. An empty name counts as a user's view.
bool is_program_view(const named_view& v) {
    return !v.name.empty() && v.name.front() == '$';
}

/// Puts a view record back into the table's slot when it goes out of scope.
class view_swap {
  public:
    // The whole record is copied before the slot is touched. Only the record is put back, so a
    // caller that needs its camera must set it up again.
    explicit view_swap(int number) : number_(number), kept_(view_at(number)) {}
    ~view_swap() { view_at(number_) = kept_; }
    view_swap(const view_swap&) = delete;
    view_swap& operator=(const view_swap&) = delete;
    const view_record& kept() const { return kept_; }

  private:
    int number_;
    view_record kept_;
};

} // namespace

named_view& named_view_from_record(const view_record& r, zeps_file& file, std::string_view name) {
    // A view already bearing this name is overwritten, so storing under one name twice leaves the
    // second contents.
    named_view& v = named_view_find_or_add(file.named_views, name);
    named_view_fields f;
    f.eye = r.eye;
    f.target = r.target;
    f.up = r.up;
    f.tilt = r.tilt;
    f.width = r.width;
    f.height = r.height;
    f.aspect = 1.0;
    f.eye_screen_distance = r.screen_dist;
    f.perspective = r.perspective != 0;
    f.fix_target = r.fix_target != 0;
    f.base_point = r.eye;
    f.base_x = horizontal_right(r);
    f.base_y = {0, 0, 1};
    f.sun = r.sun;
    f.frame = 0;
    // A record's ambient of 0.3 is stored as 3; named_view_to_view divides by the same factor.
    f.ambient = r.ambient * named_ambient_scale;
    f.brightness = r.brightness;
    f.fog = r.fog;
    named_view_set(v, f);
    return v;
}

named_view* named_view_from_view(int view_number, std::string_view name) {
    zeps_file* master = zeps_master_file();
    if (!master || view_number < 0 || view_number >= view_table_size) return nullptr;
    return &named_view_from_record(view_at(view_number), *master, name);
}

named_view* named_view_from_main_view(std::string_view name) {
    named_view* v = named_view_from_view(view_main, name);
    // The shared routine stores frame 0, so the number is filled in afterwards from the record.
    if (v) v->frame = view_at(view_main).frame;
    return v;
}

// The inverse of named_view_from_record for the fields both sides use. The record's own width and
// height are kept, as they describe the window on screen.
void named_view_to_view(const named_view* nv, int view_number) {
    if (!nv || view_number < 0 || view_number >= view_table_size) return;
    named_view& v = const_cast<named_view&>(*nv);
    named_view_fields f = named_view_get(v);
    view_record& r = view_at(view_number);
    r.eye = f.eye;
    r.target = f.target;
    r.up = f.up;
    r.tilt = f.tilt;
    r.screen_dist = f.eye_screen_distance;
    r.sun = f.sun;
    r.frame = f.frame;
    r.ambient = f.ambient / named_ambient_scale;
    r.perspective = f.perspective ? 1 : 0;
    r.fix_target = f.fix_target ? 1 : 0;
    r.brightness = f.brightness;
    r.fog = f.fog;
    // The record's width scales its distance to this window; a view without one keeps the distance.
    if (f.width > 0) r.screen_dist *= double(r.width) / f.width;
    // A design file's views are kept in doubles and may stand beyond what the space can hold.
    view_hold_in_design_space(r);
}

bool views_import_named(std::uint32_t background) {
    zeps_file* master = zeps_master_file();
    bool written = false;
    {
        // The main view's slot serves as workbench, since vw_capture reads from a numbered view.
        // The block ends the swap, and so restores the record, before the camera is set up below.
        view_swap kept(view_main);
        vw_load_groups(std::nullopt);
        view_group* g = current_group();
        if (g && master) {
            for (named_view* nv : named_view_records(master->named_views.get())) {
                if (is_program_view(*nv)) continue;
                named_view_to_view(nv, view_main);
                view_record& r = view_at(view_main);
                // The record was just overwritten, so its camera is brought into line before the
                // view is captured.
                view_setup_camera(r);
                r.view_flags |= view_display::shaded;
                r.background = background;
                saved_view& sv = vw_view_new(*g);
                vw_capture(sv, view_main, true);
                sv.manips = -1;
                // Named views may have blank names; the view file keeps names without outer blanks.
                sv.name = std::string(base::trim_blanks(nv->name));
                sv.num = nv->frame;
            }
            // Views were appended in the order of the named view list, so the group is sorted
            // once, after the last one.
            vw_group_sort_views(*g);
        }
    }
    // The user's record is back in its slot by now, but the camera was last set up for an imported
    // view.
    view_setup_camera(view_at(view_main));
    written = pvf_write(saved_views().view_file_path);
    vw_data_free();
    return written;
}

bool named_views_from_group(const std::string& file_name, const saved_view* s, const view_group* group,
                            bool design_data) {
    zeps_file* master = zeps_master_file();
    if (!master) return false;
    for (named_view* nv : named_view_records(master->named_views.get()))
        if (!is_program_view(*nv)) named_view_remove(master->named_views, nv);

    // The export passes each view through the main view, so its state is captured first. Frame,
    // up, tilt, fog and fixed target are saved separately and put back by hand at the end.
    saved_view kept;
    vw_capture(kept, view_main, true);
    view_record& main = view_at(view_main);
    const int kept_frame = main.frame;
    const base::Vec3 kept_up = main.up, kept_tilt = main.tilt;
    const double kept_fog = main.fog;
    const int kept_fix_target = main.fix_target;
    // Common neutral values, so that the exported views do not take on the tilt, fog or up
    // direction the user happened to have.
    main.up = {0, 0, 1};
    main.tilt = {};
    main.fog = 0;
    main.fix_target = 0;

    if (group) {
        for (const auto& v : group->views) {
            if (!v) continue;
            vw_recall(*v, view_main, false, export_recall_mask, true);
            view_compute_sun_vector(view_at(view_main));
            // Must precede the call below, which copies the frame number out of the record. Views
            // of the same name share one named view, and the last one wins.
            view_at(view_main).frame = v->num;
            named_view_from_main_view(v->name);
        }
    }
    // Falls back on the view captured at the start, because the main view itself now shows the
    // last view of the group.
    const saved_view& current = s ? *s : kept;
    auto store_program_views = [&](const saved_view& v) {
        vw_recall(v, view_main, true, export_recall_mask, true);
        view_compute_sun_vector(view_at(view_main));
    };
    // Sets the views from which the three program views are then stored, so it has to run first
    // and after the loop over the group.
    store_program_views(current);
    named_view_from_view(view_main, named_viewfinder);
    named_view_from_view(view_plan, named_plan);
    named_view_from_view(view_elevation, named_elevation_written);

    saved_views_store_levels();
    // The result is kept and not acted on, so the user's view is restored after a failed write
    // too.
    bool written = afile_save_views(*master, file_name, design_data);

    store_program_views(kept);
    view_record& back = view_at(view_main);
    back.frame = kept_frame;
    back.up = kept_up;
    back.tilt = kept_tilt;
    back.fog = kept_fog;
    back.fix_target = kept_fix_target;
    saved_views_store_levels();
    return written;
}

void viewfinder_from_view(const saved_view& saved, zeps_file& file) {
    view_swap kept(view_main);
    // A fresh record of fixed window size replaces the main view, so the stored result does not
    // depend on the current window. The swap restores the real record on return, after the named
    // view was made.
    view_record stand_in;
    stand_in.view_number = view_main;
    stand_in.up = {0, 0, 1};
    stand_in.perspective = 1;
    stand_in.width = viewfinder_width;
    stand_in.height = viewfinder_height;
    view_at(view_main) = stand_in;
    vw_recall(saved, view_main, false, viewfinder_recall_mask, true);
    view_compute_sun_vector(view_at(view_main));
    named_view_from_record(view_at(view_main), file, named_viewfinder);
}
