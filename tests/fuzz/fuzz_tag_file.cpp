// Takes arbitrary bytes as a tag file, opens it (converting its line ends when it has bare line
// feeds), reads every tag with its action, then appends a tag, deletes one and adds actions whose
// numbers come from the bytes: the reader must skip what it cannot use, never hang, crash or read past
// the file, and the tag and the actions it appended must be read back, the actions at once and all of
// them when the file is opened again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pn/tags/tag_file.hpp"

namespace {

const std::string& path() {
    static const std::string p = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_tag_file_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return (d / "plant.tag").string();
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    auto file = pntag_file_open(path());
    if (!file) return 0;
    tag_data tag;
    int first = -1;
    for (int n = 0; n < 100000 && tagfile_read_tag(*file, tag); ++n)
        if (first < 0) first = tag.number;
    tagfile_read_session(*file, 256);
    tag.number = 1;
    tag.text = "fuzz";
    const std::optional<int> given = pntag_write_next(*file, tag);
    if (first >= 0) pntag_delete_by_number(*file, first);
    if (!given) return 0;
    // Actions added to the index the file built, up to 64 of them, in the order the bytes give.
    std::vector<int> added;
    for (std::size_t i = 0; i + 1 < size && added.size() < 64; i += 2)
        added.push_back(1 + (data[i] | data[i + 1] << 8));
    auto added_read_back = [&](pntag_file& f) {
        for (int n : added)
            if (const std::string* text = tagfile_read_action(f, n);
                !text || *text != "added " + std::to_string(n))
                return false;
        return true;
    };
    for (int n : added)
        tagfile_write_action(*file, n, "added " + std::to_string(n));
    if (file->write_failed) added.clear();
    if (!added_read_back(*file)) std::abort();
    // Whatever the file held before, the tag that was written is read back after it.
    file.reset();
    file = pntag_file_open(path());
    bool found = false;
    for (int n = 0; n < 100000 && file && tagfile_read_tag(*file, tag); ++n)
        found = found || (tag.number == *given && tag.text == "fuzz");
    if (!found || !added_read_back(*file)) std::abort();
    return 0;
}
