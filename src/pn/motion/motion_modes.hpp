// Motion modes, encircle motion and the list of objects drawn first.
//
// In normal motion the eye moves freely. In encircle motion the target is pinned to the encircle
// point and every input moves the eye over the sphere of the encircle radius around it, or along one
// of two vertical circles on that sphere (the tracks). A display-set move hands the same input to the
// display sets. The circle of the current track is computed here from the eye and the point, and a
// step whose circle or radius has shrunk to nothing is skipped, so no input can make the eye
// non-finite. The draw-first list holds the objects near the encircle point (or along the line of
// sight) that the renderer draws before all others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/vec.hpp"
#include "pn/render/traversal.hpp"

/// Values of motion_mode.
inline constexpr int motion_mode_encircle = 1;
inline constexpr int motion_mode_encircle_pick = 2;
inline constexpr int motion_mode_normal = 4;
inline constexpr int motion_mode_dset = 8;
inline constexpr int motion_mode_dset_pick = 16;
inline constexpr int motion_mode_spare32 = 32;
inline constexpr int motion_mode_spare64 = 64;

/// Encircle tracks: the sphere, the vertical circle through eye and point, the one across it.
enum encircle_track_code : int { track_free = 0, track_through = 1, track_across = 2 };

/// The shortest circle or radius a step may work on, design units.
inline constexpr double encircle_degenerate = 1e-9;

struct motion_mode_state {
    int motion_mode = motion_mode_normal;
    base::Vec3 encircle_point;
    int encircle_first_pick = 1;
    double encircle_radius = 0;
    double encircle_radius_base = 0;
    double saved_near_clip = 0, saved_far_clip = 0;
    int encircle_track = track_free;
    base::Vec3 circle_centre;
    double circle_radius = 0;
    base::Vec2 circle_axis{1, 0}; ///< unit horizontal direction of the circle's plane (east, north)
    int encircle_direction_reference = 0;
    int encircle_show_radius = 1;
    int mode_cycle_cancel = 0;
    int linear_track = 0;
    /// The draw-first list: nodes in list order, linked through next; members for the duplicate test.
    std::vector<std::unique_ptr<display_first_node>> display_first;
    std::unordered_set<display_object*> display_first_members;
    /// Nodes before this index are the list's persistent part; -1 when no motion marked it.
    long linear_track_mark = -1;
};
motion_mode_state& motion_mode_globals();
void motion_mode_reset_state();

/// Leaves the old mode and enters the new one (unknown values become normal); the axis-lock result.
int motion_mode_set(int mode);
/// The position form's mode button.
void motion_mode_cycle();
/// Back to normal motion, with the position form brought up to date.
int motion_mode_reset();
void motion_mode_reset2();

/// The interactive encircle start, and the same start at a given point.
void encircle_pick();
void encircle_start(const base::Vec3& point);
void encircle_leave();
void encircle_reset_clip();
void encircle_scale_radius(double factor);
/// A typed radius (coordinate text); empty or zero text changes nothing.
void encircle_radius_entry(const std::string& text);
void encircle_dial_move(int which);
/// Moves the eye about the point by degrees (on the track's circle, or about the vertical).
void encircle_orbit(double degrees, int redraw);
void encircle_eye_on_circle(double radians);
/// Puts the eye on the sphere at the bearing and elevation (degrees) seen from the point.
void encircle_sphere_point(double bearing, double elevation);
/// Recomputes the current track's circle and the eye's angle on it.
void encircle_track_setup();
/// The same without measuring the eye's angle (the stored angle stands).
void encircle_circle_compute(bool measure);
void encircle_move_view(const base::Vec3& t, const base::Vec3& r);
void encircle_move_north(const base::Vec3& t, const base::Vec3& r);
void encircle_move_track(const base::Vec3& t, const base::Vec3& r);

/// Sets the axis lock that the device handler reads, and the direction reference copy.
int motion_set_axis_lock_mode(int mode);
void motion_set_direction_reference(int reference);

/// Key-ins "linear on" and "linear off".
int linear_on(int);
int linear_off(int);

/// The draw-first list.
void encircle_build_display_first();
int display_first_add(display_object* object);
void display_first_clear();
display_first_node* display_first_head();
/// Linear track: mark the persistent part, add the objects along the line of sight, trim.
void display_first_mark();
void display_first_extend_along_sight();
void display_first_trim();
