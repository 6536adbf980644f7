// Parametric motion: named parameters defined by motion-command texts in a design file, and the
// per-level 4 x 4 matrices through which everything on a parameter's levels moves.
//
// A file's parameters are kept in descending order of their defining level. Building the motion
// table of a file composes, per level, the matrix of every parameter that lists the level; the
// loader maps every coordinate read from the file through the matrix of its level.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/vec.hpp"
#include "rdzeps/zeps_file.hpp"

inline constexpr std::size_t zeps_parameter_name_max = 17;

struct zeps_parameter {
    std::string name; ///< at most 17 characters
    char kind = 0;    ///< 'r' rotate, 's' scale, 't' translate
    int level = 0;
    int reference_number = 0;
    base::Vec3 origin, x_axis, y_axis; ///< relative to the global origin
    double value = 0;
    double base_value = 0; ///< the value at which the geometry is as drawn
    double minimum = 0, maximum = 0;
    std::uint32_t levels_1_32 = 0;
    std::uint32_t levels_33_64 = 0; ///< bit 31 (level 0) always clear
};

/// Adds a parameter to the file from a command word ("$rlwrotate" and the like) and sets the
/// motion-in-force flag.
void zeps_add_parameter(zeps_file& file, int level, const base::Vec3& origin, const base::Vec3& x_axis,
                        const base::Vec3& y_axis, std::string_view command_word, std::string_view name,
                        double value, double minimum, double maximum, std::uint32_t levels_1_32,
                        std::uint32_t levels_33_64, int reference_number);
void zeps_free_parameter_list(zeps_file& file);
/// Sets the value of every parameter of that name, limited to its minimum and maximum.
void zeps_param_set_by_name(zeps_file& file, std::string_view name, double value);
/// Builds or rebuilds the file's motion table from its parameters.
void zeps_build_motion_table(zeps_file& file);
/// Maps values through the motion of the level in the file of that reference number ('p','o'
/// points, 'u' directions, 's' sizes; no kinds: all points; "e" with two values: eye and view
/// direction, mapped backwards). False when the motion cannot be applied (values unchanged).
bool zeps_motion_apply(int reference_number, int level, std::span<base::Vec3> values,
                       std::span<const char> kinds);
/// True when the file's motion table holds a matrix for the level.
bool zeps_motion_level_active(int reference_number, int level);
/// out = a x b.
zeps_matrix4 zeps_matrix4_multiply(const zeps_matrix4& a, const zeps_matrix4& b);
/// Solves M x (p, 1) ~ point projectively for p; false (point unchanged) when singular.
bool zeps_motion_inverse_point(const zeps_matrix4& m, base::Vec3& point);
/// The parameter's frame moved by the motion of its own level; returns what the motion gave.
bool zeps_param_frame(const zeps_parameter& p, base::Vec3& origin, base::Vec3& x_axis, base::Vec3& y_axis);

/// Stores the value unchanged.
void zeps_param_set_value(zeps_parameter& p, double value);
/// Walks the parameters of all files in chain order: with null the first one, else the one after
/// the cursor; null after the last.
const zeps_parameter* zeps_next_parameter(const zeps_parameter* cursor);

/// Set whenever a parameter is added; cleared by zeps_free_parameters.
bool zeps_motion_in_force();
/// Frees the parameters of every file of the chain and clears the flag. A file that has no motion
/// table yet is first given the one its parameters make, as the second pass would build it: the
/// pass reads the parameters again, and its elements move as they did.
void zeps_free_parameters();
/// Sets the parameter of that name in every file.
void zeps_set_parameter_value(std::string_view name, double value);
/// Rebuilds the motion table of every file that has parameters.
void zeps_update_parameter_transforms();
