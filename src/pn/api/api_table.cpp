/*
 * Builds the table of request handlers from one filler per group of functions, and moves points
 * between clients' design coordinates and coordinates without the global origin.
 */
#include "pn/api/api_groups.hpp"
#include "pn/api/api_interface.hpp"
#include "pn/api/api_notify.hpp"
#include "pn/api/api_protocol.hpp"
#include "rdzeps/zeps_element.hpp"

void api_fill_function_table() {
    // Has to come first, or it would wipe the handlers set below.
    api_clear_handlers();
    api_fill_transport_requests();
    api_fill_view_requests();
    api_fill_input_requests();
    api_fill_element_requests();
    api_fill_program_requests();
    api_fill_annotation_requests();
    api_fill_dset_requests();
    api_fill_tag_requests();
    api_fill_notification_requests();
}

void api_fill_transport_requests() {
    // Function 0: an empty reply, and done whatever the client answered.
    api_set_handler(0, 0, [](const api_block&) {
        api_reply({});
        return api_status::done;
    });
}

base::Vec3 api_point_in(std::int32_t x, std::int32_t y, std::int32_t z) {
    const auto o = zeps_origin();
    return {double(x) - o.x, double(y) - o.y, double(z) - o.z};
}

void api_point_out(const base::Vec3& p, std::int32_t& x, std::int32_t& y, std::int32_t& z) {
    // The origin is added before truncation: 2.6 with an origin of 1000.5 gives 1003, while
    // truncating each part first would give 1002.
    const auto o = zeps_origin();
    x = api_coord(p.x + o.x);
    y = api_coord(p.y + o.y);
    z = api_coord(p.z + o.z);
}
