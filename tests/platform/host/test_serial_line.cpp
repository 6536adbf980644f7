/*
 * Checks how a serial port number finds its device name and how a SerialLine opens, times out and
 * stops. A pseudo-terminal stands in for the port, so no hardware is needed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <pty.h>
#include <unistd.h>

#include "platform/host/serial_line.hpp"

using namespace platform;

TEST(SerialDevice, OverridesComeBeforeTheEnvironment) {
    // Ports count from 0 but the variable names from 1: port 1 reads PANOSCOPE_COM2.
    setenv("PANOSCOPE_COM2", "/dev/from-environment", 1);
    EXPECT_EQ(serial_device(1).value_or(""), "/dev/from-environment");
    set_serial_device(1, "/dev/from-setting");
    EXPECT_EQ(serial_device(1).value_or(""), "/dev/from-setting");
    set_serial_device(1, "");
    unsetenv("PANOSCOPE_COM2");
    EXPECT_FALSE(serial_device(4).has_value());
    EXPECT_FALSE(serial_device(-1).has_value());
}

TEST(SerialLine, StopEndsABlockedRead) {
    int master = -1, slave = -1;
    char name[256] = {0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    int error = 0;
    std::unique_ptr<SerialLine> line = SerialLine::open(name, &error);
    ASSERT_TRUE(line) << error;
    std::uint8_t buffer[16];
    // Starts at 9 so that the zero expected after the timeout must have been written by read.
    std::size_t count = 9;
    EXPECT_EQ(line->read(buffer, 10, &count), SerialRead::timeout);
    EXPECT_EQ(count, 0u);
    line->stop();
    // The stop came before this read and still ends it. It also stays in force for the pause that
    // follows.
    EXPECT_EQ(line->read(buffer, -1, &count), SerialRead::stopped);
    EXPECT_TRUE(line->pause_unless_stopped(10000));
    close(master);
    close(slave);
}

TEST(SerialLine, NonTerminalIsRefused) {
    int error = 0;
    EXPECT_FALSE(SerialLine::open("/dev/null", &error));
    EXPECT_NE(error, 0);
}
