// A file's named views as the loader offers them: thin operations over the saved-view module's list
// of the file (zeps_file::named_views), which that module supplies through the hooks below. Without
// the hooks a file has no named views and every operation finds nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/vec.hpp"
#include "rdzeps/zeps_file.hpp"
#include "rdzeps/zeps_lights.hpp"

struct zeps_named_view;

/// The camera fields of a named view.
struct zeps_viewfinder {
    base::Vec3 eye, target, up, tilt;
    int width = 0, height = 0;
    double eye_distance = 0;
    bool perspective = false;
};

struct zeps_named_view_ops {
    std::function<zeps_named_view*(zeps_named_view_list* list, std::string_view name)> find;
    std::function<zeps_named_view*(std::shared_ptr<zeps_named_view_list>& list, std::string_view name)>
        find_or_add;
    std::function<void(std::shared_ptr<zeps_named_view_list>& list, zeps_named_view* view)> remove;
    /// Copies the camera out (and sets the motion parameters from the view while motion is in force).
    std::function<zeps_viewfinder(zeps_named_view* view)> get;
    std::function<base::Vec3(const zeps_named_view* view)> sun;
    std::function<void(zeps_named_view* view, const base::Vec3& sun)> set_sun;
    std::function<void(zeps_named_view_list* list, int first_frame, int last_frame)> tween_build;
    std::function<void(zeps_named_view_list* list)> recapture_params;
};
void zeps_set_named_view_ops(zeps_named_view_ops ops);

/// The file's view of that name, or null.
zeps_named_view* zeps_find_view(const zeps_file& file, std::string_view name);
zeps_named_view* zeps_find_or_add_view(zeps_file& file, std::string_view name);
void zeps_remove_view(zeps_file& file, zeps_named_view* view);

/// The camera of the file's "$viewfinder" view; nullopt when there is none.
std::optional<zeps_viewfinder> zeps_get_viewfinder(const zeps_file& file);
/// Stores the sun vector of the file's "$viewfinder" view (nothing when there is none).
void zeps_set_viewfinder_sun(const zeps_file& file, const base::Vec3& sun);
/// The render list of the master and its references, headed by the sun of its "$viewfinder" view.
std::vector<zeps_light> zeps_viewfinder_light(const zeps_file& master);
/// Fits the in-between views of the frames; the first call of a run re-captures the views'
/// motion values first.
void zeps_tween_views(const zeps_file& file, int first_frame, int last_frame);
