/*
 * Presents a text catalogue of tile files as one large tiled image behind a single handle. The
 * text is cut into tokens, a parser turns them into sections (the full image first, then its
 * overviews), and each section gets a grid that maps a tile number to a file and a place in it.
 * That record has to be attached to the handle before any slot function runs, because the slots
 * look up the active section there. Tile calls open the file they need on first use, keep it open
 * within a limit, and pass the request to that file's own slots. Opening for reading takes the
 * pixel layout from file 0; the other way of opening creates the tile files and writes their
 * headers.
 */
#include "CFL/CATALOGUE/catalogue.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "CFL/CORE/header.hpp"
#include "CFL/CORE/lines.hpp"
#include "CFL/CORE/squetch.hpp"
#include "CFL/CORE/tiles.hpp"
#include "base/paths.hpp"

namespace cfl::catalogue {
namespace {

constexpr std::string_view unit_open = "CFL/CATALOGUE/open";
constexpr std::string_view unit_tile = "CFL/CATALOGUE/tile";
constexpr std::string_view mark = "SUPERT!";
// Starting limit of open tile files for one section; it is lowered at run time when the system
// refuses to open more.
constexpr int open_limit = 100;
constexpr int max_nesting = 4;
constexpr std::int64_t max_text_bytes = 16 << 20;
// Also the upper bound for an overview number, which keeps the cast of that number to int within
// range.
constexpr std::int64_t max_files = 1 << 20;
// Keeps the tile counts, and so every tile number of a section, within a 32-bit integer.
constexpr std::int64_t max_tiles = std::int64_t(1) << 30;
// Every word that Parser::keyword handles must also stand here: a file list ends at the first of
// these words, so one left out would be taken for a file name. For the same reason a tile file
// cannot be named exactly like a keyword.
constexpr std::array<std::string_view, 10> keywords = {"VERSION", "SUPERT!",  "IMAGEX", "IMAGEY", "TILESX",
                                                       "TILESY",  "TILESIZE", "FORMAT", "FILES",  "OVERVIEW"};

bool is_keyword(std::string_view t) {
    return std::find(keywords.begin(), keywords.end(), t) != keywords.end();
}

// The tokens are views into the text, so the text must outlive them. A '#' also ends a token in
// progress: "a.tif#old" gives "a.tif" and the rest of the line is dropped. A zero byte separates
// tokens and ends a comment, as a line end does.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') { // the rest of the line is a comment
            while (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\0')
                ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && !std::strchr(" \t\r\n#", text[i]) && text[i] != '\0')
            ++i;
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

// An optional sign and the leading digits; no digits give 0; values are bounded, not wrapped.
std::int64_t integer_of(std::string_view t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::int64_t v = 0;
    // The value is capped after each digit, so the next multiplication by 10 stays far inside 64
    // bits however long the number is.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<std::int64_t>(v * 10 + (t[i] - '0'), INT32_MAX);
    return negative ? -v : v;
}

// Needs a positive divisor; compute_grid refuses sizes below 1 before it calls this.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// The grid of a section; false when a size is below 1 or a product does not fit.
bool compute_grid(sut_catalogue& s) {
    if (s.image_x < 1 || s.image_y < 1 || s.tiles_x < 1 || s.tiles_y < 1 || s.tile_size < 1) return false;
    // Example: an image 1200 wide with 256-pel tiles, 2 per file, has 5 tiles across, files 512
    // wide and 3 files across. The sizes come from integer_of and are at most INT32_MAX, so the
    // 64-bit products here cannot overflow before they are tested.
    const std::int64_t across = ceil_div(s.image_x, s.tile_size), down = ceil_div(s.image_y, s.tile_size);
    const std::int64_t fw = s.tiles_x * s.tile_size, fh = s.tiles_y * s.tile_size;
    if (across * down > max_tiles || fw > INT32_MAX || fh > INT32_MAX) return false;
    const std::int64_t fa = ceil_div(across, s.tiles_x), fd = ceil_div(down, s.tiles_y);
    if (fa * fd > max_files) return false;
    s.tiles_across = static_cast<std::int32_t>(across);
    s.tiles_down = static_cast<std::int32_t>(down);
    s.file_width = static_cast<std::int32_t>(fw);
    s.file_height = static_cast<std::int32_t>(fh);
    s.files_across = static_cast<std::int32_t>(fa);
    s.files_down = static_cast<std::int32_t>(fd);
    s.files = static_cast<std::int32_t>(fa * fd);
    // An edge is cut when the image ends inside a tile or the last file has fewer tiles than the
    // others. In the example above the last file is 1200 - 2 * 512 = 176 wide; an image 1024 wide
    // fills its files, and the last one keeps the full 512.
    const bool cut_x = s.image_x != s.tile_size * across || across != fa * s.tiles_x;
    const bool cut_y = s.image_y != s.tile_size * down || down != fd * s.tiles_y;
    s.last_width = static_cast<std::int32_t>(cut_x ? s.image_x - (fa - 1) * fw : fw);
    s.last_height = static_cast<std::int32_t>(cut_y ? s.image_y - (fd - 1) * fh : fh);
    return true;
}

struct Parser {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    Parsed out;
    // Number of the section that the size, format and file keywords apply to. It starts at -1, the
    // full image, and OVERVIEW changes it.
    int filling = -1;

