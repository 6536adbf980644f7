// How the loader reaches the saved-view module: the named-view operations on its file records and
// the view-data calls made as the master is opened and closed. The shell installs both at start-up.
#pragma once

#include <cstdint>

#include "rdzeps/zeps_hooks.hpp"

/// Installs the named-view operations (with the in-between views) in the loader.
void saved_views_install_named_view_ops();
/// Fills the view-data entries of the loader's hooks: reading the master's named views and design
/// data when it is opened (view file, else view and animation file), writing the view file when it
/// is closed, the first view from "$viewfinder", the DXF viewport's view and the re-capture of the
/// motion values. The other entries are left as they are.
void saved_views_fill_loader_hooks(zeps_load_hooks& hooks);
/// The first camera of a view window: the view file's last view of that number, else the master's
/// named view of the window's name ("$viewfinder", "$plan", "$elevation"). False when neither is
/// there and the view keeps the camera it has.
bool vw_recall_start_view(int view_number);
/// At a first start, when the master had no view file as start-up began (`view_file_existed`,
/// looked at before loading): builds the saved views from its named views and writes the view
/// file. The background colour is the one the start-up view uses.
void saved_views_first_start(std::uint32_t background, bool view_file_existed);
