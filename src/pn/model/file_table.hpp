// The loaded-file table: file 0 is the master, 1 to 2499 the references in the order pass 2 reads them.
//
// Per file it keeps the base name, the logical name, the directory (shared between files of one
// directory), the loader context and the reference number, with two indexes sorted by name and by
// logical name (runs of digits compare as numbers). Its begin and end operations are where the other
// modules' per-file state is set up and handed over while each file loads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pn/model/symbology.hpp"

struct zeps_file;

/// Files the table holds at most.
inline constexpr int file_table_max = model_file_max;

struct file_entry {
    std::string name;         ///< base name
    std::string logical_name; ///< equal to name when logical_is_name
    bool logical_is_name = true;
    std::shared_ptr<const std::string> directory; ///< ends in '/'; shared by files of one directory
    zeps_file* context = nullptr;
    int loader_index = 0; ///< the file's reference number
    bool registered = false;
};

/// The calls the table makes around each file, in their fixed order. Unset entries do nothing.
struct file_table_hooks {
    std::function<void()> label_names_init;
    std::function<void()> dset_init_records;
    std::function<void(const std::string& path)> dset_file_read;
    std::function<void(int count)> dset_membership_alloc;
    std::function<void()> dset_manip_init;
    /// Whether the file's element association was read (name and time match); unset: true.
    std::function<bool(const std::string& path, std::int64_t mod_time)> dset_read_file_association;
    std::function<void(const std::string& path)> mat_rename_old_file;
    std::function<void(const std::string& path)> mat_set_design_file;
    std::function<void(int file_number)> levels_names_from_interface;
    std::function<void(const std::string& path)> label_file_load;
    std::function<void(bool final_pass, const std::string& base_name)> dset_resolve_names;
    std::function<void()> dset_file_read_end;
    std::function<void()> mat_free_data;
    std::function<void()> label_file_load_end;
    std::function<void()> dset_association_restore;
    /// The logical name and reference number the loader gives a reference context.
    std::function<void(zeps_file& context, std::string& logical_name, int& reference_number)>
        reference_identity;
    /// A note box for the limit and memory warnings.
    std::function<void(const std::string& text)> note;
};
void file_table_set_hooks(file_table_hooks hooks);

/// Registers file 0. `generated` is true when the master was generated rather than opened unchanged.
void file_table_set_master(const std::string& path, zeps_file* context, bool generated = false);
void file_table_begin_master(const std::string& path);
void file_table_end_load();
void file_table_begin_reference(const std::string& path, zeps_file* context);
void file_table_end_reference();
/// Registers the current file number as a reference.
void file_table_add_reference(const std::string& path, zeps_file* context);

const file_entry* file_table_entry(int file_number);
/// File numbers in the order of their names / logical names.
const std::vector<std::uint16_t>& file_table_by_name();
const std::vector<std::uint16_t>& file_table_by_logical_name();
/// The file number of a reference number, or -1.
int file_table_file_of_reference(int reference_number);

void file_table_reset();

/// A file's modification time in seconds since 1970, or 0 when its status cannot be read: the time the
/// display-set file's association is keyed on.
std::int64_t file_table_mod_time(const std::string& path);