    bool more() const { return at < tokens.size(); }
    // Gives an empty view at the end of the text, which integer_of reads as 0; a size keyword
    // without its value therefore counts as not given.
    std::string_view next() { return more() ? tokens[at++] : std::string_view(); }
    // Returns false in every case, so that a caller can record the error and leave in one
    // statement.
    bool error(std::int32_t code, std::string message = {}) {
        out.error = code;
        out.message = std::move(message);
        return false;
    }
    // The pointer is good only until a section is inserted, since that may move the whole vector.
    sut_catalogue* section(int n) {
        for (sut_catalogue& s : out.sections)
            if (s.number == n) return &s;
        return nullptr;
    }
    // Reads pairs of file name and index up to the next keyword or the end of the text. The grid
    // comes first because it fixes how many names the section must have. Names are copied out of
    // the text, so they stay valid after it is gone.
    bool files(sut_catalogue& s) {
        if (!compute_grid(s)) return error(status::bad_data, "catalogue grid");
        s.names.assign(static_cast<std::size_t>(s.files), std::string());
        std::vector<bool> given(static_cast<std::size_t>(s.files), false);
        int count = 0;
        while (more() && !is_keyword(tokens[at])) {
            const std::string_view name = next();
            if (!more()) return error(status::bad_data, "file name without index");
            const std::int64_t index = integer_of(next());
            if (count >= s.files) return error(status::bad_data, "Too many file names in catalog.");
            // An index outside the grid or given twice would leave a file without a name.
            if (index < 0 || index >= s.files || given[static_cast<std::size_t>(index)])
                return error(status::bad_data, "file index");
            given[static_cast<std::size_t>(index)] = true;
            s.names[static_cast<std::size_t>(index)] = std::string(name);
            ++count;
        }
        // Repeated and outside indexes were refused above, so an equal count means that every slot
        // of the grid has its name.
        if (count != s.files) return error(status::bad_data, "Not enough file names in catalog");
        return true;
    }
    bool keyword() {
        const std::string_view k = next();
        sut_catalogue* s = section(filling);
        if (!s) return error(status::no_such_overview, "overview");
        if (k == "VERSION") {
            // The version number is consumed but not checked.
            next();
        } else if (k == "SUPERT!") {
        } else if (k == "IMAGEX") {
            s->image_x = integer_of(next());
        } else if (k == "IMAGEY") {
            s->image_y = integer_of(next());
        } else if (k == "TILESX") {
            s->tiles_x = integer_of(next());
        } else if (k == "TILESY") {
            s->tiles_y = integer_of(next());
        } else if (k == "TILESIZE") {
            s->tile_size = integer_of(next());
            s->tile_size_seen = true;
        } else if (k == "FORMAT") {
            s->format = static_cast<std::int32_t>(integer_of(next()));
        } else if (k == "OVERVIEW") {
            const std::int64_t n = integer_of(next());
            if (n < 0 || n > max_files) return error(status::bad_data, "overview number");
            if (!section(static_cast<int>(n))) {
                sut_catalogue o;
                o.number = static_cast<int>(n);
                // Overviews are kept in rising order of number whatever their order in the text,
                // with the full image staying in front; take_catalogue relies on this for its
                // check of the numbering. After the insertion s may point to freed memory and must
                // not be used.
                auto pos = std::find_if(out.sections.begin() + 1, out.sections.end(),
                                        [n](const sut_catalogue& x) { return x.number >= n; });
                out.sections.insert(pos, o);
            }
            filling = static_cast<int>(n);
        } else if (k == "FILES") {
            if (!s->image_x || !s->image_y || !s->tiles_x || !s->tiles_y || !s->tile_size_seen)
                return error(status::bad_data, "FILES before the sizes");
            // Another FILES for the same section needs a new TILESIZE before it.
            s->tile_size_seen = false;
            return files(*s);
        } else {
            return error(status::bad_data, "unknown keyword");
        }
        return true;
    }
};

struct HandleCloser {
    void operator()(CFILE* f) const { cfl_close(f); }
};
using Sub = std::unique_ptr<CFILE, HandleCloser>;

// The open tile files of one section, indexed like its names; an empty slot is a file not open
// now. The count and limit belong to the section, so the files of one section stay open while
// another is active.
struct SectionFiles {
    std::vector<Sub> open;
    int open_count = 0;
    int limit = open_limit;
};

// The vectors sections and files run in parallel, and active indexes both; index 0 is the full
// image.
struct CatalogueSpecs : DriverSpecs {
    std::vector<sut_catalogue> sections;
    std::vector<SectionFiles> files;
    std::size_t active = 0;
    std::string directory;
    std::int32_t standard = -1;
    ~CatalogueSpecs() override {
        for (SectionFiles& f : files)
            f.open.clear();
    }
};

// The cast is unchecked: call it only after take_catalogue has succeeded on this handle.
CatalogueSpecs& specs(CFILE& h) {
    return static_cast<CatalogueSpecs&>(*h.specs);
}

// The catalogues being opened on this thread: a catalogue naming itself, directly or through
// another one, is refused instead of opened again and again.
struct Nesting {
    std::vector<std::string> names;
};
// A nested catalogue is met when opening a tile file leads back into this driver on the same
// thread, while the guard of the outer one is still alive.
thread_local Nesting nesting;

struct NestingGuard {
    bool ok = false;
    explicit NestingGuard(const std::string& name) {
        if (static_cast<int>(nesting.names.size()) >= max_nesting) return;
        if (std::find(nesting.names.begin(), nesting.names.end(), name) != nesting.names.end()) return;
        nesting.names.push_back(name);
        ok = true;
    }
    // A refused guard added no name, so it must not remove one: the last entry would belong to an
    // outer catalogue.
    ~NestingGuard() {
        if (ok) nesting.names.pop_back();
    }
};

// Brings different spellings of one path to the same key, so that the nesting check can compare
// plain strings. The weak form also takes paths that do not exist yet, as needed for tile files
// about to be created; on an error the name is used as given.
std::string key_of(std::string_view name) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::path(name), ec);
    return ec ? std::string(name) : p.string();
}

