// pn-dump as scripts use it: its usage, and an exit status of 0 only for a drawing read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "pn/model/block_drawing.hpp"

namespace {

// The status starts at -1, so a run that never started cannot pass for success or for the tool's
// own failure status of 1.
struct run_result {
    int status = -1;
    std::string out, err;
};

/// Runs pn-dump with the arguments; its exit status, standard output and standard error.
run_result dump(const std::string& arguments, const std::filesystem::path& err_file) {
    run_result r;
    // popen hands back only standard output, so the shell sends standard error to a file. The
    // shell also splits the arguments at spaces.
    const std::string command = std::string(PN_DUMP_TOOL) + " " + arguments + " 2>" + err_file.string();
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Reading to the end before pclose keeps the child from blocking on a full pipe when its
    // output is long.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err_file);
    std::stringstream s;
    s << in.rdbuf();
    r.err = s.str();
    return r;
}

class DumpTest : public ::testing::Test {
  protected:
    // The process id keeps test processes running at the same time out of each other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dump_" + std::to_string(::getpid()));
    void SetUp() override {
        std::filesystem::remove_all(dir);
        // The directory must exist before dump() is called, as the shell creates the error file in
        // it.
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(DumpTest, HelpGivesTheUsageAndTheModes) {
    for (const char* asked : {"--help", "-h"}) {
        const run_result r = dump(asked, dir / "err");
        EXPECT_EQ(r.status, 0) << asked;
        EXPECT_NE(r.out.find("usage: pn-dump"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--memory"), std::string::npos);
        EXPECT_NE(r.out.find("--elements"), std::string::npos);
        EXPECT_EQ(r.err.find("--help"), std::string::npos) << r.err;
    }
}

TEST_F(DumpTest, ExitsZeroOnlyForTheWholeDrawingOfOneVersion) {
    const std::string text = block_drawing(1, 12000, 4000), other = block_drawing(2, 12000, 4000);
    // Equal lengths let the in-place rewrite below swap the content without ever changing the
    // file's size.
    ASSERT_EQ(text.size(), other.size());
    const std::filesystem::path path = dir / "t.dxf";
    // The temporary stream closes at the end of the statement, so the whole text is written before
    // a dump starts.
    auto write_file = [&](const std::string& t) { std::ofstream(path, std::ios::binary) << t; };
    auto clean = [&](const std::string& t) {
        write_file(t);
        const auto began = std::chrono::steady_clock::now();
        const run_result r = dump(path.string(), dir / "err");
        EXPECT_EQ(r.status, 0) << r.err;
        return std::pair(r.out, std::chrono::steady_clock::now() - began);
    };
    const auto [old_dump, took] = clean(text);
    const std::string new_dump = clean(other).first;
    // If both versions dumped alike, the comparisons below could not tell which one was read.
    ASSERT_NE(old_dump, new_dump);
    // A file already cut before the run fails every time, with no timing involved.
    write_file(text.substr(0, text.size() / 2));
    const run_result cut_alone = dump(path.string(), dir / "err");
    EXPECT_EQ(cut_alone.status, 1);
    EXPECT_NE(cut_alone.err.find("cut short"), std::string::npos) << cut_alone.err;

    struct change {
        const char* what;
        std::function<void(std::mt19937&)> make;
    };
    const change changes[] = {
        {"cut",
         [&](std::mt19937& rng) {
             // The new size may be anything from 0 to the full length, so a cut can also leave the
             // content as it was.
             std::filesystem::resize_file(path,
                                          std::uniform_int_distribution<std::size_t>(0, text.size())(rng));
         }},
        {"touched",
         [&](std::mt19937&) {
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::seconds(2));
         }},
        {"rewritten in place",
         [&](std::mt19937&) {
             // Opening with in as well as out keeps the old content. With out alone the file would
             // first be truncated to nothing, which is a different change.
             std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
             out.write(other.data(), std::streamsize(other.size()));
         }},
    };
    std::mt19937 rng(48);
    // The delays reach a fifth past the time of an undisturbed dump: if that took 100 ms, they run
    // from 0 to 120 ms. Changes can so fall before, during or after the reading.
    const auto latest = std::chrono::duration_cast<std::chrono::microseconds>(took * 1.2);
    for (const change& c : changes)
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
            write_file(text);
            // A tick of the file system's clock apart, so that the change gives the file new times.
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            const auto delay = std::chrono::microseconds(
                std::uniform_int_distribution<std::int64_t>(0, latest.count())(rng));
            // The changer thread gets its own generator, seeded here, so the two threads never
            // share rng.
            std::mt19937 changer_rng(rng());
            std::thread changer([&] {
                std::this_thread::sleep_for(delay);
                c.make(changer_rng);
            });
            const run_result r = dump(path.string(), dir / "err");
            // The thread uses delay and changer_rng by reference, so it must end before they go
            // out of scope, and before the next run writes the file again.
            changer.join();
            if (r.status == 0) {
                // Success must mean one version entire. Only the rewrite may also yield the new
                // dump, and a mixture of the two matches neither.
                EXPECT_TRUE(r.out == old_dump ||
                            (c.what == std::string_view("rewritten in place") && r.out == new_dump))
                    << r.out << r.err;
            } else {
                EXPECT_EQ(r.status, 1);
                // New times over unchanged content must not make the dump fail.
                EXPECT_NE(c.what, std::string_view("touched")) << r.err;
                // A failed run prints nothing on standard output, so a script cannot take part of
                // a drawing for the whole.
                EXPECT_EQ(r.out, "");
                EXPECT_TRUE(r.err.find("could not be read whole") != std::string::npos ||
                            r.err.find("cut short") != std::string::npos ||
                            r.err.find("failed to open") != std::string::npos)
                    << r.err;
            }
        }
}

} // namespace
