// File contexts: opening with format detection, the chain and reference table, the reference
// search, logical names, level masks and closing.
#include "rdzeps/zeps_file.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/bytes.hpp"
#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"
#include "rdzeps/zeps_load.hpp"
#include "rdzeps/zeps_readers.hpp"
#include "rdzeps/zeps_state.hpp"

namespace {

constexpr std::size_t master_directory_max = 255;
constexpr std::string_view dxf_suffix = ".dxf";

// Takes both separators in turn, so a mixed path such as "a/b\c.dgn" gives "c.dgn". A name that
// ends in a separator gives an empty string.
std::string base_name_of(std::string_view path) {
    auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path = path.substr(slash + 1);
    auto back = path.find_last_of('\\');
    if (back != std::string_view::npos) path = path.substr(back + 1);
    return std::string(path);
}

// The comparison is case-sensitive, so of "plan.dxf" and "plan.DXF" only the first matches
// dxf_suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Design and DXF files alike are opened for reads through their window.
bool load_bytes(zeps_file& f) {
    if (!f.source.open(f.path, zeps_state().read_window)) {
        f.open = false;
        return false;
    }
    f.open = true;
    f.position = 0;
    return true;
}

// Removes "." and ".." components of a '/'-separated path.
std::string normalize(std::string_view path) {
    // Works on the text alone, without looking at the disk: "a/./b/../c" becomes "a/c".
    bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            // A ".." removes the component before it. With nothing left to remove it is kept in a
            // relative path and dropped in a rooted one: "a/../../b" gives "../b", "/../b" gives
            // "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.emplace_back("..");
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    // A relative path whose components all cancel, such as "a/..", is the current directory, not
    // an empty name.
    return out.empty() ? "." : out;
}

std::optional<std::string> readable(const std::string& candidate) {
    if (candidate.empty()) return std::nullopt;
    return base::resolve_path(candidate);
}

void init_context(zeps_file& f) {
    // Belongs to no chain yet; zeps_open and zeps_add_reference_record give the number, 0 being
    // kept for the master.
    f.reference_number = -1;
    // Every level is on in every view until zeps_set_view_levels says otherwise.
    f.levels_1_32.fill(0xFFFFFFFFu);
    f.levels_33_64.fill(0xFFFFFFFFu);
    zeps_reset_range(f);
    f.frame_words[5] = 0;
    // A design file's header gives its own units when it is attached; a DXF drawing has none.
    const bool dxf = f.reader == zeps_reader_kind::dxf;
    f.sub_per_master = dxf ? dxf_sub_units_per_master : 1;
    f.uors_per_sub = dxf ? dxf_design_units_per_sub : 1;
}

} // namespace

namespace {

/// Reports a problem of a file being opened (one line, its end included) and keeps the line without
/// its end for the caller. The text window shows the names in it as the characters they hold; the
/// kept line has the host's bytes.
template <typename... Args>
void report_problem(std::string* kept, std::string_view fmt, const Args&... args) {
    std::string line = base::format(fmt, args...);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    base::print_status_text(base::text_of_host_name(line) + "\n");
    // The first problem wins: later lines are still printed, but the kept one stays the cause
    // nearest the failure.
    if (kept && kept->empty()) *kept = std::move(line);
}

/// Opens one file into a new context; when the file itself cannot be opened, `refusal` (if given)
/// receives the reason.
std::unique_ptr<zeps_file> open_file(const std::string& path, std::string* problem,
                                     std::string* refusal = nullptr) {
    auto& s = zeps_state();
    // The first file opened initialises the loader, so callers need no separate start-up call.
    if (!s.initialised) {
        zeps_init();
        s.initialised = true;
    }
    auto f = std::make_unique<zeps_file>();
    f->path = path;
    f->file_name = base_name_of(path);
    if (ends_with(path, dxf_suffix)) f->reader = zeps_reader_kind::dxf;
    if (!load_bytes(*f)) {
        // Set only when the bytes cannot be opened. A file of the wrong format leaves `refusal`
        // empty, because its problem is reported here already.
        if (refusal) *refusal = f->source.failure();
        return nullptr;
    }
    if (f->reader == zeps_reader_kind::dxf) {
        // With no DXF reader installed, a DXF file is refused the same way as one the reader
        // rejects.
        if (!s.dxf.open || !s.dxf.open(*f)) {
            report_problem(problem, "file <%s> is not dxf file format\n", path);
            return nullptr;
        }
    } else {
        const std::uint8_t* first = f->source.at(0, 2);
        // The word is low byte first: bytes 08 09 make 0x0908, and the shift leaves type 9. The
        // shift is signed, so a first element with the deleted bit, 0x8908, gives -119 and is no
        // header. This is worked out before zeps_find_cut moves the window.
        const bool header_type = first && (static_cast<std::int16_t>(first[0] | (first[1] << 8)) >> 8) == 9;
        f->cut = zeps_find_cut(f->source);
        // A cut at offset 0 means the header element itself is incomplete and the file is refused.
        // A later cut is only reported, and the file opens.
        const bool header_whole = !f->cut || f->cut->offset > 0;
        const bool design = header_type && header_whole;
        if (!design) {
            report_problem(problem, "file <%s> is not design file format\n", path);
            return nullptr;
        }
        if (f->cut) report_problem(problem, "%s\n", zeps_cut_text(*f));
    }
    // Comes after the reader is chosen, since the units depend on it. It leaves `cut` as found
    // above.
    init_context(*f);
    return f;
}

} // namespace