// For a file that should exist the lookup is tried first, and the plain joined path is the
// fallback. Nothing is put between directory and name, so the directory must be empty or end with
// its separator.
std::string tile_path(const CatalogueSpecs& c, const std::string& stored, bool existing) {
    if (existing)
        if (auto found = base::resolve_path(stored, c.directory)) return *found;
    std::string n = stored;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (!n.empty() && n[0] == '/') return n;
    return c.directory + n;
}

// Whether a name may be created: relative, without "..", so the catalogue cannot reach outside its
// own directory.
bool safe_name(std::string_view stored) {
    std::string n(stored);
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.empty() || n[0] == '/' || (n.size() > 1 && n[1] == ':')) return false;
    std::size_t i = 0;
    // Whole components are compared, so "a/../b" is refused while "a..b" passes. The bound
    // includes n.size(), which lets the empty piece after a final slash end the loop normally.
    while (i <= n.size()) {
        const std::size_t j = std::min(n.find('/', i), n.size());
        if (n.substr(i, j - i) == "..") return false;
        i = j + 1;
    }
    return true;
}

// Fails when the text is over 16 MiB or when fewer bytes arrive than the stream's length promised.
bool read_text(Stream& io, std::string& text) {
    io.io_seek(0, SeekFrom::end);
    const std::int64_t n = io.io_tell();
    if (n < 0 || n > max_text_bytes) return false;
    io.io_seek(0, SeekFrom::start);
    text.assign(static_cast<std::size_t>(n), '\0');
    return io.io_read(text.data(), 1, text.size()) == text.size();
}

