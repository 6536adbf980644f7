// Fuzz target: any bytes as a design file's display-set file: definitions, manipulations and the
// association read as the master loads, the association looked up for the design file, then written
// back and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "pn/display_sets/dset_ui.hpp"
#include "pn/display_sets/dst_file.hpp"
#include "pn/display_sets/manipulate.hpp"
#include "pn/display_sets/records.hpp"
#include "pn/model/file_table.hpp"
#include "pn/model/symbology.hpp"

namespace {

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

/// The display-set part of loading the master, without elements to place.
void load(const std::string& design) {
    symbology_begin_master();
    dset_init_records();
    dset_manip_reset();
    dset_file_reset();
    const bool read = dset_file_read(design);
    dset_membership_alloc(0);
    dset_manip_init();
    if (read) dset_read_file_association(design, file_table_mod_time(design));
    dset_association_restore();
    dset_file_read_end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = "/tmp/fuzz_dst_" + std::to_string(::getpid());
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        dset_ui_hooks quiet;
        quiet.note = [](const std::string&) {};
        quiet.error_box = [](const std::string&, const std::string&, const std::string&) {};
        dset_ui_set_hooks(quiet);
        dset_set_manip_choice(dset_manip_choice::load);
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/plant.dgn") << std::string(4096, 'd');
        return true;
    }();
    (void)ready;
    const std::string design = dir + "/plant.dgn";
    file_table_reset();
    file_table_set_master(design, nullptr);
    set_file_count(1);
    write_file(dir + "/plant.dst", data, size);
    load(design);
    // What was read, written as a file of its own and read again.
    if (dset_file_write(design)) load(design);
    std::remove((dir + "/plant.dst").c_str());
    std::remove((dir + "/plant.dst.bak").c_str());
    return 0;
}
