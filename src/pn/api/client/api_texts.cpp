/*
 * Turns a status number into a sentence, and a design coordinate into master, sub-unit and
 * design-unit text. The status side is two constant tables and a linear search: a polled caller's
 * number is looked up in the polled table first and then in the shared one. Nothing here keeps
 * state, and the status texts are string literals, so the returned views stay valid for the whole
 * run.
 */
#include "pn/api/client/api_texts.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace pn_client {

namespace {

using meaning = std::pair<std::uint32_t, std::string_view>;

// Numbers without an entry, such as 5 or 25, give an empty text unless the polled table has them.
constexpr std::array shared_meanings{
    meaning{1, "interface not started"},
    meaning{2, "unknown or unassigned function number"},
    meaning{3, "view number outside 0 to 2"},
    meaning{4, "value out of range or not a number (a cone angle outside 2 to 160 degrees)"},
    meaning{9, "eye point equals target point"},
    meaning{10, "display-set name empty or not found"},
    meaning{11, "display-set id outside 1 to 500 or not in use"},
    meaning{12, "definition or search text not accepted, or nothing found"},
    meaning{13, "display set exists and redefinition was not allowed"},
    meaning{14, "the name belongs to another display set and replacing was not allowed"},
    meaning{15, "the id is used by a set of another name and replacing was not allowed"},
    meaning{16, "tag not found or not accepted"},
    meaning{17, "frame number zero or outside the group's keyframes"},
    meaning{18, "empty range (nothing to measure)"},
    meaning{19, "out of memory"},
    meaning{20, "out of memory building element data"},
    meaning{21, "extents empty or inverted"},
    meaning{22, "view mask selects no view"},
    meaning{23, "bad element or annotation handle"},
    meaning{24, "display-set manipulation refused"},
    meaning{28, "label attribute not set"},
    meaning{29, "name or path not found"},
    meaning{30, "directory missing or not writable"},
    meaning{31, "existing file not writable"},
    meaning{32, "file exists and overwriting was not allowed"},
    meaning{33, "view group not found"},
    meaning{34, "saved view not found"},
    meaning{35, "keyframe interpolation failed"},
    meaning{36, "view group is not a main-view group"},
    meaning{37, "tag needs a location"},
    meaning{38, "window index outside 0 to 7"},
    meaning{39, "main view not shown full screen"},
    meaning{40, "file index out of range"},
    meaning{41, "unknown option code"},
    meaning{42, "option value out of range"},
    meaning{43, "option not available"},
    meaning{44, "tag number in use"},
    meaning{47, "argument block missing or shorter than the function's minimum size"},
    meaning{48, "annotation group not found"},
    meaning{49, "event type outside 0 to 2"},
    meaning{
        50,
        "the viewer is busy: another request waits for the user, a snapshot or print is being made, or it is "
        "still starting"},
    meaning{51, "not enough free space for the file"},
};

/// The polled protocol's own: its older forms of the view and manipulation functions.
constexpr std::array polled_meanings{
    meaning{7, "ambient light outside 0 to 100"},
    meaning{8, "brightness outside 0 to 10"},
    meaning{24, "material not found"},
    meaning{25, "the set has no material"},
    meaning{26, "the set has no move"},
    meaning{27, "plan or elevation eye-to-screen distance not above 0"},
    meaning{50,
            "the viewer is busy: another client's request holds the shared record, waits for the user, or "
            "makes a snapshot or print"},
    meaning{0xFFFD, "the request was given up: a batch was not taken or supplied in time, or another program "
                    "wrote a request over it"},
};

// An empty view stands for "not in the table", so an entry must never have an empty text:
// status_meaning would pass over it.
template <std::size_t N> std::string_view find(const std::array<meaning, N>& table, std::uint32_t status) {
    const auto at =
        std::find_if(table.begin(), table.end(), [&](const meaning& m) { return m.first == status; });
    return at == table.end() ? std::string_view() : at->second;
}

} // namespace

std::string_view status_meaning(std::uint32_t status, bool polled) {
    // The polled table goes first because some numbers mean different things there: 24 is
    // "material not found" when polled, but "display-set manipulation refused" otherwise. A number
    // it lacks, such as 19, falls through to the shared table.
    if (polled)
        if (const std::string_view own = find(polled_meanings, status); !own.empty()) return own;
    return find(shared_meanings, status);
}

std::string working_text(std::int32_t value, const working_units& units) {
    // Raising both units to at least 1 keeps the divisions below from dividing by zero.
    const std::uint64_t per_sub = std::uint64_t(std::max(1, units.per_sub));
    const std::uint64_t subs = std::uint64_t(std::max(1, units.subs_per_master));
    // Widened to 64 bits before the sign is changed, since the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const std::uint64_t magnitude = value < 0 ? std::uint64_t(-std::int64_t(value)) : std::uint64_t(value);
    // With 10 design units per sub-unit and 12 sub-units per master, -1234 gives sub 123 and
    // design 4, which becomes "-10:3:4".
    const std::uint64_t sub = magnitude / per_sub, design = magnitude % per_sub;
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(sub / subs);
    // A zero sub-unit part is still written when design units follow, or they would be read as
    // sub-units: with the same units 124 gives "1:0:4", while 120 gives "1".
    if (sub % subs != 0 || design != 0) text += ":" + std::to_string(sub % subs);
    if (design != 0) text += ":" + std::to_string(design);
    return text;
}

} // namespace pn_client