// Selects (opening when needed) the tile file of the handle's current tile and positions it there.
CFILE* sut_select_tile_file(CFILE& h) {
    CatalogueSpecs& c = specs(h);
    const sut_catalogue& s = c.sections[c.active];
    SectionFiles& f = c.files[c.active];
    int file = 0, tile = 0;
    if (!locate_tile(s, h.current_line, file, tile)) {
        fail(h, status::past_end, unit_tile, __LINE__, "tile beyond the catalogue");
        return nullptr;
    }
    Sub& slot = f.open[static_cast<std::size_t>(file)];
    if (!slot) {
        // Half of the limit is closed at once, so that a pass over many files does not close one
        // for each it opens. The files go by lowest index, not by last use: at the limit of 100,
        // the first 50 open ones are closed.
        if (f.open_count >= f.limit && f.limit / 2 > 0) {
            int closed = 0;
            for (Sub& o : f.open)
                if (o && closed < f.limit / 2) {
                    o.reset();
                    ++closed;
                    --f.open_count;
                }
        }
        const std::string name = tile_path(c, s.names[static_cast<std::size_t>(file)], true);
        CFILE* sub = h.may_write() ? cfl_open_existing(name, true) : cfl_open_existing(name, false);
        if (!sub && cfl_last_status() == status::cannot_open) {
            // The system may allow fewer open files than the limit assumes. The limit drops to 80%
            // of what was open, for example from 100 to 48 after a failure with 60 open, then all
            // files of the section are closed and the open is tried once more.
            if (f.open_count < f.limit) f.limit = std::max(1, f.open_count * 8 / 10);
            for (Sub& o : f.open)
                o.reset();
            f.open_count = 0;
            sub = h.may_write() ? cfl_open_existing(name, true) : cfl_open_existing(name, false);
        }
        if (!sub) {
            fail(h, cfl_last_status() ? cfl_last_status() : status::cannot_open, unit_tile, __LINE__, name);
            return nullptr;
        }
        sub->flags |= flag::kept_open;
        slot.reset(sub);
        ++f.open_count;
    }
    CFILE* sub = slot.get();
    // The column count is asked of the file itself, because a file at the right edge can hold
    // fewer tiles in a row than tiles_x. The position is that count times the tile row within the
    // file, plus the tile column within the file.
    std::int32_t across = 0;
    cfl_get_int(sub, field::tiles_across, across);
    if (cfl_seek(sub,
                 across * (static_cast<int>(h.current_line / s.tiles_across) % static_cast<int>(s.tiles_y)) +
                     (h.current_line % s.tiles_across) % static_cast<int>(s.tiles_x)) != 0) {
        fail(h, cfl_last_status(), unit_tile, __LINE__, "tile file position");
        return nullptr;
    }
    return sub;
}

