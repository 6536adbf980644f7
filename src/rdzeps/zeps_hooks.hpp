// Calls from the loader up into the application: the loaded-file table, level settings, the
// saved-view module's view files and named views, and loading progress.
//
// The loader sits below the display objects and the application. It declares here the least it
// needs of them; the application fills the struct once at start-up. Every hook that is left empty
// behaves as "nothing there": no view data, no named views, no table entries.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "base/vec.hpp"

struct zeps_file;
struct zeps_element;

/// The first view that start-up shows, derived from the master's "$viewfinder" named view.
struct zeps_first_view {
    base::Mat3 rotation;
    base::Vec3 eye;
    base::Vec3 screen_offset;
    int width = 0;
    int height = 0;
    base::Vec3 sun;
    double ambient = 0;
    double fog = 0;
};

struct zeps_load_hooks {
    /// Loaded-file table: a reference is about to be read by pass 2 (path found, its context, the
    /// attachment element), and it has been read.
    std::function<void(const std::string& path, zeps_file& file, const zeps_element& attachment)>
        begin_reference;
    std::function<void()> end_reference;
    /// Level settings: a reference first opened during pass 2 adds its level masks.
    std::function<void(zeps_file& file)> levels_add_file;

    /// View files: reads the data kept for the master beside the design file (named views into
    /// file.named_views, motion parameters, perhaps a colour table and ranges).
    std::function<void(zeps_file& master, const std::string& path)> load_view_data;
    /// Writes the master's view data when loading ends.
    std::function<void(zeps_file& master, const std::string& name)> save_view_data;
    /// Builds the file's "$viewfinder" named view from a design-file header element.
    std::function<void(zeps_file& file, const zeps_element& header)> view_from_header;
    /// Builds the file's "$viewfinder" named view from the DXF reader's active viewport element.
    std::function<void(zeps_file& file, const zeps_element& viewport)> view_from_dxf_viewport;
    /// The first view from the master's "$viewfinder" named view; nullopt when that view is missing.
    std::function<std::optional<zeps_first_view>(zeps_file& master)> first_view;
    /// After a change of the parameter list: re-captures the motion values of the file's named views.
    std::function<void(zeps_file& file)> recapture_params;

    /// Called by pass 2 a few times a second (never per element), to present what was placed and to
    /// look at pending input. It may call zeps_abort_load.
    std::function<void()> progress;
};

/// Installs the hooks for the rest of the run (an empty struct restores "nothing there").
void zeps_set_hooks(zeps_load_hooks hooks);
const zeps_load_hooks& zeps_hooks();
