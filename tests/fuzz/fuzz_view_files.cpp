// Fuzz target: any bytes as a design file's view file: its groups with their headers and
// descriptions, every group's views, and the last views; then written back and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "pn/saved_views/saved_views.hpp"
#include "pn/saved_views/view_file.hpp"

namespace {

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

/// Reads the file whole: the groups, each group's views, the last views of the three views.
void read_all(const std::string& path) {
    if (!pvf_read(path)) return;
    for (auto& group : vw_data().groups)
        if (group) pvf_read_group(path, *group);
    if (auto lines = pvf_load_lines(path))
        for (int view = 0; view < 3; ++view) {
            lines->pos = 0;
            pvf_read_last_view(*lines, view);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = "/tmp/fuzz_pvf_" + std::to_string(::getpid());
    static const bool ready = [] {
        base::set_status_sink([](std::string_view) {});
        std::filesystem::create_directories(dir);
        return true;
    }();
    (void)ready;
    const std::string path = dir + "/plant.pvf";
    write_file(path, data, size);
    read_all(path);
    // What was read, written as a file of its own and read again.
    if (pvf_write(path)) read_all(path);
    saved_views_reset();
    std::remove(path.c_str());
    return 0;
}
