// Generated masters: a design file that attaches the design files of a project.
//
// A project (a control file or a plant-design interface file) lists design files with one transform
// and two origins for all of them, and perhaps a background colour. Its master starts as a copy of
// the seed, takes the design-file header of the first listed file that is a real design file, gets
// one reference attachment per listed file (found or not) and, with a background colour, a colour
// table of 256 entries of it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/vec.hpp"

struct wzeps_master_plan {
    std::vector<std::string> design_files; ///< in attachment order
    base::Mat3 transform;                  ///< maps attached-file offsets into the master
    base::Vec3 old_origin;                 ///< origin in the attached files
    base::Vec3 new_origin;                 ///< origin in the master
    std::array<double, 3> background{};    ///< red, green, blue 0..1; all 0: none given
};

/// Finds a listed design file (the reference-file search); nullopt when it is not found.
using wzeps_file_finder = std::function<std::optional<std::string>(const std::string& name)>;

enum class wzeps_master_status {
    written,
    seed_failed,    ///< the master could not be created from the seed (the writer noted why)
    no_design_file, ///< none of the listed files is a design file that can be read
    write_failed,   ///< a write failed (noted)
};

/// Writes the master at master_path, replacing any file there. find resolves the listed names; unset,
/// the loader's reference-file search is used.
wzeps_master_status wzeps_generate_master(const std::string& master_path, const std::string& seed_path,
                                          const wzeps_master_plan& plan, const wzeps_file_finder& find = {});

/// The first 1536 bytes of a design file when it is one (first element a design-file header long
/// enough to hold them), else nullopt.
std::optional<std::vector<std::uint8_t>> wzeps_design_header_of(const std::string& path);
