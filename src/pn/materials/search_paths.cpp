/*
 * Finds the files that materials name, and moves old files aside. path_resolve tries the name as
 * given, then its last part alone, then that part in the directories of an environment variable;
 * for a missing file it calls path_ask_edit, which may let the user change the variable and then
 * starts path_resolve again. Refusals are kept in process-wide state until mat_search_reset clears
 * it, and mat_names_of_file says which file the questions count against. mat_backup_name stands
 * apart and renames a file to a free numbered name.
 */
#include "pn/materials/search_paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/format.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "pn/materials/mat_messages.hpp"
#include "pn/ui/path_utils.hpp"

namespace {

/// What the user has been asked about the names of one file.
struct file_questions {
    int asked = 0;
    bool no_to_all = false;
};

struct search_state {
    // The kind is part of the key, so a name declined as a pattern is still asked about as a
    // palette.
    std::set<std::pair<mat_search_kind, std::string>> declined;
    /// The file whose names are being resolved; "" outside every mat_names_of_file.
    std::string file;
    std::unordered_map<std::string, file_questions> files;
};

search_state& state() {
    static search_state s;
    return s;
}

/// The part after the last separator of a name whose '\' are already '/'.
std::string base_of(const std::string& name) {
    const std::size_t cut = name.find_last_of('/');
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::optional<std::string> find_in_search_path(const std::string& base, mat_search_kind kind) {
    const char* value = std::getenv(mat_search_variable(kind));
    if (!value) return std::nullopt;
    std::string_view text(value);
    if (text.size() > mat_search_path_max) text = text.substr(0, mat_search_path_max);
    for (std::string dir : mat_split_search_path(text)) {
        if (dir.size() + base.size() + 1 >= mat_search_name_max) continue;
        // back() relies on mat_split_search_path leaving out empty entries.
        if (dir.back() != '/' && dir.back() != '\\') dir += '/';
        if (auto found = base::resolve_path(dir + base)) return found;
    }
    return std::nullopt;
}

} // namespace

const char* mat_search_variable(mat_search_kind kind) {
    switch (kind) {
    case mat_search_kind::palette:
        return "RL_PALETTE_PATH";
    case mat_search_kind::bump_map:
        return "RL_BUMP_PATH";
    case mat_search_kind::pattern:
        return "RL_PATTERN_PATH";
    }
    return "";
}

const char* mat_search_kind_name(mat_search_kind kind) {
    switch (kind) {
    case mat_search_kind::palette:
        return "palette";
    case mat_search_kind::bump_map:
        return "bump map";
    case mat_search_kind::pattern:
        return "pattern";
    }
    return "";
}

std::vector<std::string> mat_split_search_path(std::string_view value) {
    std::vector<std::string> dirs;
    std::size_t start = 0;
    // Empty entries are left out, so "a;;b," gives a and b. After the last entry start is size +
    // 1, which ends the loop.
    while (start <= value.size()) {
        std::size_t end = value.find_first_of(";,", start);
        if (end == std::string_view::npos) end = value.size();
        if (end > start) dirs.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

std::string path_resolve(std::string_view given, mat_search_kind kind) {
    std::string name(given);
    pn::path_fwd_slashes(name);
    if (name.empty()) return name;
    if (auto found = base::resolve_path(name)) return *found == name ? name : *found;
    const std::string base = base_of(name);
    // A name without a directory was just tried, and one ending in '/' has an empty last part.
    if (base != name && !base.empty()) {
        if (auto found = base::resolve_path(base)) return *found;
    }
    if (!base.empty()) {
        if (auto found = find_in_search_path(base, kind)) return *found;
    }
    // A file that is there but refused (a FIFO, a directory, one that may not be read) is found: a
    // search path cannot help, and its reader says why it was refused.
    if (!base::RegularFile::open(name).missing()) return name;
    return path_ask_edit(name, kind);
}

std::string path_ask_edit(std::string_view given, mat_search_kind kind) {
    std::string name(given);
    search_state& s = state();
    if (s.declined.count({kind, name})) return name;
    file_questions* of_file = s.file.empty() ? nullptr : &s.files[s.file];
    if (of_file && of_file->no_to_all) return name;
    // A file that names many missing files would otherwise ask about each of them.
    const bool offer_no_to_all = of_file && of_file->asked++ > 0;
    const char* what = mat_search_kind_name(kind);
    const mat_answer answer =
        mat_ask(base::format("The following %s cannot be found:", what), name,
                base::format("Do you wish to modify the %s search path?", what), offer_no_to_all);
    // An editor that could not be shown counts as cancelled: asking again would never end.
    if (answer == mat_answer::yes && mat_ui().edit_search_path &&
        mat_ui().edit_search_path(mat_search_variable(kind), what) > 0) {
        // If the file is still missing after the edit, this leads back to the question, until the
        // user declines.
        return path_resolve(name, kind);
    }
    if (answer == mat_answer::no_to_all && of_file) of_file->no_to_all = true;
    // No, no to all and cancel end here, so the name is not asked about again before a reset.
    s.declined.insert({kind, name});
    return name;
}

// Returns the new name without its directory, or "" when the directory is not writable, the rename
// fails or all numbers are taken.
std::string mat_backup_name(const std::string& file_name, char letter) {
    std::string directory, name;
    const bool has_dir = pn::path_split(file_name, &directory, &name);
    if (has_dir) directory += '/';
    if (pn::access_under(directory.empty() ? "." : directory, pn::access_write) != 0) return "";
    // Cut at the first dot and then to eight characters: materials.pal with the letter m becomes
    // material.m00.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    if (name.size() > 8) name.resize(8);
    constexpr int lettered = 100, last = 999;
    for (int n = 0; n <= last; ++n) {
        // Numbers up to 99 follow the letter; from 100 on, three digits take its place.
        const std::string extension =
            n < lettered ? base::format(".%c%.2d", letter, n) : base::format(".%.3d", n);
        std::string candidate = name + extension;
        if (pn::access_under(directory + candidate, pn::access_exists) == 0) continue;
        if (std::rename(pn::path_make_abs(file_name, pn::start_dir()).c_str(),
                        pn::path_make_abs(directory + candidate, pn::start_dir()).c_str()) != 0)
            return "";
        return candidate;
    }
    return "";
}

// Remembers the current file so that scopes can nest; they must end in reverse order for the
// destructor to restore the right one.
mat_names_of_file::mat_names_of_file(std::string file)
    : outer_(std::exchange(state().file, std::move(file))) {}

mat_names_of_file::~mat_names_of_file() {
    state().file = std::move(outer_);
}

void mat_search_reset() {
    // Clears the current file too, so in a scope still open later names count as belonging to no
    // file.
    state() = search_state{};
}