// For a file outside the chain: problems are printed but not kept as the master's, and the context
// stays unnumbered at -1.
std::unique_ptr<zeps_file> zeps_open_file(const std::string& path) {
    return open_file(path, nullptr);
}

void zeps_note_cut(zeps_file& f, std::size_t offset, std::int64_t elements_before, std::size_t read_to) {
    // Only the first cut counts, one found at opening included, so a file is reported at most
    // once.
    if (f.cut) return;
    // `read_to` is kept only when it lies beyond the cut: with the cut at 1000, 1200 is stored but
    // 800 becomes 0, which leaves the second half out of zeps_cut_text.
    f.cut = zeps_cut{offset, elements_before, read_to > offset ? read_to : 0};
    auto& s = zeps_state();
    // Only the master's cut becomes the master problem; a reference's cut is just printed.
    report_problem(f.reference_number == 0 ? &s.master_problem : nullptr, "%s\n", zeps_cut_text(f));
}

// Empty when the file has no cut. The text has no line end; the callers add it through their
// format.
std::string zeps_cut_text(const zeps_file& f) {
    if (!f.cut) return {};
    std::string text =
        base::format("file <%s> is cut short at byte %zu, element truncated", f.path, f.cut->offset);
    if (f.cut->read_to > 0)
        text +=
            base::format("; it became shorter while it was read, and its elements up to byte %zu were read",
                         f.cut->read_to);
    return text;
}

void zeps_set_master_problem(const std::string& line) {
    auto& s = zeps_state();
    // An earlier problem is not overwritten; zeps_open clears it when it tries a new master.
    if (s.master_problem.empty()) s.master_problem = line;
}

const std::string& zeps_master_problem() {
    return zeps_state().master_problem;
}

