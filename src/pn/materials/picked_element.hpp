// The material of an element the user picks in the views, as the material forms show it.
#pragma once

#include <optional>
#include <string>

#include "pn/materials/mat_record.hpp"

struct display_object;

/// The values shown for an element: from its display set's override symbology when that colours
/// it, else from its own record; the colour and the four shares of its words, the rest defaults.
mat_values mat_values_from_symbology(const display_object& object);

struct mat_picked_element {
    std::string file; ///< directory and name of the element's design file
    int level = 0;
    int colour = 0;
    mat_values values;
};
/// Lets the user pick an element ("Select object"); nullopt when none was accepted.
std::optional<mat_picked_element> mat_show_picked();