// Here current_line is a tile number of the whole catalogue. It advances even when the tile file
// reports an error, but stays when no file could be selected. The file's status is cleared first,
// so only an error of this call reaches the catalogue's handle.
int get_tile(CFILE& h, int count, Bands bands, std::int32_t* info) {
    CFILE* sub = sut_select_tile_file(h);
    if (!sub) return 0;
    std::lock_guard guard(sub->lock);
    sub->status = 0;
    const int r = sub->slots.Gettile(*sub, count, bands, info);
    if (sub->status) h.status = sub->status;
    ++h.current_line;
    return r;
}

// The check runs on the tile file and may set its status; the write is then skipped and 0
// returned, with the status still passed on to the catalogue's handle.
int put_tile(CFILE& h, int count, Bands bands, const std::uint32_t* fill) {
    CFILE* sub = sut_select_tile_file(h);
    if (!sub) return 0;
    std::lock_guard guard(sub->lock);
    sub->status = 0;
    puttile_error_check(*sub);
    const int r = sub->status ? 0 : sub->slots.Puttile(*sub, count, bands, fill);
    if (sub->status) h.status = sub->status;
    ++h.current_line;
    return r;
}

int sut_getline(CFILE& h, int count, Bands bands) {
    getline_error_check(h);
    if (h.status) return 0;
    if ((h.flags & flag::squetch) && h.squetch) return cfl_squetch_line(h, count, bands);
    return getlinefromtile_default(h, count, bands);
}

// Unlike in the tile calls, current_line is an image line here and is tested against the height.
int sut_putline(CFILE& h, int count, Bands bands) {
    if (!h.may_write()) {
        fail(h, status::needs_write, unit_tile, __LINE__);
        return 0;
    }
    if (h.current_line < 0 || h.current_line >= h.height) {
        fail(h, status::past_end, unit_tile, __LINE__, "catalogue line");
        return 0;
    }
    return cfl_put_line_to_tile(h, count, bands);
}

// While squetch is on, t is first translated by squetch_seek, and a negative result fails without
// moving the position. Otherwise t is stored unchecked, and a value out of range is refused by the
// tile or line call that uses it.
int seek(CFILE& h, int t) {
    if ((h.flags & flag::squetch) && h.squetch) {
        const int line = squetch_seek(h, t);
        if (line < 0) return 1;
        t = line;
    }
    h.current_line = t;
    return 0;
}

void rewind(CFILE& h) {
    h.current_line = 0;
}

int get_format(CFILE& h) {
    CatalogueSpecs& c = specs(h);
    return c.sections[c.active].format;
}

// Must follow every change of the active section, because size, tiling and position on the handle
// describe that section only.
void apply_section(CFILE& h) {
    CatalogueSpecs& c = specs(h);
    const sut_catalogue& s = c.sections[c.active];
    h.width = static_cast<std::int32_t>(s.image_x);
    h.height = static_cast<std::int32_t>(s.image_y);
    cfl_set_tiling(h, static_cast<std::uint32_t>(s.tile_size), static_cast<std::uint32_t>(s.tile_size));
    if (h.tile_desc) {
        h.tile_desc->tiles_across = s.tiles_across;
        h.tile_desc->tiles_down = s.tiles_down;
        // Drops the buffered tile row, which may hold pels of the section that was active before.
        h.tile_desc->row_loaded = false;
        h.tile_desc->row_buffer.clear();
    }
    h.current_line = 0;
}

