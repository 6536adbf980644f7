// The command line of the viewer: options and the one file argument.
//
// Options come first, each introduced by '-' and clustered as usual; letters that take an argument
// take the rest of the cluster or the next word. At most one file may follow. Any mistake, and the
// lone argument "/?", makes the caller show the usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct command_options {
    int builtin_settings = 0;     ///< -s, -w: built-in settings instead of the settings file
    int no_info_popups = 0;       ///< -i
    int dset_manipulations = 0;   ///< -m y: 1 use existing, -m n: 2 clear them, 0 ask
    int use_file_as_is = 0;       ///< -d: review the file unchanged
    int area_clip = 0;            ///< -a: 6 clip planes from the control file's area box
    int textures_off = 0;         ///< -t
    int generic_pixel_format = 0; ///< -g
    std::string startup_log;      ///< -l FILE
    std::optional<std::string> file;
    int errors = 0;
    bool help_asked = false; ///< the lone argument "/?"
};

/// Reads the words after the program name.
command_options parse_command_line(const std::vector<std::string>& words);

/// The usage text for the program name given.
std::string usage_text(const std::string& program);

/// The version text of the program.
inline constexpr const char* program_version = "3.6.beta.2";
