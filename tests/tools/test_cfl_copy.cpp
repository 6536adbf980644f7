// The raster copy tool on files that claim more than they hold: it fails with the library's message
// and exit status 1, without a crash from sizing what it holds by the claim, and leaves no output.
// From TIFF to TIFF it keeps what the source stores: its bands, grey or palette, and every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CFL/cfl.hpp"

namespace {

namespace fs = std::filesystem;

/// A little-endian grey TIFF of the claimed size whose one strip of `rows` (0: the height) holds 16
/// bytes.
std::vector<std::uint8_t> claimed_tiff(std::uint32_t width, std::uint32_t height, std::uint32_t rows = 0) {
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
    entry(278, rows ? rows : height);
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

// One strip that says it has more rows than the image, as many writers say of a single strip: the
// image is all there and is copied.
TEST(CflCopy, OneStripOfMoreRowsThanTheImage) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_rows_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto bytes = claimed_tiff(4, 4, 0xFFFFFFFF);
    std::ofstream(dir / "in.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const Outcome o = copy(dir / "in.tif", dir / "out.tif", "1");
    EXPECT_EQ(o.code, 0) << o.said;
    const auto out = [&] {
        std::ifstream f(dir / "out.tif", std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(f), {});
    }();
    EXPECT_NE(std::search(out.begin(), out.end(), bytes.end() - 16, bytes.end()), out.end());
    fs::remove_all(dir);
}

// A TIFF image of the given form written through the library: rows of 5 lines, a pattern that
// takes every coder's paths.
void write_source(const fs::path& file, int type, int compression, int photometric, bool palette, int w = 23,
                  int height = 17) {
    ::setenv("CFL_STANDARD", "1", 1);
    cfl::CFILE* h = cfl::cfl_open_w(file.string());
    ASSERT_NE(h, nullptr);
    cfl::cfl_set_int(h, cfl::field::data_type, type);
    cfl::cfl_set_int(h, cfl::field::width, w);
    cfl::cfl_set_int(h, cfl::field::height, height);
    cfl::cfl_set_int(h, cfl::field::particular_1, compression);
    cfl::cfl_set_int(h, cfl::field::particular_5, 5);
    if (photometric >= 0) cfl::cfl_set_int(h, cfl::field::particular_4, photometric);
    if (palette) {
        std::vector<std::uint8_t> table(768);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = std::uint8_t(i * 37 + 11);
        ASSERT_EQ(cfl::cfl_set_colour_table(h, table), 0);
    }
    const bool rgb = type == cfl::data_type::rgb || type == cfl::data_type::rgb_compressed;
    std::vector<std::uint8_t> r(w), g(w), b(w);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < w; ++x) {
            r[std::size_t(x)] = std::uint8_t(x < 11 ? y * 9 : x * 41 + y);
            g[std::size_t(x)] = std::uint8_t(x * 7), b[std::size_t(x)] = std::uint8_t(255 - x * y);
        }
        ASSERT_EQ(rgb ? cfl::cfl_put_line(h, r, g, b) : cfl::cfl_put_line(h, r), 0) << y;
    }
    cfl::cfl_close(h);
    ASSERT_EQ(cfl::cfl_last_status(), 0u);
}

struct Read {
    std::int32_t bands = 0, photometric = -1;
    std::vector<std::uint8_t> rgb; ///< every line as red, green and blue
};

Read read_image(const fs::path& file) {
    Read out;
    cfl::CFILE* h = cfl::cfl_open_r(file.string());
    if (!h) return out;
    out.bands = h->bands;
    cfl::cfl_get_int(h, cfl::field::particular_4, out.photometric);
    const std::size_t w = std::size_t(h->width);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    for (int y = 0; y < h->height; ++y) {
        if (cfl::cfl_read_rgb_line(h, r, g, b)) break;
        out.rgb.insert(out.rgb.end(), r.begin(), r.end());
        out.rgb.insert(out.rgb.end(), g.begin(), g.end());
        out.rgb.insert(out.rgb.end(), b.begin(), b.end());
    }
    cfl::cfl_close(h);
    return out;
}

