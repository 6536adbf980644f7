// Conversions between the design file's named views, the view records and saved views: the
// saved views built from the named views at a first start, the export of a group as named views
// with the view and animation text file, and the last main view stored as "$viewfinder".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pn/model/named_views.hpp"
#include "pn/saved_views/saved_views.hpp"

struct zeps_file;

inline constexpr std::string_view named_viewfinder = "$viewfinder";
inline constexpr std::string_view named_plan = "$plan";
/// Written by the export; start-up reads the elevation camera as named_elevation_read.
inline constexpr std::string_view named_elevation_written = "$elev";
inline constexpr std::string_view named_elevation_read = "$elevation";
/// Recall masks of the export (eye, centre, sun, cone, ambient, brightness, levels) and of the
/// view-file viewfinder (the same without levels).
inline constexpr int export_recall_mask = 0x9A7;
inline constexpr int viewfinder_recall_mask = 0x1A7;
/// Window of the stand-in view record that a stored viewfinder is made in.
inline constexpr int viewfinder_width = 640, viewfinder_height = 480;

/// Stores view record `view_number` into the master's named view of that name (found or added),
/// with frame 0; returns it, or null without a master.
named_view* named_view_from_view(int view_number, std::string_view name);
/// The same for the main view, keeping its frame number.
named_view* named_view_from_main_view(std::string_view name);
/// Stores a view record into a named view of a file's list.
named_view& named_view_from_record(const view_record& view, zeps_file& file, std::string_view name);
/// Applies a named view to view record `view_number` (nothing for null).
void named_view_to_view(const named_view* view, int view_number = view_main);
/// Builds the saved views of the selected (first main-view) group from the master's named views
/// whose names do not begin with '$', and writes the view file.
bool views_import_named(std::uint32_t background);
/// Replaces the master's named views by the group's views (S, or the main view when null, as
/// "$viewfinder", with "$plan" and "$elev") and writes the view and animation file under
/// `file_name`, with the design data on request. False when the file could not be written.
bool named_views_from_group(const std::string& file_name, const saved_view* s, const view_group* group,
                            bool design_data);
/// Stores the saved view as the file's named view "$viewfinder".
void viewfinder_from_view(const saved_view& view, zeps_file& file);
