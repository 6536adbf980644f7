// Measuring distances: a start point, then any number of end points, each pair reported with both
// points, their differences and the straight-line distance.
#pragma once

#include <string>

#include "base/vec.hpp"

/// The report is at most this long.
inline constexpr std::size_t measure_report_max = 1000;

/// Key-in "measure": asks for a start point, then end points until the user resets at the start.
int measure(int);
/// Menu row "Measure Distances".
int cmd_measure(double);
/// The report of a start and an end point: coordinates with the origin, differences and distance
/// without, each truncated toward zero to design units and shown in working units.
std::string measure_report(const base::Vec3& start, const base::Vec3& end);
/// Shows the report under the title "Measurement" (the text window; else the status output).
void measure_show(const base::Vec3& start, const base::Vec3& end);