int sut_set_active_overview(CFILE& h, int n) {
    CatalogueSpecs& c = specs(h);
    if (n < 0) {
        c.active = 0;
        h.active_overview = -1;
    } else {
        // The search starts at 1, so 0 can stand for "not found". An unknown number returns 1 and
        // leaves the active section as it was.
        std::size_t found = 0;
        for (std::size_t i = 1; i < c.sections.size(); ++i)
            if (c.sections[i].number == n) found = i;
        if (!found) return 1;
        c.active = found;
        h.active_overview = n;
    }
    apply_section(h);
    return 0;
}

// Answers for the active section, except for the overview count, which covers the whole catalogue.
// An id not handled here gives 0 with success, while the matrix id succeeds without touching the
// value.
int sut_get_hdr_data(CFILE& h, int id, HdrValue& v) {
    CatalogueSpecs& c = specs(h);
    const sut_catalogue& s = c.sections[c.active];
    switch (id) {
    case field::matrix:
        return 0;
    case field::tile_width:
    case field::tile_height:
        v.integer = static_cast<std::int32_t>(s.tile_size);
        return 0;
    case field::tiles_across:
        v.integer = s.tiles_across;
        return 0;
    case field::tiles_down:
        v.integer = s.tiles_down;
        return 0;
    case field::overview_count:
        v.integer = static_cast<std::int32_t>(c.sections.size() - 1);
        return 0;
    default:
        v.integer = 0;
        return 0;
    }
}

// The tile size is fixed by the catalogue, so a tile width is accepted only when it equals that of
// the full image; other ids are accepted without effect.
int sut_set_hdr_data(CFILE& h, int id, const HdrValue& v) {
    CatalogueSpecs& c = specs(h);
    if (id == field::tile_width) return v.integer == c.sections[0].tile_size ? 0 : 1;
    return 0;
}

void close(CFILE& h) {
    // A handle whose catalogue was refused has no record to clear.
    if (!h.specs) return;
    // Closes the tile files and also empties the slot vectors, so no tile call may follow.
    for (SectionFiles& f : specs(h).files)
        f.open.clear();
}

void install_slots(CFILE& h) {
    FormatSlots& t = h.slots;
    t.Getline = sut_getline;
    t.Getlinefromtile = getlinefromtile_default;
    t.Gettile = get_tile;
    t.Puttile = put_tile;
    t.Putline = sut_putline;
    t.Get_hdr_data = sut_get_hdr_data;
    t.Set_hdr_data = sut_set_hdr_data;
    t.Get_format = get_format;
    t.Seek = seek;
    t.Rewind = rewind;
    t.setactiveov = sut_set_active_overview;
    t.Get_number_of_images = [](CFILE&) { return 0; };
    t.Close = close;
}

// Parses the text into the handle's record and checks the overview numbering; false with the status.
bool take_catalogue(CFILE& h, std::string_view text, std::string_view name) {
    Parser p;
    p.tokens = tokens_of(text);
    p.out.sections.push_back(sut_catalogue{});
    while (p.more())
        if (!p.keyword()) {
            fail(h, p.out.error, unit_open, __LINE__, p.out.message);
            return false;
        }
    auto owned = std::make_unique<CatalogueSpecs>();
    owned->sections = std::move(p.out.sections);
    owned->directory = std::string(base::path_directory(name));
    // The overviews must be numbered 0, 1, 2 without a gap. With only 0 and 2 given, the section
    // at index 2 carries 2 instead of 1 and the catalogue is refused.
    for (std::size_t i = 1; i < owned->sections.size(); ++i)
        if (owned->sections[i].number != static_cast<int>(i) - 1) {
            fail(h, status::no_such_overview, unit_open, __LINE__, "overview numbers");
            return false;
        }
    for (const sut_catalogue& s : owned->sections)
        if (s.names.empty() || s.tile_size < 1) {
            fail(h, status::bad_header, unit_open, __LINE__, "section without files");
            return false;
        }
    owned->files.resize(owned->sections.size());
    for (std::size_t i = 0; i < owned->sections.size(); ++i)
        owned->files[i].open.resize(static_cast<std::size_t>(owned->sections[i].files));
    // The record is attached only after all checks, so a failure above leaves the handle's former
    // specs untouched.
    h.specs = std::move(owned);
    return true;
}