// Opens the master while none is open, and a reference on every later call. A master that fails
// leaves masters_opened at 0, so the next call tries for a master again. The result belongs to the
// loader state and stays valid until zeps_reset_files.
zeps_file* zeps_open(const std::string& path) {
    auto& s = zeps_state();
    bool master = s.masters_opened == 0;
    // Number 0 is the master's, so the next reference would be references_opened + 1, which must
    // stay a valid index of reference_table. The message is printed once until zeps_reset_files.
    if (!master && s.references_opened + 1 >= zeps_max_references) {
        if (!s.limit_reported) {
            s.limit_reported = true;
            base::print_status("Maximum number of reference files exceeded (%d)\n", zeps_max_references);
        }
        return nullptr;
    }
    if (master) s.master_problem.clear();
    std::string refusal;
    auto f = open_file(path, master ? &s.master_problem : nullptr, &refusal);
    if (!f) {
        // A file that cannot be opened at all is named with the reason, a FIFO as one that is no
        // regular file.
        if (master) {
            // Both lines are printed but only the first is kept. For a file of the wrong format,
            // the line kept is the one open_file has already reported.
            if (!refusal.empty()) report_problem(&s.master_problem, "cannot read <%s>: %s\n", path, refusal);
            report_problem(&s.master_problem, "failed to open <%s> for read\n", path);
        } else if (!refusal.empty()) {
            base::print_status("Reference file %s failed to open for read: %s\n",
                               base::text_of_host_name(path), refusal);
        } else {
            base::print_status("Reference file %s failed to open for read\n", base::text_of_host_name(path));
        }
        return nullptr;
    }
    zeps_file* raw = f.get();
    // `owned` holds the context; the chain and the reference table hold plain pointers to it.
    s.owned.push_back(std::move(f));
    if (!master) {
        raw->reference_number = ++s.references_opened;
        s.reference_table[std::size_t(raw->reference_number)] = raw;
        // Goes in right behind the master, so references opened here stand newest first and the
        // master stays at the front.
        s.chain.insert(s.chain.begin() + 1, raw);
        return raw;
    }
    raw->reference_number = 0;
    std::string dir = path.substr(0, std::min(path.size(), master_directory_max));
    auto sep = dir.find_last_of("/\\");
    // The separator is kept so that a name can be appended directly: "/maps/town.dgn" gives
    // "/maps/", and a bare "town.dgn" gives an empty string.
    s.master_directory = sep == std::string::npos ? std::string() : dir.substr(0, sep + 1);
    s.chain.clear();
    // The master must be in the chain and the table before the view data is loaded, because
    // zeps_add_reference_record refuses to work on an empty chain.
    s.chain.push_back(raw);
    s.reference_table.fill(nullptr);
    s.reference_table[0] = raw;
    if (s.hooks.load_view_data) {
        // The hook may read through the file; putting the position back lets the first pass begin
        // where it would have without the hook.
        std::size_t position = raw->position;
        s.hooks.load_view_data(*raw, path);
        raw->position = position;
    }
    if (!raw->parameters.empty()) s.motion_in_force = true;
    raw->logical_name = base_name_of(path).substr(0, zeps_logical_name_max);
    // From here the master's file_name is its full path, which zeps_save_view_data hands to the
    // save hook; references keep a base name.
    raw->file_name = path;
    if (!raw->has_colour_table) zeps_default_colour_table(*raw);
    // Counted only now: while it was 0, zeps_add_reference_record would accept records from the
    // view data.
    ++s.masters_opened;
    // References the view data made keep their numbers; later ones are counted on from them.
    s.references_opened = 0;
    // Takes the highest number in the chain: if the view data made references 1 to 3, the next one
    // opened is 4.
    for (const zeps_file* f : s.chain)
        s.references_opened = std::max(s.references_opened, f->reference_number);
    return raw;
}

// Records a reference while the master is still being opened; afterwards, and before any master,
// it returns null. The file must be found and pass the format check, and is attached later through
// zeps_check_logical_name.
zeps_file* zeps_add_reference_record(const std::string& name, const std::string& logical_name) {
    auto& s = zeps_state();
    if (s.masters_opened != 0 || s.chain.empty()) return nullptr;
    if (s.references_opened + 1 >= zeps_max_references) return nullptr;
    auto found = zeps_find_reference_file(name);
    if (!found) return nullptr;
    auto f = zeps_open_file(*found);
    if (!f) return nullptr;
    // Opened only to check it and set up its context. Its bytes are let go until
    // zeps_check_logical_name reopens it.
    zeps_close_file(*f);
    zeps_file* raw = f.get();
    s.owned.push_back(std::move(f));
    raw->reference_number = ++s.references_opened;
    raw->file_name = base_name_of(name);
    zeps_set_logical_name(*raw, logical_name);
    s.reference_table[std::size_t(raw->reference_number)] = raw;
    // Appended, unlike in zeps_open, so recorded references keep the order of their records.
    s.chain.push_back(raw);
    return raw;
}

// Makes a known context readable from the start again. It does not run init_context, so number,
// levels, ranges and units stay as they were, and the format check of a design file is not
// repeated.
bool zeps_reopen_file(zeps_file& f) {
    if (f.open) {
        zeps_rewind(f);
        return true;
    }
    if (!load_bytes(f)) return false;
    if (f.reader == zeps_reader_kind::dxf) {
        const auto& dxf = zeps_state().dxf;
        if (!dxf.open || !dxf.open(f)) {
            zeps_close_file(f);
            return false;
        }
    }
    return true;
}

// Lets go of the bytes only. The context keeps its path and its place in the chain, so
// zeps_reopen_file can bring it back.
void zeps_close_file(zeps_file& f) {
    f.open = false;
    f.source.close();
    f.position = 0;
}

// Read when a file is opened or reopened; files already open keep the window they have.
void zeps_set_read_window(std::size_t bytes) {
    zeps_state().read_window = bytes;
}

