// The raster copy tool on files that claim more than they hold: it fails with the library's message
// and exit status 1, without a crash from sizing what it holds by the claim, and leaves no output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A little-endian grey TIFF of the claimed size whose one strip holds 16 bytes.
std::vector<std::uint8_t> claimed_tiff(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto le16 = [&](std::uint32_t v) {
        f.push_back(std::uint8_t(v));
        f.push_back(std::uint8_t(v >> 8));
    };
    const auto entry = [&](std::uint16_t tag, std::uint32_t value) {
        le16(tag), le16(4), le16(1), le16(0), le16(value & 0xFFFF), le16(value >> 16);
    };
    const std::uint32_t entries = 8, data = 8 + 2 + 12 * entries + 4;
    le16(entries);
    entry(256, width);
    entry(257, height);
    entry(258, 8);
    entry(262, 1);
    entry(273, data);
    entry(277, 1);
    entry(278, height);
    entry(279, 16);
    le16(0), le16(0);
    f.resize(f.size() + 16, 0x40);
    return f;
}

struct Outcome {
    bool exited = false; ///< ended by exit, not by a signal
    int code = -1;
    std::string said;
};

Outcome copy(const fs::path& in, const fs::path& out, const char* standard) {
    const std::string command = std::string("CFL_STANDARD=") + standard + " '" PN_CFL_COPY_TOOL "' '" +
                                in.string() + "' '" + out.string() + "' 2>&1";
    Outcome o;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return o;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        o.said.append(buf, n);
    const int status = ::pclose(p);
    o.exited = WIFEXITED(status);
    if (o.exited) o.code = WEXITSTATUS(status);
    return o;
}

TEST(CflCopy, ClaimedSizesWithoutDataFailWithAMessage) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        const char* standard; // 1 TIFF, 2 GIF (which holds the whole image)
    };
    const Case cases[] = {
        {"a line of 2,147,483,647 pixels", 0x7FFFFFFF, 1, "1"},
        {"2,147,483,647 lines into a whole-image format", 16, 0x7FFFFFFF, "2"},
        {"2,147,483,647 lines", 16, 0x7FFFFFFF, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = claimed_tiff(c.width, c.height);
        std::ofstream(dir / "in.tif", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const Outcome o = copy(dir / "in.tif", dir / "out.img", c.standard);
        EXPECT_TRUE(o.exited) << o.said;
        EXPECT_EQ(o.code, 1) << o.said;
        EXPECT_NE(o.said.find("cfl-copy: "), std::string::npos) << o.said;
        EXPECT_FALSE(fs::exists(dir / "out.img"));
    }
    fs::remove_all(dir);
}

} // namespace