Detect detect(const DetectInput& in) {
    return std::memcmp(in.bytes.data(), mark.data(), mark.size()) == 0 ? Detect::yes : Detect::no;
}

// The order matters: the record must be in place before apply_section reads it, and file 0 is
// opened while the guard still holds this catalogue's name, so that a file 0 leading back here is
// refused.
bool cfl_open_sut(CFILE& h, std::string_view name, bool modify) {
    NestingGuard guard(key_of(name));
    if (!guard.ok) {
        fail(h, status::bad_data, unit_open, __LINE__, "catalogue within itself");
        return false;
    }
    std::string text;
    if (!h.io_handle || !read_text(*h.io_handle, text)) {
        fail(h, status::read_failed, unit_open, __LINE__, "catalogue text");
        return false;
    }
    if (!take_catalogue(h, text, name)) return false;
    CatalogueSpecs& c = specs(h);
    const sut_catalogue& full = c.sections[0];
    install_slots(h);
    apply_section(h);
    h.active_overview = -1;
    h.flags |= flag::tiled | flag::no_copy;
    // File 0 tells the pixel layout.
    const std::string first = tile_path(c, full.names[0], true);
    CFILE* sub = modify ? cfl_open_existing(first, true) : cfl_open_existing(first, false);
    if (!sub) {
        fail(h, cfl_last_status() ? cfl_last_status() : status::cannot_open, unit_open, __LINE__, first);
        return false;
    }
    h.bands = sub->bands;
    h.bits = sub->bits;
    h.compression = sub->compression;
    h.compression_param = sub->compression_param;
    c.standard = h.standard = sub->standard;
    // For the full image the format found in file 0 replaces the one in the text; an overview
    // keeps its own and inherits this one only when it has none.
    c.sections[0].format = sub->slots.Get_format(*sub);
    for (sut_catalogue& s : c.sections)
        if (s.format < 0) s.format = c.sections[0].format;
    h.data_type = c.sections[0].format;
    if (sub->flags & flag::line_headers) h.flags |= flag::line_headers;
    h.colour_table = sub->colour_table;
    // This handle only served to read the layout; the first tile call opens the file again through
    // its slot.
    cfl_close(sub);
    return true;
}

// The mark must be the very first bytes, even though the parser would accept it after a comment or
// another keyword.
bool claims(std::span<const std::uint8_t> first) {
    return first.size() >= mark.size() && std::memcmp(first.data(), mark.data(), mark.size()) == 0;
}

