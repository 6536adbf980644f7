/*
 * Keeps the process-wide table of loaded files in one static state object, where a file's number
 * is its index in the files vector. Loading goes through paired calls: the master is begun first,
 * each reference is begun and ended in turn, and file_table_end_load() closes the run. Each begin
 * makes its file number current and then calls the hooks in a fixed order, passing them the path.
 * file_table_add_reference() fills in the entry of whichever number is current, so it depends on
 * the slot having been made first. The two sorted indexes hold file numbers and grow as files are
 * registered.
 */
#include "pn/model/file_table.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

#include "base/natural_order.hpp"
#include "base/paths.hpp"
#include "base/status.hpp"

namespace {

// The indexes and the reference map hold file numbers rather than pointers, so they stay right
// when files grows and moves its entries.
struct file_table_state {
    file_table_hooks hooks;
    // One entry is there from the start, so file 0 can be filled in by file_table_set_master()
    // without adding a slot, and the first reference gets number 1.
    std::vector<file_entry> files = std::vector<file_entry>(1);
    std::vector<std::uint16_t> by_name;
    std::vector<std::uint16_t> by_logical;
    std::unordered_map<int, int> file_of_reference;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> directories;
    std::string master_path;
    std::string master_directory;
    bool master_generated = false;
};

file_table_state& state() {
    static file_table_state s;
    return s;
}

/// Makes a path absolute with '/' separators and removes "." and ".." components.
std::string absolute_normal(const std::string& path, const std::string& base_dir) {
    // An empty base_dir stands for the current directory. With base_dir "/w/job/" the path
    // "../lib/a" becomes "/w/lib/a". The work is done on the text alone, so links are not followed
    // and the file need not exist.
    std::filesystem::path p(path);
    if (p.is_relative())
        p = std::filesystem::path(base_dir.empty() ? std::filesystem::current_path().string() : base_dir) / p;
    return p.lexically_normal().generic_string();
}

// Keeps the trailing slash, so directory_of() and base_of() joined give the path back: "/w/lib/a"
// splits into "/w/lib/" and "a". A path without a slash has an empty directory.
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Equal directory texts give the same string object. The map holds a pointer of its own, so a text
// lives on until file_table_reset() even when no entry uses it.
std::shared_ptr<const std::string> shared_directory(const std::string& dir) {
    auto& s = state();
    auto it = s.directories.find(dir);
    if (it != s.directories.end()) return it->second;
    auto text = std::make_shared<const std::string>(dir);
    s.directories.emplace(dir, text);
    return text;
}

// Read the logical name through here: file_table_add_reference() leaves logical_name unset when it
// equals the base name.
const std::string& logical_of(const file_entry& e) {
    return e.logical_is_name ? e.name : e.logical_name;
}

/// Inserts file n into an index: after an equal or smaller entry, before a greater one.
void index_insert(std::vector<std::uint16_t>& index, int n, const std::string& (*key)(const file_entry&)) {
    auto& s = state();
    const std::string& name = key(s.files[std::size_t(n)]);
    // Upper bound rather than lower bound keeps files of equal name in the order they were
    // registered. In natural order "part9" comes before "part10".
    auto pos = std::upper_bound(index.begin(), index.end(), name, [&](const std::string& v, std::uint16_t f) {
        return base::natural_cmp(v, key(s.files[f])) < 0;
    });
    index.insert(pos, std::uint16_t(n));
}

const std::string& name_of(const file_entry& e) {
    return e.name;
}

std::int64_t file_time(const std::string& path) {
    return file_table_mod_time(path);
}

// Any result is dropped, so a hook whose answer matters, such as dset_read_file_association, is
// tested where it is called and given its default there.
template <typename F, typename... A> void call(const F& f, A&&... args) {
    if (f) f(std::forward<A>(args)...);
}

void note(const std::string& text) {
    // The text is passed as an argument to "%s", so a percent sign in it is not taken for a
    // format.
    base::print_status("%s", text);
    call(state().hooks.note, text);
}

} // namespace

void file_table_set_hooks(file_table_hooks hooks) {
    state().hooks = std::move(hooks);
}

void file_table_set_master(const std::string& path, zeps_file* context, bool generated) {
    auto& s = state();
    std::string abs = absolute_normal(path, {});
    s.master_path = abs;
    s.master_directory = directory_of(abs);
    // The entry is replaced as a whole, so nothing from an earlier master, such as a logical name,
    // remains in slot 0.
    file_entry& e = s.files[0];
    e = file_entry{};
    e.name = base_of(abs);
    e.directory = shared_directory(s.master_directory);
    e.context = context;
    e.loader_index = 0;
    e.registered = true;
    s.file_of_reference[0] = 0;
    s.by_name = {0};
    s.by_logical = {0};
    s.master_generated = generated;
}

void file_table_begin_master(const std::string& path) {
    auto& s = state();
    // A master already registered is kept along with its generated flag; registering it here
    // instead leaves the flag false.
    if (s.master_path.empty()) file_table_set_master(path, nullptr);
    const bool generated = s.master_generated;
    set_file_current(0);
    call(s.hooks.label_names_init);
    symbology_begin_master();
    call(s.hooks.dset_init_records);
    call(s.hooks.dset_file_read, path);
    call(s.hooks.dset_membership_alloc, 0);
    call(s.hooks.dset_manip_init);
    // The hook is asked even for a generated master, whose association then counts as read
    // whatever the answer. A file whose time can't be read is passed with time 0.
    bool associated =
        s.hooks.dset_read_file_association ? s.hooks.dset_read_file_association(path, file_time(path)) : true;
    set_dset_file_associated(0, associated || generated);
    call(s.hooks.mat_rename_old_file, path);
    call(s.hooks.mat_set_design_file, path);
    call(s.hooks.levels_names_from_interface, 0);
    call(s.hooks.label_file_load, path);
    call(s.hooks.dset_resolve_names, false, base_of(path));
}