void zeps_rewind(zeps_file& f) {
    f.position = 0;
    f.read_to = 0;
    // The DXF reader is told as well, since resetting `position` alone does not reach the state it
    // keeps.
    if (f.reader == zeps_reader_kind::dxf && zeps_state().dxf.rewind) zeps_state().dxf.rewind(f);
}

// Completes the ranges and saves the view data. No context is closed or freed here;
// zeps_reset_files does that.
void zeps_close(zeps_file& master) {
    // A file without valid summaries keeps at most its ranges_final flag; every other flag is
    // dropped before the ranges are asked for.
    for (zeps_file* f : zeps_state().chain)
        if (!(f->flags & zeps_file_flag::summaries_valid)) f->flags &= zeps_file_flag::ranges_final;
    base::Vec3 lo, hi;
    // The boxes in lo and hi are not used: the calls are made for what they leave in the files,
    // which the check of summaries_valid below relies on. The master comes after all its
    // references.
    for (zeps_file* f : zeps_state().chain)
        if (f != &master) zeps_get_range(*f, lo, hi);
    zeps_get_range(master, lo, hi);
    if (!(master.flags & zeps_file_flag::summaries_valid))
        base::print_status("zeps_close current range not valid\n");
    zeps_save_view_data(master);
}

void zeps_save_view_data(zeps_file& master) {
    if (zeps_state().hooks.save_view_data) zeps_state().hooks.save_view_data(master, master.file_name);
}

std::array<std::int32_t, 6> zeps_get_frame_words(const zeps_file& f) {
    return f.frame_words;
}
void zeps_set_frame_words(zeps_file& f, const std::array<std::int32_t, 6>& words) {
    f.frame_words = words;
}

