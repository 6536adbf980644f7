/*
 * Measures between points the user enters and reports both points, the difference along each axis
 * and the straight distance. measure runs the prompts, measure_report builds the text and
 * measure_show sends it to the text window hook, or to the status output when none is set.
 */
#include "pn/views/measure.hpp"

#include <cmath>
#include <cstdint>

#include "base/format.hpp"
#include "base/status.hpp"
#include "pn/ui/message_fields.hpp"
#include "pn/ui/messages.hpp"
#include "pn/views/coord_text.hpp"
#include "pn/views/point_input.hpp"
#include "pn/views/view_hooks.hpp"

using base::Vec3;
using namespace pn;

namespace {

/// A value as the report shows it: a design coordinate of the axis (its origin added), or a
/// difference or distance (none).
std::string value_text(double value, int axis) {
    return coord_to_text(views_units_file(), design_coordinate(value, coord_origin_of(axis)),
                         coord_axis::distance);
}

// Differences are shown without the origin: with an origin of 1000, points at 2 and 5 are 3 apart,
// not 1003. North is y, east is x and elevation is z.
void add_axes(std::string& text, const Vec3& p, bool with_origin) {
    const int north = with_origin ? coord_axis::north : coord_axis::distance;
    const int east = with_origin ? coord_axis::east : coord_axis::distance;
    const int elevation = with_origin ? coord_axis::elevation : coord_axis::distance;
    text += base::format("N  %14s\n", value_text(p.y, north).c_str());
    text += base::format("E  %14s\n", value_text(p.x, east).c_str());
    text += base::format("El %14s\n", value_text(p.z, elevation).c_str());
}

void prompt(std::string_view text) {
    msg_field_set(field_prompt, winsys::justify_left, text);
}

} // namespace

std::string measure_report(const Vec3& s, const Vec3& e) {
    const Vec3 d = e - s;
    const double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    std::string text;
    text += base::format("%s\n", std::string(translate("start point")).c_str());
    add_axes(text, s, true);
    text += base::format("%s\n", std::string(translate("end point")).c_str());
    add_axes(text, e, true);
    text += base::format("%s\n", std::string(translate("measured distance")).c_str());
    add_axes(text, d, false);
    text += base::format("%s\n   %14s\n", std::string(translate("linear distance")).c_str(),
                         value_text(distance, coord_axis::distance).c_str());
    // The cut takes the end of the text, so the linear distance is the first thing lost.
    if (text.size() > measure_report_max) text.resize(measure_report_max);
    return text;
}

void measure_show(const Vec3& start, const Vec3& end) {
    const std::string text = measure_report(start, end);
    const auto& show = views_hooks_table().textwin_show_text;
    if (show)
        show(text, "Measurement");
    else
        base::print_status_text(text);
}

int measure(int) {
    for (;;) {
        prompt(translate("Enter starting point"));
        const point_input start = point_input_3d(nullptr, point_flag::describe_in_text);
        if (!start.ok()) break;
        // Start is passed as both points, so its coordinates appear at once with zero differences.
        measure_show(start.point, start.point);
        // Each end point is measured from the same start. Refusing an end point returns to the
        // start prompt; refusing a start point ends the command.
        for (;;) {
            prompt(translate("Enter end point"));
            const point_input end = point_input_3d(&start.point, point_flag::describe_in_text);
            if (!end.ok()) break;
            measure_show(start.point, end.point);
        }
    }
    return msg_field_set(field_prompt, winsys::justify_left, " ");
}

int cmd_measure(double) {
    measure(0);
    return 1;
}