// Runs once after the last file. Names were resolved with false and a base name as each file
// began; the closing call passes true and an empty name, when all files are known.
void file_table_end_load() {
    auto& s = state();
    call(s.hooks.dset_file_read_end);
    symbology_end_load();
    call(s.hooks.mat_free_data);
    call(s.hooks.label_file_load_end);
    call(s.hooks.dset_resolve_names, true, std::string());
}

void file_table_begin_reference(const std::string& path, zeps_file* context) {
    auto& s = state();
    int n = int(s.files.size());
    // At the limit no slot is added and the file count stays as it is. The file still goes through
    // the name, label and material hooks, under the last valid file number, but gets no entry and
    // no association.
    if (n >= file_table_max) {
        note(base::format("PN_W_WARNING, Exceeding file limit of %d files", file_table_max));
        n = file_table_max; // read by the loader, not registered here
    } else {
        s.files.emplace_back();
    }
    set_file_count(int(s.files.size()));
    set_file_current(n < file_table_max ? n : file_table_max - 1);
    // The slot and the current number must both be set by now, since file_table_add_reference()
    // finds its entry through file_current().
    if (n < file_table_max) file_table_add_reference(path, context);
    call(s.hooks.levels_names_from_interface, file_current());
    call(s.hooks.label_file_load, path);
    call(s.hooks.dset_resolve_names, false, base_of(path));
    call(s.hooks.mat_rename_old_file, path);
    call(s.hooks.mat_free_data);
    call(s.hooks.mat_set_design_file, path);
    if (n < file_table_max) {
        bool associated = s.hooks.dset_read_file_association
                              ? s.hooks.dset_read_file_association(path, file_time(path))
                              : true;
        set_dset_file_associated(n, associated);
    }
    symbology_begin_reference();
}

void file_table_end_reference() {
    auto& s = state();
    call(s.hooks.label_file_load_end);
    call(s.hooks.mat_free_data);
    call(s.hooks.mat_set_design_file, s.master_path);
    // This must come before the current number returns to 0, because it passes on the number of
    // the reference that is ending.
    symbology_end_reference(file_current());
    call(s.hooks.dset_association_restore);
    set_file_current(0);
}

void file_table_add_reference(const std::string& path, zeps_file* context) {
    auto& s = state();
    int n = file_current();
    // File 0 is registered through file_table_set_master() alone, and a number without a slot is
    // ignored.
    if (n <= 0 || n >= int(s.files.size())) return;
    // A relative reference path is taken from the master's directory, not from the current one.
    std::string abs = absolute_normal(path, s.master_directory);
    file_entry& e = s.files[std::size_t(n)];
    e.context = context;
    std::string logical;
    int reference = 0;
    // Without a context or a hook the logical name stays empty and the reference number 0.
    if (context && s.hooks.reference_identity) s.hooks.reference_identity(*context, logical, reference);
    if (reference < 0 || reference >= file_table_max) reference = 0;
    e.loader_index = reference;
    s.file_of_reference[reference] = n;
    // Only the last component counts: a logical name "../lib/a" for the file "/w/lib/a" gives "a"
    // on both sides, so no separate logical name is stored. An empty one falls back to the file's
    // own base name.
    std::string logical_base =
        logical.empty() ? base_of(abs) : base_of(absolute_normal(logical, s.master_directory));
    e.name = base_of(abs);
    e.logical_is_name = logical_base == e.name;
    if (!e.logical_is_name) e.logical_name = logical_base;
    e.directory = shared_directory(directory_of(abs));
    e.registered = true;
    // Both names must be final here, since the sort reads its keys from the entry. Changing a name
    // later would leave the indexes out of order.
    index_insert(s.by_name, n, name_of);
    index_insert(s.by_logical, n, logical_of);
}

// The pointer leads into the files vector, so use it before another reference is begun or the
// table is reset; a number outside the table gives null.
const file_entry* file_table_entry(int file_number) {
    auto& s = state();
    if (file_number < 0 || file_number >= int(s.files.size())) return nullptr;
    return &s.files[std::size_t(file_number)];
}

const std::vector<std::uint16_t>& file_table_by_name() {
    return state().by_name;
}
const std::vector<std::uint16_t>& file_table_by_logical_name() {
    return state().by_logical;
}

int file_table_file_of_reference(int reference_number) {
    auto& s = state();
    auto it = s.file_of_reference.find(reference_number);
    return it == s.file_of_reference.end() ? -1 : it->second;
}

void file_table_reset() {
    // The hooks are wiring rather than load data, so they are moved aside while everything else is
    // replaced by a fresh state.
    file_table_hooks hooks = std::move(state().hooks);
    state() = file_table_state{};
    state().hooks = std::move(hooks);
    set_file_count(1);
}

std::int64_t file_table_mod_time(const std::string& path) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return 0;
    // Seconds since 1970, as the display-set file stores them; the file clock's own epoch differs.
    const auto system = std::chrono::file_clock::to_sys(t);
    // Fractions of a second are cut off, so 12.9 seconds gives 12.
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}
