/*
 * Runs real programs through the process calls and checks what comes back: exit codes, arguments
 * and start failures. run_process covers starting and waiting in one call, while start_process
 * hands out a Process that process_finished polls and wait_process reaps.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host/process.hpp"

using namespace platform;

TEST(Process, ExitCodesComeBack) {
    EXPECT_EQ(run_process("true", {}), 0);
    EXPECT_EQ(run_process("sh", {"-c", "exit 7"}), 7);
    // The shell signals itself. Death by a signal is reported as 128 plus its number, and SIGTERM
    // is 15, so 143.
    EXPECT_EQ(run_process("sh", {"-c", "kill -TERM $$"}), 128 + 15);
}

TEST(Process, ArgumentsPassUnsplitAndUnexpanded) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pn_process_test";
    std::filesystem::create_directories(dir);
    // After -c and its script, sh takes the next word as $0, here the output path, and the rest as
    // "$@".
    std::filesystem::path out = dir / "args.txt";
    // The words reach the program as given: no shell splits the blank or expands the star.
    ASSERT_EQ(run_process("sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b", "*", "$HOME"}),
              0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // printf reuses its format for each argument, so three words leave three bars.
    EXPECT_EQ(text, "a b|*|$HOME|");
    std::filesystem::remove_all(dir);
}

TEST(Process, MissingProgramIsReported) {
    int error = 0;
    EXPECT_FALSE(start_process("/nonexistent/program", {}, &error).has_value());
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(run_process("/nonexistent/program", {}), -1);
}

TEST(Process, FinishedIsAskedWithoutBlocking) {
    std::optional<Process> p = start_process("sleep", {"0.2"});
    ASSERT_TRUE(p);
    int code = -5;
    // A false answer reaps nothing: the wait below still collects the exit code.
    EXPECT_FALSE(process_finished(*p, &code));
    EXPECT_EQ(wait_process(*p), 0);
    EXPECT_EQ(wait_process(*p), -1) << "already reaped";
}
