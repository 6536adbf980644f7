/*
 * Gives one range of integer handles to two kinds of stream: named resources, read from memory
 * through a cursor, and disk files behind FILE pointers. Handles from 1 to resource_stream_slots
 * index the fixed resource array, higher ones the growing file list, and 0 means that opening
 * failed. Reading, seeking and closing look for a file first and for a resource second. They share
 * one StreamTable without a lock, which also holds the resource root and the scratch buffer.
 */
#include "winsys/streams.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/host_names.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/resources.hpp"
#include "base/status.hpp"

namespace winsys {
namespace {

inline constexpr std::size_t squeeze_base_limit = 29;
inline constexpr std::size_t squeeze_extension_limit = 3;
inline constexpr std::size_t short_base_length = 8;
inline constexpr std::size_t root_directory_limit = 248;
inline constexpr std::size_t scratch_minimum = 1536;
inline constexpr std::size_t scratch_extra = 256;
inline constexpr int first_file_handle = resource_stream_slots + 1;

struct ResourceStream {
    // A borrowed view: the bytes are not copied and must outlive the stream.
    std::span<const std::uint8_t> data;
    // Stays at or below data.size(); the subtraction in Stream_read relies on it.
    std::size_t cursor = 0;
    bool open = false;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct StreamTable {
    std::array<ResourceStream, resource_stream_slots> resources{};
    // A closed file leaves a null entry, because handles are positions and erasing one would
    // renumber those after it.
    std::vector<std::unique_ptr<std::FILE, FileCloser>> files;
    std::string root;
    std::string root_candidate;
    std::vector<std::uint8_t> scratch;
};

StreamTable& streams() {
    static StreamTable t;
    return t;
}

bool is_alnum(char c) {
    // The cast is required: a negative char passed to std::isalnum is undefined behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool is_alpha(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool ends_with_separator(std::string_view s) {
    return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

ResourceStream* resource_slot(StreamHandle h) {
    if (h < 1 || h > resource_stream_slots) return nullptr;
    ResourceStream& r = streams().resources[h - 1];
    return r.open ? &r : nullptr;
}

std::FILE* file_of(StreamHandle h) {
    StreamTable& t = streams();
    if (h < first_file_handle) return nullptr;
    std::size_t i = static_cast<std::size_t>(h - first_file_handle);
    return i < t.files.size() ? t.files[i].get() : nullptr;
}

// Takes ownership of f. The first empty entry is reused, so the number of a closed handle can come
// to mean another file and must not be used again.
StreamHandle keep_file(std::FILE* f) {
    StreamTable& t = streams();
    for (std::size_t i = 0; i < t.files.size(); ++i)
        if (!t.files[i]) {
            t.files[i].reset(f);
            return first_file_handle + static_cast<int>(i);
        }
    t.files.emplace_back(f);
    return first_file_handle + static_cast<int>(t.files.size() - 1);
}

// "rb" counts as read-only, "r+b" does not.
bool read_only(std::string_view mode) {
    return !mode.empty() && mode[0] == 'r' && mode.find('+') == std::string_view::npos;
}

/// A stream for reading the named file, only when it is a regular file: a FIFO or device is refused
/// (and said so) rather than waited on. Null when it cannot be read.
std::FILE* open_for_reading(const std::string& name, const std::string& mode) {
    base::RegularFile file = base::RegularFile::open(name);
    if (!file.is_open()) {
        if (!file.missing())
            base::print_status("%s\n", base::read_failure_text(base::text_of_host_name(name), file));
        return nullptr;
    }
    std::FILE* f = ::fdopen(file.fd(), mode.c_str());
    // fclose will now close the descriptor, so the RegularFile has to give it up; if fdopen
    // failed, it keeps it.
    if (f) file.release();
    return f;
}

/// Opens a disk file as named, then (for reading) as the path resolver finds it ignoring case.
StreamHandle open_file(const std::string& name, std::string_view mode) {
    if (name.empty()) return 0;
    std::string m(mode);
    // Modes that can write go to plain fopen under the exact name. Only pure reading gets the
    // regular-file test and the search ignoring case.
    if (!read_only(mode)) {
        if (std::FILE* f = std::fopen(name.c_str(), m.c_str())) return keep_file(f);
        return 0;
    }
    if (std::FILE* f = open_for_reading(name, m)) return keep_file(f);
    std::optional<std::string> found = base::resolve_path(name);
    if (!found || *found == name) return 0;
    if (std::FILE* f = open_for_reading(*found, m)) return keep_file(f);
    return 0;
}

} // namespace

// Looks for a "fonts" directory below the given one, so "c:/raylum" is tried as "c:/raylum/fonts",
// and that directory itself becomes the root. root_candidate changes only on a hit.
int try_resource_root(std::string_view directory) {
    std::string candidate(directory.substr(0, root_directory_limit));
    if (!ends_with_separator(candidate)) candidate += '/';
    candidate += "fonts";
    std::optional<std::string> found = base::resolve_directory(candidate);
    if (!found) return 0;
    streams().root_candidate = *found;
    return 1;
}

void find_resource_root(std::string_view program_directory) {
    StreamTable& t = streams();
    t.root.clear();
    const char* raylume = std::getenv("RAYLUME");
    // The first hit wins, in the order environment variable, fixed path, program directory. With
    // no hit the root stays empty.
    bool found = (raylume && try_resource_root(raylume)) || try_resource_root("c:/raylum") ||
                 (!program_directory.empty() && try_resource_root(program_directory));
    if (!found) return;
    t.root = t.root_candidate;
    if (!ends_with_separator(t.root)) t.root += '/';
}

const std::string& resource_root() {
    return streams().root;
}
// Stored as given. Open_stream joins root and name directly, so a root that names a directory
// needs its trailing separator.
void set_resource_root(std::string root) {
    streams().root = std::move(root);
}

std::string Squeeze_8_3_name(std::string_view name) {
    std::size_t dot = name.find_last_of('.');
    std::string extension;
    std::string_view base_part = name;
    // A dot in first place starts no extension; like other dots left in the base it becomes an
    // underscore. A short base keeps its underscores, so "a.b.txt" gives "a_b.txt".
    if (dot != std::string_view::npos && dot > 0) {
        extension = std::string(name.substr(dot + 1, squeeze_extension_limit));
        base_part = name.substr(0, dot);
    }
    std::string base(base_part.substr(0, squeeze_base_limit));
    for (char& c : base)
        if (c == '.') c = '_';
    if (base.size() > short_base_length) {
        long alnum = 0;
        for (char c : base)
            alnum += is_alnum(c) ? 1 : 0;
        long excess = alnum - static_cast<long>(short_base_length);
        if (excess > 0) {
            // The cut is taken from the end of the first word. "helvetica_bold.fonts" has 13
            // letters in its base, so excess is 5; p runs from 5 to the underscore at 9,
            // characters 4 to 8 go, and "helv_bold" becomes "helvbold.fon".
            std::size_t p = static_cast<std::size_t>(excess);
            while (p < base.size() && is_alpha(base[p]))
                ++p;
            if (p > base.size()) p = base.size();
            base.erase(p - static_cast<std::size_t>(excess), static_cast<std::size_t>(excess));
        }
        std::erase_if(base, [](char c) { return !is_alnum(c); });
    }
    if (!extension.empty()) base += "." + extension;
    return base;
}

StreamHandle Open_resource_stream(std::string_view name) {
    std::optional<std::span<const std::uint8_t>> data = base::find_resource(name);
    if (!data) return 0;
    StreamTable& t = streams();
    for (int i = 0; i < resource_stream_slots; ++i) {
        if (t.resources[i].open) continue;
        t.resources[i] = ResourceStream{*data, 0, true};
        return i + 1;
    }
    // Reached only for a resource that exists; Open_stream then goes on to look on disk.
    Show_note("Used up MAXRESOPEN at " + std::to_string(resource_stream_slots));
    return 0;
}

// Tries the resource, the squeezed name in the given directory, the squeezed name under the root,
// and last the untouched path, so a long name on disk is still found. The resource lookup ignores
// mode.
StreamHandle Open_stream(std::string_view path, std::string_view mode) {
    std::size_t sep = path.find_last_of("/\\");
    std::string_view directory = sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
    std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
    base = base.substr(0, stream_base_name_limit);
    if (StreamHandle h = Open_resource_stream(base)) return h;
    std::string squeezed = Squeeze_8_3_name(base);
    if (StreamHandle h = open_file(std::string(directory) + squeezed, mode)) return h;
    // An empty root looks in the current directory.
    if (StreamHandle h = open_file(streams().root + squeezed, mode)) return h;
    return open_file(std::string(path), mode);
}

int Stream_getc(StreamHandle handle) {
    if (std::FILE* f = file_of(handle)) {
        int c = std::fgetc(f);
        return c == EOF ? -1 : c;
    }
    ResourceStream* r = resource_slot(handle);
    if (!r || r->cursor >= r->data.size()) return -1;
    return r->data[r->cursor++];
}

std::size_t Stream_read(std::span<std::uint8_t> buffer, std::size_t size, std::size_t count,
                        StreamHandle handle) {
    if (size == 0) return 0;
    // Whole items that fit the buffer: size 4 and count 10 with 30 bytes give 7. Dividing also
    // avoids an overflow in size * count, and the zero test above protects the division.
    std::size_t items = std::min(count, buffer.size() / size);
    if (std::FILE* f = file_of(handle)) return std::fread(buffer.data(), size, items, f);
    ResourceStream* r = resource_slot(handle);
    if (!r) return 0;
    std::size_t n = std::min(size * items, r->data.size() - r->cursor);
    std::copy_n(r->data.begin() + static_cast<std::ptrdiff_t>(r->cursor), n, buffer.begin());
    r->cursor += n;
    return n;
}

int Stream_seek(StreamHandle handle, std::int64_t offset, int origin) {
    if (std::FILE* f = file_of(handle)) {
        static constexpr int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2) return -1;
        return fseeko(f, static_cast<off_t>(offset), whence[origin]) == 0 ? 0 : -1;
    }
    ResourceStream* r = resource_slot(handle);
    // Resources can only be positioned from the start. An offset equal to the size is allowed and
    // means the end; the sign is tested before the cast, which would turn a negative value into a
    // huge one.
    if (!r || origin != 0 || offset < 0 || static_cast<std::uint64_t>(offset) > r->data.size()) return -1;
    r->cursor = static_cast<std::size_t>(offset);
    return 0;
}

int Stream_close(StreamHandle handle) {
    StreamTable& t = streams();
    if (file_of(handle)) {
        t.files[static_cast<std::size_t>(handle - first_file_handle)].reset();
        return 0;
    }
    ResourceStream* r = resource_slot(handle);
    if (!r) return -1;
    *r = ResourceStream{};
    return 0;
}

// Reads items of size 1, so the returned count is in bytes for both kinds of stream. Stops at
// max_bytes or at the first empty read, which also makes a bad handle give an empty result; the
// stream stays open.
std::vector<std::uint8_t> Stream_read_all(StreamHandle handle, std::size_t max_bytes) {
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 4096> chunk;
    while (out.size() < max_bytes) {
        std::size_t want = std::min(chunk.size(), max_bytes - out.size());
        std::size_t n = Stream_read(std::span(chunk.data(), want), 1, want, handle);
        if (n == 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
}

// Returns 0 on success and 1 on failure; the error_code form reports a failed rename without
// throwing.
int Replace_file(const std::string& existing, const std::string& new_name) {
    std::error_code ec;
    std::filesystem::rename(existing, new_name, ec);
    return ec ? 1 : 0;
}

// The span shows the one shared buffer and may be longer than asked for. A later call that has to
// grow it makes earlier spans invalid.
std::span<std::uint8_t> scratch_line_buffer(std::size_t size) {
    std::vector<std::uint8_t>& b = streams().scratch;
    if (b.size() >= size && !b.empty()) return b;
    // The old block is freed before the new one is requested, so the two never exist together and
    // the contents are not carried over.
    std::vector<std::uint8_t>().swap(b);
    try {
        // A size of 1000 gives 1536 bytes, 2000 gives 2256. If this fails the buffer stays empty
        // and the next call tries again.
        b.resize(size > scratch_minimum ? size + scratch_extra : scratch_minimum);
    } catch (const std::bad_alloc&) {
        return {};
    }
    return b;
}

void reset_streams() {
    // Replacing the table closes the open files through FileCloser and also drops the root and the
    // scratch buffer.
    streams() = StreamTable{};
}

} // namespace winsys