TEST(CflCopy, TiffCopiesKeepTheBandsAndEveryPixel) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_kept_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        int type, compression, photometric;
        bool palette;
    };
    const Case cases[] = {
        {"grey", cfl::data_type::bytes, 1, -1, false},
        {"grey PackBits", cfl::data_type::bytes, 32773, -1, false},
        {"grey LZW", cfl::data_type::grey_compressed, 5, -1, false},
        {"grey white at zero", cfl::data_type::bytes, 1, 0, false},
        {"palette", cfl::data_type::bytes, 1, -1, true},
        {"palette LZW", cfl::data_type::grey_compressed, 5, -1, true},
        {"RGB", cfl::data_type::rgb, 1, -1, false},
        {"RGB PackBits", cfl::data_type::rgb, 32773, -1, false},
        {"RGB LZW", cfl::data_type::rgb_compressed, 5, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_source(dir / "in.tif", c.type, c.compression, c.photometric, c.palette);
        const Outcome o = copy(dir / "in.tif", dir / "out.tif", "1");
        ASSERT_EQ(o.code, 0) << o.said;
        const Read in = read_image(dir / "in.tif"), out = read_image(dir / "out.tif");
        ASSERT_EQ(in.rgb.size(), std::size_t(23) * 17 * 3);
        EXPECT_EQ(out.bands, in.bands);
        EXPECT_EQ(out.photometric, in.photometric);
        EXPECT_EQ(out.rgb, in.rgb);
    }
    fs::remove_all(dir);
}

// A coded strip cut short fails the copy with a message and leaves no output; a coding the strip
// copy does not take over (bits stored least significant first) is copied line by line instead.
TEST(CflCopy, CutCodedStripsFailAndOtherCodingsGoByLines) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_cut_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_source(dir / "in.tif", cfl::data_type::bytes, 32773, -1, false);
    fs::resize_file(dir / "in.tif", fs::file_size(dir / "in.tif") - 40);
    Outcome o = copy(dir / "in.tif", dir / "out.tif", "1");
    EXPECT_EQ(o.code, 1) << o.said;
    EXPECT_NE(o.said.find("cfl-copy: "), std::string::npos) << o.said;
    EXPECT_FALSE(fs::exists(dir / "out.tif"));

    write_source(dir / "msb.tif", cfl::data_type::rgb_compressed, 5, -1, false);
    const std::string reverse =
        "tiffcp -f lsb2msb -c lzw '" + (dir / "msb.tif").string() + "' '" + (dir / "in.tif").string() + "'";
    if (std::system((reverse + " 2> /dev/null").c_str()) != 0) GTEST_SKIP() << "tiffcp absent";
    o = copy(dir / "in.tif", dir / "out.tif", "1");
    ASSERT_EQ(o.code, 0) << o.said;
    EXPECT_EQ(read_image(dir / "out.tif").rgb, read_image(dir / "msb.tif").rgb);
    fs::remove_all(dir);
}