// The catalogue text must already exist and is only read; the tile files it names are created. A
// name that resolves to this catalogue, or to one being opened around it, is refused, since
// creating that file would destroy the text.
bool cfl_open_sut_w(CFILE& h, std::string_view name) {
    NestingGuard guard(key_of(name));
    if (!guard.ok) {
        fail(h, status::bad_data, unit_open, __LINE__, "catalogue within itself");
        return false;
    }
    auto io = cfl_use_stdio_io(std::string(name), FileMode::read);
    std::string text;
    if (!io || !read_text(*io, text)) {
        fail(h, status::read_failed, unit_open, __LINE__, "catalogue text");
        return false;
    }
    io->io_close();
    if (!take_catalogue(h, text, name)) return false;
    CatalogueSpecs& c = specs(h);
    // Every name is checked before any file is created.
    for (const sut_catalogue& s : c.sections)
        for (const std::string& n : s.names)
            if (!safe_name(n) || std::find(nesting.names.begin(), nesting.names.end(),
                                           key_of(tile_path(c, n, false))) != nesting.names.end()) {
                fail(h, status::catalogue_names, unit_open, __LINE__, "tile file name outside the catalogue");
                return false;
            }
    c.standard = environment_integer("CFL_STANDARD");
    if (c.sections[0].format < 0) c.sections[0].format = data_type::bytes;
    // All sections are written in one format, so a FORMAT given for an overview has no effect
    // here.
    for (sut_catalogue& s : c.sections)
        s.format = c.sections[0].format;
    install_slots(h);
    apply_section(h);
    h.standard = c.standard;
    h.data_type = c.sections[0].format;
    h.flags |= flag::tiled | flag::no_copy | flag::header_exists;
    // Creates each file with its final size and header, then closes it, so the number of files is
    // not bound by the open limit. A failure ends the loop and leaves the files made so far in
    // place.
    for (std::size_t k = 0; k < c.sections.size(); ++k) {
        const sut_catalogue& s = c.sections[k];
        for (int i = 0; i < s.files; ++i) {
            const std::string file = tile_path(c, s.names[static_cast<std::size_t>(i)], false);
            CFILE* sub =
                h.open_mode == open_mode::write ? cfl_open_new(file, false) : cfl_open_new(file, true);
            if (!sub) {
                fail(h, cfl_last_status() ? cfl_last_status() : status::cannot_open, unit_open, __LINE__,
                     file);
                return false;
            }
            cfl_set_int(sub, field::data_type, s.format);
            // Files are numbered row by row. In a grid of 3 by 2, files 2 and 5 get the last width
            // and files 3 to 5 the last height.
            cfl_set_int(sub, field::width,
                        i % s.files_across == s.files_across - 1 ? s.last_width : s.file_width);
            cfl_set_int(sub, field::height, i >= s.files - s.files_across ? s.last_height : s.file_height);
            if (cfl_set_int(sub, field::tile_width, static_cast<std::int32_t>(s.tile_size)) != 0 ||
                cfl_write_header(sub) != 0) {
                fail(h, cfl_last_status() ? cfl_last_status() : status::write_failed, unit_open, __LINE__,
                     file);
                cfl_close(sub);
                return false;
            }
            cfl_close(sub);
        }
    }
    return true;
}

const FormatDriver catalogue_driver{.name = "tile catalogue",
                                    .standard = standard::none,
                                    .wants_file_name = true,
                                    .detect = detect,
                                    .open_read = cfl_open_sut,
                                    .claims_existing = claims,
                                    .open_existing_for_write = cfl_open_sut_w};

} // namespace

// Only parses: the checks that overviews are numbered without gaps and that each section has files
// are made in take_catalogue. On an error the sections are emptied, and the code and message
// remain.
Parsed parse_catalogue(std::string_view text) {
    Parser p;
    p.tokens = tokens_of(text);
    p.out.sections.push_back(sut_catalogue{});
    while (p.more())
        if (!p.keyword()) {
            p.out.sections.clear();
            return p.out;
        }
    return p.out;
}

// Needs a section whose grid has been computed; one without a grid gives false, as does a tile
// number out of range.
bool locate_tile(const sut_catalogue& s, std::int64_t t, int& file, int& tile_in_file) {
    if (t < 0 || s.tiles_across <= 0 || t >= std::int64_t(s.tiles_across) * s.tiles_down) return false;
    const std::int64_t r = t / s.tiles_across, col = t % s.tiles_across;
    file = static_cast<int>(col / s.tiles_x + (r / s.tiles_y) * s.files_across);
    // A file in the last column may have shorter tile rows. With 5 tiles across, 2 by 2 tiles per
    // file and a last width of 176 at tile size 256, tile 9 is in row 1, column 4: file 2, which
    // is 1 tile wide, so its place there is 1 * 1 + 0 = 1.
    const std::int64_t across_in_file =
        (file % s.files_across == s.files_across - 1) ? ceil_div(s.last_width, s.tile_size) : s.tiles_x;
    tile_in_file = static_cast<int>(across_in_file * (r % s.tiles_y) + col % s.tiles_x);
    return file < s.files;
}

const FormatDriver& driver() {
    return catalogue_driver;
}

} // namespace cfl::catalogue
