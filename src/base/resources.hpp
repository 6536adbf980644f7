// Embedded resources: files compiled into the program (forms, fonts, symbols, messages, the seed
// design file, help).
//
// The build compiles resources/ into a table that the program installs once at start-up; tests may
// install their own. Names are matched ignoring case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace base {

struct Resource {
    std::string_view name;              ///< upper-case file name, e.g. "PNSEED.DGN"
    std::span<const std::uint8_t> data; ///< static storage; never freed
};

/// Makes table the set of embedded resources, replacing any earlier one. The table must be static.
void install_resources(std::span<const Resource> table);

/// The resource of that name (case ignored), or nullopt.
std::optional<std::span<const std::uint8_t>> find_resource(std::string_view name);

/// Every installed resource, in table order.
std::span<const Resource> all_resources();

} // namespace base
