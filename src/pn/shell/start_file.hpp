// The first file: reviewed as it stands, or a project file from which a master is generated.
//
// A design file (its first word says so, or its extension is not one of the project kinds) is
// reviewed unchanged. A project (".pni" control file or ".pvi" interface file) gets a generated
// master design file beside it that attaches the listed design files. The master is built under a
// temporary name and replaces the old one only once it is complete, so a failure leaves any earlier
// master untouched.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "base/vec.hpp"

struct ctl_record;

/// First 16-bit word of a design file.
inline constexpr unsigned design_file_mark = 2504;

struct start_file_result {
    bool ok = false;
    std::string design_file; ///< the file to review
    bool use_as_is = false;  ///< reviewed unchanged, no master generated
    std::string message;     ///< why it failed, for the user (empty when the writer reported it)
    /// Clip planes from the project's area box (points and normals), when area clipping was asked.
    int clip_count = 0;
    std::array<base::Vec3, 6> clip_points{}, clip_normals{};
};

/// Decides how to review `name` (already relative to the current directory) and generates the master
/// when needed. seed is the seed design file's path. A failure gives ok = false and its message.
/// After a master was generated its project stays available (start_project) and is the interface
/// data through which the label files of the listed design files are found.
start_file_result open_start_file(const std::string& name, bool use_as_is, int area_clip,
                                  const std::string& seed);

/// Where the progress line of master generation goes (the viewer: message field 1). Unset: the
/// status output.
void set_start_file_progress(std::function<void(const std::string& line)> show);
void start_file_progress(const std::string& line);

/// The project behind the master that open_start_file generated last; null when the start file is
/// reviewed as it stands. Lives until the next generation or reset_start_file.
const ctl_record* start_project();
/// Forgets the project and the progress sink, and withdraws the project from the label files.
void reset_start_file();

/// Whether a name's extension (after its last '.', any case) is one of the project kinds.
bool is_project_name(const std::string& name);
