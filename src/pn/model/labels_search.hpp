// "Find object": browsing the objects that meet the criteria of the object search form.
//
// The search form (display sets) fills the found list; each object shown while the user browses it is
// described with its labels in the text window, the main view is fitted to its element, and every
// object of the element is highlighted. The forms, views and highlighting belong to higher layers,
// which fill the hooks; unset hooks do nothing, and without a search form nothing is found.
#pragma once

#include <functional>
#include <vector>

#include "base/vec.hpp"
#include "pn/model/display_object.hpp"

/// The key-in, menu entry and help text of the command.
inline constexpr const char* find_object_keyin = "find object";
inline constexpr int find_object_menu_id = 4110;
inline constexpr const char* find_object_help = "Search for graphic objects meeting criteria";
inline constexpr const char* find_object_caption = "&Find Object...";
/// Directions the main view is fitted along at most.
inline constexpr int object_search_fit_directions = 6;

struct object_search_hooks {
    /// Greys (false) or enables (true) the menu bar.
    std::function<void(bool enabled)> menu_bar;
    /// Runs the object search form, which fills found; false when it was cancelled.
    std::function<bool(std::vector<display_object*>& found)> search_form;
    std::function<void()> textwin_clear;
    /// Ends the highlight in every view.
    std::function<void()> highlight_end;
    /// Highlights one object in every view.
    std::function<void(display_object&)> highlight_object;
    /// The main view, and the directions it is fitted along (at most six); returns their count.
    std::function<const view_record*()> main_view;
    std::function<int(base::Vec3* directions)> fit_directions;
    /// Fits the main view to the extreme points found along the directions.
    std::function<void(int n, const base::Vec3* points, const base::Vec3* directions)> fit_extents;
    /// Shows the object's description and labels in the text window (object_describe, mode 1).
    std::function<void(display_object&)> describe;
    /// Lets the user browse the found list, calling pick for each object shown; true when accepted.
    std::function<bool(std::vector<display_object*>& found, const std::function<void(display_object&)>& pick)>
        browse;
    /// Keeps a copy of the main view; the function returned puts it back when the view changed (with
    /// its overlays and an update).
    std::function<std::function<void()>()> keep_main_view;
};
void object_search_set_hooks(object_search_hooks hooks);

/// Shows one found object: its labels, the main view fitted to its element, the element highlighted.
void object_search_pick(display_object& object);

/// The "find object" command.
void find_object();
