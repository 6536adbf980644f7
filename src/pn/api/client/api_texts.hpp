// What a client program says about the viewer's answers: the meaning of a status, and coordinates
// in the design's working units as the viewer itself shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pn_client {

/// The meaning of a final status, of the polled protocol when polled (which has a few of its own);
/// empty for a number without one.
std::string_view status_meaning(std::uint32_t status, bool polled = false);

/// A design's working units, as function 7 answers them.
struct working_units {
    std::int32_t per_sub = 1;         ///< design units of one sub-unit
    std::int32_t subs_per_master = 1; ///< sub-units of one master unit
};

/// A design coordinate in working units: master units, then ":" sub-units and ":" design units as
/// far as they are not zero ("-1:2:3", "1:500", "7"). Units below 1 count as 1.
std::string working_text(std::int32_t value, const working_units& units);

} // namespace pn_client