// A source that another program cuts while the tool copies it, at moments from its start to well
// into the strips: the tool either finishes first or fails with the library's read message and leaves
// no output. It is never ended by a signal, the mapped strips' pages gone from under it included.
TEST(CflCopy, ASourceCutWhileItIsCopiedFailsWithTheReadMessage) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_cut_live_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path pristine = dir / "pristine.tif", in = dir / "in.tif", out = dir / "out.tif",
                   said = dir / "said.txt";
    ::setenv("CFL_STANDARD", "1", 1);
    cfl::CFILE* h = cfl::cfl_open_w(pristine.string());
    ASSERT_NE(h, nullptr);
    const int w = 3000, height = 1500;
    cfl::cfl_set_int(h, cfl::field::data_type, cfl::data_type::rgb);
    cfl::cfl_set_int(h, cfl::field::width, w);
    cfl::cfl_set_int(h, cfl::field::height, height);
    cfl::cfl_set_int(h, cfl::field::particular_1, 32773);
    cfl::cfl_set_int(h, cfl::field::particular_5, 64);
    std::vector<std::uint8_t> r(w), g(w), b(w);
    std::uint32_t noise = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            r[std::size_t(x)] = std::uint8_t(noise >> 24), g[std::size_t(x)] = std::uint8_t(noise >> 16);
            b[std::size_t(x)] = std::uint8_t(noise >> 8);
        }
        ASSERT_EQ(cfl::cfl_put_line(h, r, g, b), 0);
    }
    cfl::cfl_close(h);
    ASSERT_EQ(cfl::cfl_last_status(), 0u);
    int failed = 0;
    for (int delay_us : {0, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000}) {
        SCOPED_TRACE(delay_us);
        fs::copy_file(pristine, in, fs::copy_options::overwrite_existing);
        fs::remove(out);
        const pid_t child = ::fork();
        if (child == 0) {
            std::freopen(said.c_str(), "w", stderr);
            ::execl(PN_CFL_COPY_TOOL, "cfl-copy", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::usleep(useconds_t(delay_us));
        fs::resize_file(in, fs::file_size(in) / 3);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WEXITSTATUS(status) == 0) continue;
        ++failed;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::ifstream text(said);
        const std::string message{std::istreambuf_iterator<char>(text), {}};
        EXPECT_NE(message.find("Reading of raster file failed"), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_GT(failed, 0);
    fs::remove_all(dir);
}

std::vector<char> bytes_of(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

/// The names in a directory, to see that a copy left nothing of its own behind.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy whose output is its source, under any of its names, is refused before anything is written,
// and the source stays byte for byte (its strips uncoded, PackBits or LZW).
TEST(CflCopy, ACopyOntoItsOwnSourceIsRefusedHoweverItIsNamed) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_self_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path source = dir / "a.tif";
    for (const int compression : {1, 32773, 5}) {
        SCOPED_TRACE(compression);
        const int type = compression == 5 ? cfl::data_type::rgb_compressed : cfl::data_type::rgb;
        write_source(source, type, compression, -1, false, 600, 400);
        const std::vector<char> before = bytes_of(source);
        fs::create_symlink("a.tif", dir / "link.tif");
        fs::create_hard_link(source, dir / "hard.tif");
        const int held = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const fs::path outputs[] = {
            source,
            dir / "." / "a.tif",
            dir / "link.tif",
            dir / "hard.tif",
            "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held),
        };
        const std::vector<std::string> names = names_in(dir);
        for (const fs::path& out : outputs) {
            SCOPED_TRACE(out.string());
            const Outcome o = copy(source, out, "1");
            EXPECT_EQ(o.code, 1) << o.said;
            EXPECT_NE(o.said.find("is the file being copied"), std::string::npos) << o.said;
            EXPECT_EQ(bytes_of(source), before);
            EXPECT_EQ(names_in(dir), names);
        }
        ::close(held);
        fs::remove(dir / "link.tif");
        fs::remove(dir / "hard.tif");
    }
    fs::remove_all(dir);
}

// A copy that fails leaves its output as it was: an existing file keeps its bytes and its mode, a
// device that refuses writes (a private node like /dev/full) and a FIFO are still there, and nothing
// the copy made is left beside them.
TEST(CflCopy, AFailedCopyLeavesWhatWasAtItsOutput) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_failed_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_source(dir / "good.tif", cfl::data_type::rgb, 32773, -1, false, 300, 200);
    // Claims 1,000 lines and holds one strip: the copy fails once its output is open.
    const auto claimed = claimed_tiff(16, 1000);
    std::ofstream(dir / "short.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(claimed.data()), std::streamsize(claimed.size()));
    struct Case {
        const char* name;
        const char* source;
        bool (*make)(const fs::path& out); ///< false: the case cannot be set up here
        bool (*intact)(const fs::path& out);
    };
    const Case cases[] = {
        {"an existing file", "short.tif",
         [](const fs::path& out) {
             std::ofstream(out) << "the user's file\n";
             fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             return true;
         },
         [](const fs::path& out) {
             const auto b = bytes_of(out);
             return std::string(b.begin(), b.end()) == "the user's file\n" &&
                    (fs::status(out).permissions() & fs::perms::all) ==
                        (fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        {"a device that refuses writes", "good.tif",
         [](const fs::path& out) { return ::mknod(out.c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0; },
         [](const fs::path& out) {
             struct stat st {};
             return ::lstat(out.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(1, 7);
         }},
        {"a FIFO nobody reads", "good.tif",
         [](const fs::path& out) { return ::mkfifo(out.c_str(), 0600) == 0; },
         [](const fs::path& out) { return fs::is_fifo(fs::symlink_status(out)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / "out.tif";
        if (!c.make(out)) {
            std::printf("skipped %s: it cannot be made here (%s)\n", c.name, std::strerror(errno));
            continue;
        }
        const std::vector<std::string> names = names_in(dir);
        const Outcome o = copy(dir / c.source, out, "1");
        EXPECT_TRUE(o.exited) << o.said;
        EXPECT_EQ(o.code, 1) << o.said;
        EXPECT_TRUE(c.intact(out));
        EXPECT_EQ(names_in(dir), names);
        fs::remove(out);
    }
    fs::remove_all(dir);
}

// A copy ended by a signal at any moment leaves the output it would have replaced as it was, and
// none of its own files; one that finished first has put the whole copy in its place.
TEST(CflCopy, ACopyEndedBySignalLeavesTheOutputAsItWas) {
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_signal_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "in.tif", out = dir / "out.tif";
    write_source(in, cfl::data_type::rgb_compressed, 5, -1, false, 3000, 1500);
    int ended = 0;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (const int delay_us : {0, 1000, 3000, 8000, 20000}) {
            SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(delay_us) + " us");
            std::ofstream(out) << "the old output\n";
            const std::vector<std::string> names = names_in(dir);
            const pid_t child = ::fork();
            if (child == 0) {
                ::setenv("CFL_STANDARD", "1", 1);
                ::execl(PN_CFL_COPY_TOOL, "cfl-copy", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::usleep(useconds_t(delay_us));
            ::kill(child, signal);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_EQ(names_in(dir), names);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                EXPECT_EQ(read_image(out).rgb, read_image(in).rgb);
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal);
            ++ended;
            const auto b = bytes_of(out);
            EXPECT_EQ(std::string(b.begin(), b.end()), "the old output\n");
        }
    }
    EXPECT_GT(ended, 0);
    fs::remove_all(dir);
}

// 16-bit grey and RGB TIFFs, of either byte order, uncoded, PackBits, LZW or LZW with the predictor,
// are copied at 16 bits with every sample as ImageMagick reads the source, and so are 16-bit RGB ones
// the copy takes line by line (stored from the bottom row up, tiled, in planes); a copy into a format
// of 8 bits a sample says it keeps 8.
TEST(CflCopy, SixteenBitSamplesKeepTheirDepthOrTheCopySaysSo) {
    if (std::system("convert -version > /dev/null 2>&1") != 0 ||
        std::system("tiffcp > /dev/null 2>&1") == 127)
        GTEST_SKIP() << "ImageMagick or tiffcp absent";
    const fs::path dir = fs::temp_directory_path() / ("cfl_copy_16_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const auto said = [](const std::string& command) {
        std::string text;
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buf[256];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
                text.append(buf, n);
            ::pclose(p);
        }
        return text;
    };
    const std::string made = (dir / "made.tif").string(), in = (dir / "in.tif").string(),
                      out = (dir / "out.tif").string();
    struct Picture {
        const char* channels;
        const char* making; // ImageMagick's arguments
    };
    const Picture pictures[] = {
        {"gray", "-size 301x203 gradient:black-white -rotate 20 -crop 301x203+0+0 +repage -colorspace gray"},
        {"srgb", "-size 301x203 -seed 3 plasma:"},
    };
    for (const Picture& picture : pictures) {
        ASSERT_TRUE(
            run("convert " + std::string(picture.making) + " -depth 16 -compress none '" + made + "'"));
        for (const char* form : {"", "-B", "-c packbits", "-B -c lzw", "-c lzw:2", "-B -c lzw:2"}) {
            SCOPED_TRACE(std::string(picture.channels) + " " + form);
            ASSERT_TRUE(run("tiffcp " + std::string(form) + " '" + made + "' '" + in + "'"));
            const Outcome o = copy(dir / "in.tif", dir / "out.tif", "1");
            ASSERT_EQ(o.code, 0) << o.said;
            EXPECT_EQ(o.said, "");
            EXPECT_EQ(said("identify -format '%z %[channels]' '" + out + "'"),
                      std::string("16 ") + picture.channels);
            EXPECT_EQ(said("compare -metric AE '" + in + "' '" + out + "' null: 2>&1"), "0");
        }
    }
    // `made` is the RGB picture now; each source below is made from it, stored otherwise.
    const std::string flipped = (dir / "flipped.tif").string();
    ASSERT_TRUE(run("convert '" + made + "' -flip -orient bottom-left -compress none '" + flipped + "'"));
    const std::string line_by_line[] = {
        "tiffcp '" + flipped + "'",
        "tiffcp -B '" + flipped + "'",
        "tiffcp -c lzw '" + flipped + "'",
        "tiffcp -B -c lzw:2 '" + flipped + "'",
        "tiffcp -t -w 64 -l 48 '" + made + "'",
        "tiffcp -B -t -w 64 -l 48 -c lzw '" + flipped + "'",
        "convert '" + flipped + "' -interlace plane -compress lzw",
    };
    for (const std::string& making : line_by_line) {
        SCOPED_TRACE(making);
        ASSERT_TRUE(run(making + " '" + in + "'"));
        const Outcome o = copy(dir / "in.tif", dir / "out.tif", "1");
        ASSERT_EQ(o.code, 0) << o.said;
        EXPECT_EQ(o.said, "");
        EXPECT_EQ(said("identify -format '%z %[channels]' '" + out + "'"), "16 srgb");
        EXPECT_EQ(said("compare -metric AE '" + made + "' '" + out + "' null: 2>&1"), "0");
    }
    const Outcome o = copy(flipped, dir / "out.bmp", "4");
    ASSERT_EQ(o.code, 0) << o.said;
    EXPECT_NE(o.said.find("16 bits a sample; the copy keeps 8"), std::string::npos) << o.said;
    fs::remove_all(dir);
}

} // namespace
