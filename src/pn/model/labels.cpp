/*
 * Reads the attribute labels of design files and ties them to display objects through a key of
 * four 16-bit numbers. Loading a design file sets the current table aside, picks a label file and
 * parses it, as text or binary, into entries whose attribute names are interned as small indexes.
 * While that table is current, objects are attached to its entries by key; a key without an entry
 * gets one made on demand. Ending the load keeps the entries alive for their objects and brings
 * the enclosing table back, so loads and ends must pair up like brackets. Everything lives in one
 * static state, which a reset replaces.
 */
#include "pn/model/labels.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/host_names.hpp"
#include "base/number_text.hpp"
#include "base/paths.hpp"
#include "base/regular_file.hpp"
#include "base/status.hpp"
#include "pn/model/file_table.hpp"

namespace {

/// Label files larger than this are not read.
constexpr std::uint64_t label_file_max_bytes = std::uint64_t(1) << 32;
/// The text form is told from the binary one by its first block.
constexpr std::string_view text_form_keyword = "krl_file_type";
/// Characters of a design file's name kept before the "I" of its text label file.
constexpr std::size_t text_label_name_chars = 13;
constexpr std::string_view label_keywords[] = {"lbl"};
constexpr std::string_view lbl_keywords[] = {"text"};
constexpr std::uint16_t key_class_bits = 0x5F00;
constexpr std::uint16_t key_normal_mask = 0x5FFF;

// The first number takes the top 16 bits, so different keys give different values: {1, 0, 0, 2}
// packs to 0x0001000000000002.
std::uint64_t pack(const zeps_linkage_key& k) {
    return (std::uint64_t(k[0]) << 48) | (std::uint64_t(k[1]) << 32) | (std::uint64_t(k[2]) << 16) | k[3];
}

/// The entries of one design file.
struct label_table {
    // Borrowed pointers to what entries owns. Each entry has its own heap block, so they stay
    // valid when the vector grows or the table is moved aside.
    std::unordered_map<std::uint64_t, label_entry*> by_key;
    std::vector<std::unique_ptr<label_entry>> entries; ///< in file order
    bool has_data = false;                             ///< a label file was read for the file
};

struct labels_state {
    std::vector<std::string> names;    ///< by index
    std::vector<std::uint16_t> sorted; ///< indexes in byte order of their names (positions 0 and 1 reserved)
    label_table current;
    std::vector<label_table> enclosing; ///< the tables of the files whose loading is interrupted
    // Entries of files whose loading has ended. Display objects still point at them, so they stay
    // until labels_reset.
    std::vector<std::vector<std::unique_ptr<label_entry>>> kept;
    // Entries made for keys that no label file describes, keyed by their own address so that
    // label_release_entry can free one from the bare pointer.
    std::unordered_map<const label_entry*, std::unique_ptr<label_entry>> on_demand;
    std::vector<std::string> file_names = std::vector<std::string>(label_file_name_slots);
    label_hooks hooks;
    // Borrowed: the record must outlive its use here, until another is set or the state is reset.
    const ctl_record* interface = nullptr;
};

labels_state& state() {
    static labels_state s;
    return s;
}

std::string key_text(const zeps_linkage_key& k) {
    return base::format("%u %u %u %u", k[0], k[1], k[2], k[3]);
}

/// An entry of attributes given in file order (names interned, values optional). Attributes keep
/// ascending name-index order; a name already present (other than the empty one) drops the later.
std::unique_ptr<label_entry>
build_entry(const zeps_linkage_key& key,
            std::vector<std::pair<std::uint16_t, std::optional<std::string>>> attrs) {
    auto e = std::make_unique<label_entry>();
    e->key = key;
    std::vector<bool> seen;
    std::vector<std::size_t> kept; // file-order indexes of the attributes kept
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        std::uint16_t n = attrs[i].first;
        if (n >= seen.size()) seen.resize(std::size_t(n) + 1, false);
        // Nameless lines all share index 0 and are kept one by one; for other names the first in
        // the file wins.
        if (n != label_name_empty && seen[n]) continue;
        seen[n] = true;
        kept.push_back(i);
    }
    std::vector<std::size_t> by_name(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        by_name[k] = k;
    // Stable, so that several nameless attributes, which compare equal, stay in file order.
    std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
        return attrs[kept[a]].first < attrs[kept[b]].first;
    });
    e->order.resize(kept.size());
    for (std::size_t pos = 0; pos < by_name.size(); ++pos) {
        auto& a = attrs[kept[by_name[pos]]];
        e->names.push_back(a.first);
        e->values.push_back(std::move(a.second));
        // Maps file order to sorted position. Names arriving as 2, 7, 4 are stored as 2, 4, 7 with
        // order {0, 2, 1}: the second attribute of the file sits at position 2.
        e->order[by_name[pos]] = std::uint16_t(pos);
    }
    e->pair_count = std::int32_t(e->names.size());
    return e;
}

