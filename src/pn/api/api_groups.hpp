// The request groups: each fills its entries of the function table from its own file. A group that
// comes later adds its filler here and one call in api_fill_function_table.
#pragma once

#include <cstdint>

#include "base/vec.hpp"

/// Function 0.
void api_fill_transport_requests();
/// Views and saved views: 1, 2, 14, 18, 24, 25, 36, 38, 39, 40 to 44, 61.
void api_fill_view_requests();
/// User input and highlighting: 4, 5, 6, 21, 26, 62, 65, 66.
void api_fill_input_requests();
/// Elements, files and labels: 8, 13, 15, 45 to 49, 52.
void api_fill_element_requests();
/// Output and program: 3, 7, 16, 19, 37, 50, 51, 63, 64, 76.
void api_fill_program_requests();
/// Annotations placed by client programs: 67 to 70.
void api_fill_annotation_requests();
/// Display sets: 9 to 12, 28 to 32, 34, 35, 78; the element search 33 and labels of many elements 77.
void api_fill_dset_requests();
/// Tags and the text window's edit field: 17, 20, 23, 53 to 57.
void api_fill_tag_requests();

/// A client's point (origin included) as a point of the loaded model, and back.
base::Vec3 api_point_in(std::int32_t x, std::int32_t y, std::int32_t z);
void api_point_out(const base::Vec3& p, std::int32_t& x, std::int32_t& y, std::int32_t& z);
/// Whether a view mask names one of the three views.
inline bool api_mask_has_view(std::uint32_t mask) {
    return (mask & 0x7u) != 0;
}
