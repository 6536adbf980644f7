/*
 * Builds, splits and cleans path text and answers simple questions about files. Relative names are
 * joined to a directory first and normalised afterwards, so path_normalize decides the final form
 * for path_make_abs, path_join_norm and the tests built on them. One shared string, the start-up
 * directory, stands behind path_split, dir_exists, access_under and file_findable. It is filled by
 * set_start_dir or else by the first start_dir call, so it has to be recorded before those answers
 * are wanted. File system errors come back as plain values such as false, 0 or "/".
 */
#include "pn/ui/path_utils.hpp"
#include "base/paths.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace pn {
namespace {

namespace fs = std::filesystem;

struct PathState {
    std::string start_dir;
};

PathState& state() {
    static PathState s;
    return s;
}

std::string with_trailing_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

void set_start_dir(std::string_view dir) {
    // Normalising strips a trailing separator, so the slash goes on last; file_findable appends a
    // bare name and relies on it. An empty dir is recorded as "./", not as unset.
    state().start_dir = with_trailing_slash(path_normalize(dir));
}

const std::string& start_dir() {
    // The current directory is kept from the first call on, so a later change of directory does
    // not move the answers. The returned reference is to the shared string, which set_start_dir
    // and reset_path_state alter.
    if (state().start_dir.empty()) state().start_dir = get_cur_dir();
    return state().start_dir;
}

std::string get_cur_dir() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return "/";
    return with_trailing_slash(cwd.string());
}

bool path_is_rooted(std::string_view path) {
    // A leading '\' counts too, because path_normalize turns it into '/' and asks this question
    // before doing so.
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

std::string path_normalize(std::string_view path) {
    const bool rooted = path_is_rooted(path);
    // The parts are views into text, so text must stay alive and unchanged until out is built.
    std::vector<std::string_view> parts;
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A name cancels against the ".." after it, but a kept ".." does not: "a/../../b"
            // pushes and pops "a", keeps the second ".." and gives "../b". With a leading '/' it
            // gives "/b".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            // Above the root there is only the root; a relative path keeps its leading "..".
            if (rooted) continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (out.empty()) out = ".";
    return out;
}

std::string path_make_abs(std::string_view path, std::string_view base) {
    if (path_is_rooted(path)) return path_normalize(path);
    // An empty base becomes "/", so "x" then gives "/x". A relative base gives a relative result.
    return path_normalize(with_trailing_slash(std::string(base)) + std::string(path));
}

std::string path_join_norm(std::string_view path, std::string_view directory) {
    if (path_is_rooted(path)) return path_normalize(path);
    return path_normalize(std::string(directory) + "/" + std::string(path));
}

std::string path_find_program(std::string_view name, std::string_view base) {
    std::string candidate(name);
    path_fwd_slashes(candidate);
    const std::string named = candidate;
    const char* search = std::getenv("PATH");
    // PATH is searched only for a bare name that is no file under base; a name with a '/' is taken
    // as it stands. The last test covers an unset PATH, where getenv returns null.
    if (!is_plain_file(path_make_abs(candidate, base)) && named.find('/') == std::string::npos && search) {
        std::string_view list = search;
        while (!list.empty()) {
            std::size_t colon = list.find(':');
            std::string_view entry = list.substr(0, colon);
            list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
            if (entry.empty()) continue;
            candidate = std::string(entry) + "/" + named;
            // A relative PATH entry is also resolved against base. With "/usr/bin:/bin" and "tool"
            // present only in /bin, the second round stops here and the result is "/bin/".
            if (is_plain_file(path_make_abs(candidate, base))) break;
        }
    }
    std::string full = path_make_abs(candidate, base);
    std::size_t slash = full.rfind('/');
    return slash == std::string::npos ? "/" : full.substr(0, slash + 1);
}

std::string_view path_base(std::string_view path) {
    std::size_t sep = path.find_last_of("/\\");
    if (sep == std::string_view::npos || sep + 1 == path.size()) return path;
    return path.substr(sep + 1);
}

bool path_split(std::string_view path, std::string* directory, std::string* name) {
    std::string text(path);
    // A bare name is left alone, so it ends in the false return with *directory untouched. With
    // start-up directory "/data/", "sub/x.dgn" gives "/data/sub" and "x.dgn".
    if (text.find_first_of("/\\") != std::string::npos) text = path_make_abs(text, start_dir());
    std::size_t sep = text.rfind('/');
    if (sep == std::string::npos) sep = text.rfind('\\');
    if (sep == std::string::npos) {
        if (name) *name = text;
        return false;
    }
    if (name) *name = text.substr(sep + 1);
    if (directory) *directory = text.substr(0, sep);
    return directory != nullptr;
}

std::size_t path_fwd_slashes(std::string& path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.size();
}

std::size_t path_back_slashes(std::string& path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path.size();
}

std::size_t path_append(std::string& directory, std::string_view name) {
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    const bool had_sep = !directory.empty() && is_sep(directory.back());
    if (!had_sep) directory += '/';
    if (!name.empty() && is_sep(name.back())) name.remove_suffix(1);
    if (name == "..") {
        // Go up over the last component: cut at the separator before it.
        std::string_view dir = directory;
        dir.remove_suffix(1);
        std::size_t sep = dir.find_last_of("/\\");
        // When the separator is the first character it is kept, so going up from "/a" gives "/"
        // and not an empty string; "/a/b" gives "/a".
        directory =
            sep == std::string_view::npos ? std::string() : std::string(dir.substr(0, sep == 0 ? 1 : sep));
        if (had_sep && (directory.empty() || !is_sep(directory.back()))) directory += '/';
    } else {
        directory += name;
        if (had_sep) directory += '/';
    }
    return directory.size() + 1;
}

std::int64_t file_mod_time(const std::string& path) {
    std::error_code ec;
    auto time = fs::last_write_time(path, ec);
    if (ec) return 0;
    // The file clock's epoch is not 1970 everywhere; carry the time over through both clocks' now.
    auto system =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               time - fs::file_time_type::clock::now());
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    // Adding half a second rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. It
    // also absorbs the tiny gap between the two clock readings, which could otherwise drop a whole
    // second.
    return (millis + 500) / 1000;
}

bool is_plain_file(const std::string& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    // Links are followed, and devices or pipes count as plain files because only directories are
    // excluded.
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool is_dir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_dir_under(std::string_view path, std::string_view base) {
    return is_dir(path_make_abs(path, base));
}

bool dir_exists(std::string_view path) {
    return is_dir_under(path, start_dir());
}

int access_under(std::string_view path, int mode) {
    std::string full = path_make_abs(path, start_dir());
    // The mode bits are translated one by one into the base library's own flags and may be
    // combined; access_exists sets none, leaving 0.
    int how = 0;
    if (mode & access_write) how |= static_cast<int>(base::FileAccess::write);
    if (mode & access_read) how |= static_cast<int>(base::FileAccess::read);
    return base::file_access(full, how) ? 0 : -1;
}

bool file_findable(std::string_view path) {
    if (access_under(path, access_exists) == 0) return true;
    std::string name;
    path_split(path, nullptr, &name);
    // The second try drops the directory part: "sub/x.dgn" is looked for as "x.dgn" directly in
    // the start-up directory.
    return !name.empty() && access_under(start_dir() + name, access_exists) == 0;
}

void reset_path_state() {
    state().start_dir.clear();
}

} // namespace pn