/// One attribute line: its name (up to and including the first ':', blanks before it removed; else
/// up to the first blank) and its value (none when empty).
std::pair<std::string, std::optional<std::string>> parse_line(std::string_view raw) {
    std::string line;
    // Tabs are removed, not turned into blanks, so a tab alone does not separate a name from its
    // value.
    for (char c : raw)
        if (c != '\t') line.push_back(c);
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {"", std::nullopt};
    std::string_view rest = std::string_view(line).substr(start);
    std::string name;
    std::string_view value;
    std::size_t colon = rest.find(':');
    // A colon anywhere in the line wins over a blank: "AREA : 12 " gives "AREA:" and "12", and
    // "TIME 10:30" gives "TIME 10:" and "30". Without a colon, "SIZE 3 4" gives "SIZE" and "3 4".
    if (colon != std::string_view::npos) {
        std::string_view n = rest.substr(0, colon);
        while (!n.empty() && n.back() == ' ')
            n.remove_suffix(1);
        name = std::string(n) + ":";
        value = rest.substr(colon + 1);
    } else {
        std::size_t blank = rest.find(' ');
        name = std::string(rest.substr(0, blank));
        value = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (value.empty()) return {name, std::nullopt};
    return {name, std::string(value)};
}

/// The entry of a key's attribute text.
std::unique_ptr<label_entry> label_parse_entry(std::string_view text, const zeps_linkage_key& key) {
    std::vector<std::pair<std::uint16_t, std::optional<std::string>>> attrs;
    // The key is itself stored as the first attribute, so an entry has at least one pair;
    // label_entry_of depends on a count above zero.
    attrs.emplace_back(label_name_key, key_text(key));
    std::size_t pos = 0;
    for (;;) {
        std::size_t lf = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        auto [name, value] = parse_line(line);
        // The empty name is index 0, which lookups by name never find: such lines are not interned.
        const std::uint16_t index = name.empty() ? label_name_empty : label_name_index(name, false);
        attrs.emplace_back(index, std::move(value));
        // A line feed at the very end closes the last line and does not open an empty one. "A:
        // 1\n\nB: 2\n" gives three attributes after the key, the middle one nameless; empty text
        // still gives one nameless attribute.
        if (lf == std::string_view::npos || lf + 1 == text.size()) break;
        pos = lf + 1;
    }
    return build_entry(key, std::move(attrs));
}

void insert_entry(std::unique_ptr<label_entry> entry) {
    label_table& t = state().current;
    // For a key already in the table emplace changes nothing: the first entry stays, and the later
    // one is freed on return.
    auto [it, added] = t.by_key.emplace(pack(entry->key), entry.get());
    if (added) t.entries.push_back(std::move(entry));
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Whether the text starts with the block " krl_file_type { %x %x }".
bool starts_as_text_form(std::string_view t) {
    std::size_t p = 0;
    auto blanks = [&] {
        while (p < t.size() && ctl_is_blank(static_cast<unsigned char>(t[p])))
            ++p;
    };
    auto hex = [&] {
        blanks();
        std::size_t s = p;
        if (p + 1 < t.size() && t[p] == '0' && (t[p + 1] == 'x' || t[p + 1] == 'X')) p += 2;
        while (p < t.size() && std::isxdigit(static_cast<unsigned char>(t[p])))
            ++p;
        // Succeeds when at least one character was taken. The scan is greedy, so "{ 12 }" fails:
        // the first call takes both digits and the second finds none.
        return p > s;
    };
    blanks();
    if (t.substr(p, text_form_keyword.size()) != text_form_keyword) return false;
    p += text_form_keyword.size();
    blanks();
    if (p >= t.size() || t[p] != '{') return false;
    ++p;
    if (!hex() || !hex()) return false;
    blanks();
    return p < t.size() && t[p] == '}';
}

std::optional<std::vector<std::uint8_t>> read_bytes(const std::string& path, std::string* failure = nullptr) {
    auto found = base::resolve_path(path);
    if (!found) {
        // The reason is worked out only for callers that ask, since label_file_load also uses this
        // function to probe for files that may well be absent.
        if (failure) *failure = base::read_failure_text(path, base::RegularFile::open(path));
        return std::nullopt;
    }
    try {
        return base::read_file(*found, label_file_max_bytes);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
        return std::nullopt;
    }
}

/// A label-file name as stored in interface data: '\' as '/', the part after the last ']', ':' or
/// '/', cut at ';'.
std::string stored_name_part(std::string name) {
    // Has to precede the search, which looks for '/' only: "C:\lbl\A1.LBL;2" becomes
    // "C:/lbl/A1.LBL;2", then "A1.LBL;2", then "A1.LBL".
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t cut = name.find_last_of("]:/");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    std::size_t semi = name.find(';');
    if (semi != std::string::npos) name.resize(semi);
    return name;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

/// The label file the interface data names for a design file, or "".
std::string interface_label_name(const std::string& design_name) {
    const ctl_record* r = state().interface;
    if (!r) return "";
    for (const ctl_dgn_entry& e : r->dgn_entries) {
        if (!e.name) continue;
        // The first matching entry decides, even when it has no label. Only the stored name is
        // lower-cased; the design name is compared as it was given.
        if (lower(stored_name_part(*e.name)) == design_name) return e.label ? *e.label : "";
    }
    return "";
}

/// Message field 2 while a label file is read.
void show_reading(const std::string& label_path, const std::string& design_path) {
    labels_state& s = state();
    if (!s.hooks.message_field2) return;
    std::string shown = base::text_of_host_name(base::path_base_name(label_path)) + ", ";
    // The "%*s" with an empty string writes as many blanks as the design path is long, so the
    // message is as wide as the one report_loading shows afterwards.
    s.hooks.message_field2(
        base::format("Loading %s%*s\n", shown, int(base::text_of_host_name(design_path).size()), ""));
}

/// Reads a named label file in the form its first block shows; false when it cannot be read, and
/// `failure` then says why ("cannot read PATH: REASON").
bool read_named_file(const std::string& path, const std::string& design_path, std::string& failure) {
    auto bytes = read_bytes(path, &failure);
    if (!bytes) return false;
    show_reading(path, design_path);
    // The converted copy serves the form test and the text reader. The binary reader gets the
    // bytes as read, because its length fields count those.
    std::string text = ctl_text_mode(as_text(*bytes));
    if (starts_as_text_form(text))
        label_read_text(text);
    else
        label_read_binary(*bytes);
    return true;
}

void report_loading(const std::string& design_path, const std::string& label_name) {
    labels_state& s = state();
    // The names are the host's; the message field and the text window show them as their characters.
    std::string shown = label_name.empty() ? "" : base::text_of_host_name(label_name) + ", ";
    if (s.hooks.message_field2)
        s.hooks.message_field2(base::format("Loading %s%s\n", shown, base::text_of_host_name(design_path)));
    // The file table's name and directory are preferred; the path's own parts stand in when there
    // is no entry or a field is unset.
    int f = file_current();
    const file_entry* entry = file_table_entry(f);
    std::string name =
        entry && !entry->name.empty() ? entry->name : std::string(base::path_base_name(design_path));
    std::string directory =
        entry && entry->directory ? *entry->directory : std::string(base::path_directory(design_path));
    std::string start;
    if (s.hooks.start_directory) {
        start = s.hooks.start_directory();
    } else {
        std::error_code ec;
        // The slash makes it comparable with a directory that ends in one, as those taken from the
        // path do; an equal directory is left out of the printed line.
        start = std::filesystem::current_path(ec).string() + "/";
    }
    bool other_dir = !directory.empty() && directory != start;
    base::print_status(" %s%s%s%s%s", base::text_of_host_name(name), label_name.empty() ? "" : ", ",
                       base::text_of_host_name(label_name), other_dir ? " - " : "",
                       other_dir ? base::text_of_host_name(directory) : "");
}

} // namespace

std::string_view label_entry::name_at(std::size_t position) const {
    return position < names.size() ? label_name(names[position]) : std::string_view();
}

zeps_linkage_key label_normalise_key(const zeps_linkage_key& key) {
    zeps_linkage_key k = key;
    // Only a first number with no bit of 0x5F00 set is changed, losing bits 0x8000 and 0x2000:
    // 0xA012 becomes 0x0012, while 0xA112 stays. Readers and lookups both go through here, so a
    // key must be normalised before it is packed or it may miss its entry.
    if ((k[0] & key_class_bits) == 0) k[0] &= key_normal_mask;
    return k;
}

void label_set_hooks(label_hooks hooks) {
    state().hooks = std::move(hooks);
}
void label_set_interface(const ctl_record* record) {
    state().interface = record;
}

void label_names_init() {
    labels_state& s = state();
    s.names = {"", label_not_found_name, label_key_name};
    // The empty name and the key name take the two positions that label_name_index skips, so a
    // search by text does not return their reserved indexes.
    s.sorted = {label_name_empty, label_name_key, label_name_not_found};
}

std::uint16_t label_name_index(std::string_view name, bool lookup_only) {
    labels_state& s = state();
    if (s.names.empty()) label_names_init();
    // Binary search over the names from position 2 on. Inserting at the position found keeps the
    // order that the next search needs.
    auto first = s.sorted.begin() + 2;
    auto it = std::lower_bound(first, s.sorted.end(), name,
                               [&](std::uint16_t idx, std::string_view n) { return s.names[idx] < n; });
    if (it != s.sorted.end() && s.names[*it] == name) return *it;
    // An index equal to label_name_absent would read as "no such name", so interning stops just
    // below it; callers must be ready for that result even when lookup_only is false.
    if (lookup_only || s.names.size() >= label_name_absent) return label_name_absent;
    std::uint16_t index = std::uint16_t(s.names.size());
    // New names go at the end, so indexes already stored in entries keep their meaning; only the
    // sorted list shifts.
    s.names.emplace_back(name);
    s.sorted.insert(it, index);
    return index;
}

std::string_view label_name(std::uint16_t index) {
    const labels_state& s = state();
    // The view points into the name table: copy it before interning another name, which may move
    // the strings.
    return index < s.names.size() ? std::string_view(s.names[index]) : std::string_view();
}

std::size_t label_name_count() {
    return state().names.size();
}

int label_names_text_size() {
    // Index 0 is counted as the eight characters of "ANY_NAME" plus one, so the sum starts at 9;
    // the other names add their length plus one.
    int size = int(std::string_view("ANY_NAME").size()) + 1;
    const labels_state& s = state();
    for (std::size_t i = 1; i < s.names.size(); ++i)
        size += int(s.names[i].size()) + 1;
    return size;
}

void label_read_text(std::string_view text) {
    std::string folded = ctl_text_mode(text);
    // Set before anything is parsed: even a label file without entries makes label_find_entry mark
    // unknown keys as not found.
    state().current.has_data = true;
    ctl_stream s{folded};
    int pending = ' ';
    int index = 0;
    while (ctl_read_keyword(s, label_keywords, index, pending) == 0) {
        pending = ' ';
        zeps_linkage_key key{};
        int numbers = 0;
        for (std::uint16_t& w : key) {
            while (ctl_is_blank(s.peek()))
                s.get();
            std::size_t used = 0;
            auto v = base::parse_int_prefix(s.text.substr(s.pos), &used);
            if (!v) break;
            s.pos += used;
            w = std::uint16_t(*v);
            ++numbers;
        }
        // A short key is reported but the record is still read, with the numbers not given left at
        // zero.
        if (numbers < 4) base::print_status("error, bad lbl entry format.\n");
        key = label_normalise_key(key);
        std::optional<std::string> attributes;
        int inner_pending = ' ';
        while (ctl_read_keyword(s, lbl_keywords, index, inner_pending) == 0) {
            inner_pending = ' ';
            std::string t;
            for (int c = s.get(); c != '}' && c != ctl_end_mark; c = s.get())
                t.push_back(char(c));
            // With several text blocks in one record the last replaces the others; a record
            // without any adds no entry.
            attributes = std::move(t);
        }
        if (attributes) insert_entry(label_parse_entry(*attributes, key));
    }
}

void label_read_binary(std::span<const std::uint8_t> bytes) {
    state().current.has_data = true;
    base::ByteReader r(bytes);
    if (!r.has(2)) return;
    r.skip(2);
    // A record is four key numbers and a length, 2 bytes each, then the text: 5 characters of text
    // make 15 bytes.
    while (r.has(10)) {
        zeps_linkage_key key{};
        for (std::uint16_t& w : key)
            w = r.u16le();
        std::uint16_t length = r.u16le();
        // A record whose text runs past the end is dropped, and the entries before it stay.
        if (!r.has(length)) break;
        auto text = r.bytes(length);
        key = label_normalise_key(key);
        insert_entry(label_parse_entry(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), key));
    }
}

void label_file_load(const std::string& design_path) {
    labels_state& s = state();
    // The enclosing file's table is always kept aside, so that its end restores it.
    s.enclosing.push_back(std::move(s.current));
    s.current = label_table{};

    std::string design_name(base::path_base_name(design_path));
    std::string directory(base::path_directory(design_path));
    std::string used;
    std::string named = interface_label_name(design_name);
    // The label file is sought in three steps: the name given by the interface data, then the
    // design name with "I", then the "lbl" extension. A later step runs only when the earlier ones
    // gave nothing.
    if (!named.empty()) {
        std::string name = stored_name_part(named);
        std::string path = directory + name;
        // Tries the name as stored, then in lower case; if neither can be read, the message names
        // the lower-case path.
        if (!read_bytes(path)) path = directory + lower(name);
        std::string failure;
        if (read_named_file(path, design_path, failure))
            used = std::string(base::path_base_name(path));
        else
            base::print_status("Label file %s failed to open for read.\n%s\n", base::text_of_host_name(path),
                               base::text_of_host_name(failure));
    }
    if (used.empty()) {
        // "area1.dgn" gives "area1.dgnI", while the longer "unit100west.dgn" is cut to 13
        // characters and gives "unit100west.dI". Here and below the name, not the first block,
        // decides which reader is used.
        std::string text_path = directory + design_name.substr(0, text_label_name_chars) + "I";
        if (auto bytes = read_bytes(text_path)) {
            show_reading(text_path, design_path);
            label_read_text(ctl_text_mode(as_text(*bytes)));
            used = std::string(base::path_base_name(text_path));
        } else if (design_path.size() >= 3 && design_path.compare(design_path.size() - 3, 3, "dgn") == 0) {
            std::string binary_path = design_path.substr(0, design_path.size() - 3) + "lbl";
            if (auto b = read_bytes(binary_path)) {
                show_reading(binary_path, design_path);
                label_read_binary(*b);
                used = std::string(base::path_base_name(binary_path));
            }
        }
    }
    int f = file_current();
    // Stored even when empty, so a file number used again does not show the label file of its
    // earlier design file.
    if (f >= 0 && f < label_file_name_slots) s.file_names[std::size_t(f)] = used;
    report_loading(design_path, used);
}

void label_file_load_end() {
    labels_state& s = state();
    // Moving the vector leaves the entries at their addresses, so objects attached to them stay
    // linked; only the lookup by key ends with the table.
    if (!s.current.entries.empty()) s.kept.push_back(std::move(s.current.entries));
    if (!s.enclosing.empty()) {
        s.current = std::move(s.enclosing.back());
        s.enclosing.pop_back();
    } else {
        s.current = label_table{};
    }
    if (s.hooks.message_field2) s.hooks.message_field2("");
}

label_entry* label_find_entry(const zeps_linkage_key* key) {
    if (!key) return nullptr;
    labels_state& s = state();
    zeps_linkage_key k = label_normalise_key(*key);
    // Only the current table is searched, so objects must be attached between the load of their
    // file and its end.
    if (s.current.has_data) {
        auto it = s.current.by_key.find(pack(k));
        if (it != s.current.by_key.end()) return it->second;
    }
    std::vector<std::pair<std::uint16_t, std::optional<std::string>>> attrs;
    attrs.emplace_back(label_name_key, key_text(k));
    // The extra attribute tells "a label file was read but lacks this key" from "there was no
    // label file", where the key stands alone.
    if (s.current.has_data)
        attrs.emplace_back(label_name_not_found, base::format("<%u, %u, %u, %u>", k[0], k[1], k[2], k[3]));
    if (s.names.empty()) label_names_init();
    auto entry = build_entry(k, std::move(attrs));
    entry->on_demand = true;
    label_entry* raw = entry.get();
    // Each miss makes a new entry, so two objects with the same unknown key do not share one. The
    // raw pointer is taken first because the move empties the owner.
    s.on_demand.emplace(raw, std::move(entry));
    return raw;
}

void label_attach_object(const zeps_linkage_key* key, display_object& object) {
    label_entry* entry = label_find_entry(key);
    if (!entry) {
        object.group = nullptr;
        object.next_of_element = nullptr;
        return;
    }
    object.group = entry;
    // Pushes onto the front of the entry's list: attaching A and then B leaves B, A. An object
    // must not be attached twice without being unlinked, or the list would lose its tail or loop.
    object.next_of_element = entry->objects;
    entry->objects = &object;
}

bool label_entry_key_only(const element_group& group) {
    const auto& e = static_cast<const label_entry&>(group);
    if (e.pair_count == 1) return true;
    // Names are in ascending index order and the not-found name comes before the key, so position
    // 0 is enough to recognise the pair made by label_find_entry.
    return e.pair_count == 2 && !e.names.empty() && e.names[0] == label_name_not_found;
}

void label_release_entry(element_group* group) {
    if (!group) return;
    auto* e = static_cast<label_entry*>(group);
    // Entries from label files belong to their table and are left alone. An on-demand entry is
    // destroyed here, so no object may still point at it.
    if (e->on_demand) state().on_demand.erase(e);
}

const label_entry* label_entry_of(const element_group* group) {
    // A pair count above zero is what marks a group as a label entry and makes the cast valid.
    return group && group->pair_count > 0 ? static_cast<const label_entry*>(group) : nullptr;
}
label_entry* label_entry_of(element_group* group) {
    return group && group->pair_count > 0 ? static_cast<label_entry*>(group) : nullptr;
}

bool label_set_attribute(display_object& object, const char* name, const char* value, bool create) {
    label_entry* entry = label_entry_of(object.group);
    if (!name || !entry) return false;
    label_entry& e = *entry;
    // The key name is refused by its text, because the name search skips its reserved index and
    // create would add a second attribute of that name. An entry without objects is refused too.
    if (!e.objects || std::string_view(name) == label_key_name) return false;
    std::size_t n = e.names.size();
    // The arrays are checked against each other before anything is changed, since the code below
    // indexes one by positions from another.
    if (e.order.size() != n || e.values.size() != n) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (e.order[k] >= n || e.names[k] >= label_name_count()) return false;
    std::optional<std::string> v = value ? std::optional<std::string>(value) : std::nullopt;
    // Looks up without interning, so a failed call with create false leaves no unused name in the
    // table.
    std::uint16_t index = label_name_index(name, true);
    if (index != label_name_absent) {
        for (std::size_t p = n; p-- > 0;)
            if (e.names[p] == index) {
                e.values[p] = std::move(v);
                return true;
            }
    }
    if (!create) return false;
    index = label_name_index(name, false);
    if (index == label_name_absent) return false;
    // The entry grows in place: every object keeps pointing at it.
    std::size_t pos = std::size_t(std::lower_bound(e.names.begin(), e.names.end(), index) - e.names.begin());
    e.names.insert(e.names.begin() + std::ptrdiff_t(pos), index);
    e.values.insert(e.values.begin() + std::ptrdiff_t(pos), std::move(v));
    // Positions at or after the insertion move up by one, and the new attribute comes last in file
    // order. Adding name 5 to names {2, 4, 7} with order {0, 2, 1} gives {2, 4, 5, 7} and {0, 3,
    // 1, 2}.
    for (std::uint16_t& o : e.order)
        if (o >= pos) ++o;
    e.order.push_back(std::uint16_t(pos));
    e.pair_count = std::int32_t(e.names.size());
    return true;
}

bool label_for_each_entry(const std::function<bool(label_entry&)>& routine) {
    labels_state& s = state();
    // Goes through finished files, the current one, then the interrupted ones, and stops at the
    // first true. On-demand entries are not visited. The routine must not start or end a load,
    // which would change the vectors being walked.
    for (auto& file : s.kept)
        for (auto& e : file)
            if (routine(*e)) return true;
    for (auto& e : s.current.entries)
        if (routine(*e)) return true;
    for (auto& t : s.enclosing)
        for (auto& e : t.entries)
            if (routine(*e)) return true;
    return false;
}

const std::string& label_file_name(int file_number) {
    // Gives out-of-range numbers an empty string that outlives the call, as a reference is
    // returned.
    static const std::string none;
    const labels_state& s = state();
    return file_number >= 0 && file_number < label_file_name_slots ? s.file_names[std::size_t(file_number)]
                                                                   : none;
}

std::vector<std::pair<std::string, std::string>> label_attributes_in_file_order(const label_entry& entry) {
    std::vector<std::pair<std::string, std::string>> out;
    // Undoes the sorting: names {2, 4, 7} with order {0, 2, 1} come out as 2, 7, 4. An attribute
    // without a value is listed with an empty one.
    for (std::uint16_t pos : entry.order)
        if (pos < entry.names.size())
            out.emplace_back(std::string(label_name(entry.names[pos])), entry.values[pos].value_or(""));
    return out;
}

void labels_reset() {
    // Frees the entries of all files and the on-demand ones, so objects must not use their group
    // pointers afterwards. Hooks and the interface record are dropped as well and have to be set
    // again; the reserved names come back on first use.
    state() = labels_state{};
}