// Tries the name as given, then its base name, then the master's directory, then each DW_RFDIR
// directory; the first readable one wins. For "ref/a.dgn" and a master in "/maps/" the order
// begins "ref/a.dgn", "a.dgn", "/maps/a.dgn", "/maps/ref/a.dgn".
std::optional<std::string> zeps_find_reference_file(const std::string& name) {
    if (name.empty()) return std::nullopt;
    std::string base = base_name_of(name);
    bool has_dir = base.size() != name.size();
    // A leading separator or a drive letter, as in "C:\a.dgn", makes the name absolute, and
    // joining it to another directory would make no sense.
    bool relative = has_dir && !(name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
    auto found = [](const std::string& p) -> std::optional<std::string> {
        if (auto r = readable(p)) return normalize(*r);
        return std::nullopt;
    };
    if (auto r = found(name)) return r;
    if (has_dir && !base.empty())
        if (auto r = found(base)) return r;
    const std::string& md = zeps_state().master_directory;
    if (!md.empty()) {
        if (auto r = found(md + base)) return r;
        if (relative)
            if (auto r = found(md + name)) return r;
    }
    // Directories are separated by semicolons, so an entry may contain a drive letter's colon.
    // Empty entries are skipped and a missing final separator is added: "/a;;/b/" searches "/a/"
    // and "/b/".
    if (const char* env = std::getenv("DW_RFDIR")) {
        std::string_view list(env);
        std::size_t i = 0;
        while (i <= list.size()) {
            std::size_t j = list.find(';', i);
            if (j == std::string_view::npos) j = list.size();
            std::string entry(list.substr(i, j - i));
            i = j + 1;
            if (entry.empty()) continue;
            if (entry.back() != '/' && entry.back() != '\\') entry += '/';
            if (auto r = found(normalize(entry + base))) return r;
            if (relative)
                if (auto r = found(normalize(entry + name))) return r;
        }
    }
    return std::nullopt;
}

// Returns true only for a duplicate, that is a name whose reference is already attached. On false,
// `found` tells the rest: the reopened reference, or null when no name matches or the file cannot
// be reopened.
bool zeps_check_logical_name(zeps_file** found, const std::string& logical_name) {
    *found = nullptr;
    auto& s = zeps_state();
    if (s.masters_opened == 0 || s.chain.empty()) return false;
    // Starts behind the master. Every branch after a match returns, so the first reference with
    // the name decides.
    for (std::size_t i = 1; i < s.chain.size(); ++i) {
        zeps_file* f = s.chain[i];
        if (f->logical_name != logical_name) continue;
        if (zeps_reference_attached(f->reference_number)) {
            base::print_status("Error, duplicate logical name on reference file (%s)\n", logical_name);
            return true;
        }
        zeps_mark_attached(f->reference_number);
        if (!zeps_reopen_file(*f)) {
            // Takes the reference out of the chain only; the table and `owned` still hold it. The
            // caller then sees the same result as for an unknown name.
            s.chain.erase(s.chain.begin() + static_cast<std::ptrdiff_t>(i));
            return false;
        }
        *found = f;
        return false;
    }
    return false;
}

void zeps_set_logical_name(zeps_file& f, const std::string& name) {
    f.logical_name = name.substr(0, zeps_logical_name_max);
}

// Also zeroes every flag, so ranges_final and summaries_valid are lost and members' ranges are
// merged again.
void zeps_reset_range(zeps_file& f) {
    f.range_low.fill({zeps_empty_range, zeps_empty_range, zeps_empty_range});
    f.range_high.fill({-zeps_empty_range, -zeps_empty_range, -zeps_empty_range});
    f.flags = 0;
}

void zeps_set_attachment_transform(zeps_file& f, const zeps_transform& t) {
    f.attachment = t;
}

// Replaces the earlier planes. Points and normals are paired, and extras in the longer span are
// ignored; an empty span removes all planes.
int zeps_set_clip_planes(zeps_file& f, std::span<const base::Vec3> points,
                         std::span<const base::Vec3> normals) {
    f.clip_planes.clear();
    std::size_t n = std::min(points.size(), normals.size());
    // Stores the planes last to first. The test before the decrement suits the unsigned index: n =
    // 3 visits 2, 1, 0, and n = 0 visits nothing.
    for (std::size_t i = n; i-- > 0;)
        f.clip_planes.push_back({points[i], normals[i]});
    return static_cast<int>(n);
}

void zeps_set_view_levels(zeps_file& f, std::uint32_t levels_1_32, std::uint32_t levels_33_64, int view) {
    // A view number out of range means view 0, here and in zeps_get_view_levels.
    if (view < 0 || view >= zeps_views) view = 0;
    f.levels_1_32[std::size_t(view)] = levels_1_32;
    f.levels_33_64[std::size_t(view)] = levels_33_64;
    // The summaries were made with the old levels and no longer hold; ranges_final is left as it
    // is.
    f.flags &= ~zeps_file_flag::summaries_valid;
}

void zeps_get_view_levels(const zeps_file& f, std::uint32_t& levels_1_32, std::uint32_t& levels_33_64,
                          int view) {
    if (view < 0 || view >= zeps_views) view = 0;
    levels_1_32 = f.levels_1_32[std::size_t(view)];
    levels_33_64 = f.levels_33_64[std::size_t(view)];
}

zeps_file* zeps_master_file() {
    auto& s = zeps_state();
    // The master is at the front because zeps_open puts it there first and inserts references
    // behind it.
    return s.chain.empty() ? nullptr : s.chain.front();
}

// Number 0 gives the master. Null stands both for a number out of range and for one not in use.
zeps_file* zeps_reference(int n) {
    if (n < 0 || n >= zeps_max_references) return nullptr;
    return zeps_state().reference_table[std::size_t(n)];
}

const std::vector<zeps_file*>& zeps_file_chain() {
    return zeps_state().chain;
}
const std::string& zeps_chain_name(const zeps_file& f) {
    return f.reference_number == 0 ? f.file_name : f.logical_name;
}

// A number out of range counts as not attached, and zeps_mark_attached ignores it.
bool zeps_reference_attached(int n) {
    return n >= 0 && n < zeps_max_references && zeps_state().attached[std::size_t(n)];
}
void zeps_mark_attached(int n) {
    if (n >= 0 && n < zeps_max_references) zeps_state().attached[std::size_t(n)] = true;
}
// Needed before references are attached anew, or zeps_check_logical_name would report each one
// attached before as a duplicate.
void zeps_clear_attached() {
    zeps_state().attached.fill(false);
}

// The chain and the table drop their plain pointers before `owned` frees the contexts, so any
// zeps_file pointer a caller still holds is dead afterwards. The next zeps_open opens a master.
// The read window and the initialised flag are kept.
void zeps_reset_files() {
    auto& s = zeps_state();
    s.chain.clear();
    s.reference_table.fill(nullptr);
    s.attached.fill(false);
    s.owned.clear();
    s.masters_opened = 0;
    s.references_opened = 0;
    s.limit_reported = false;
    s.master_directory.clear();
    s.master_problem.clear();
}
