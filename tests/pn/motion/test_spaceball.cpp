/*
 * Tests the driver of a serial six-axis input device on two levels. Parser tests hand bytes
 * straight to spaceball_feed and look at what recording handlers caught or at the port's mode
 * flags. Device tests put a pseudo-terminal with a peer behind the port, run spaceball_init
 * against it, then call spaceball_poll until the reply has been parsed. Both levels work on
 * process-wide state, spaceball_globals and motion_input_ptr, which their fixtures reset before a
 * test. The peer has to run before the init, which waits for its greeting. One more test drives
 * the delete-annotation keyin through hooks.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/status.hpp"
#include "pn/motion/motion_fixture.hpp"
#include "pn/motion/spaceball.hpp"
#include "pn/motion/spaceball_device.hpp"

using namespace motion_test;

namespace {

using namespace spaceball_test;

/// The parser with its handlers replaced by recorders; no port is needed.
class SpaceballParser : public MotionTest {
  protected:
    // The recorders go in after the reset, so a test starts from a fresh port state with its own
    // handlers in place. A later spaceball_init puts the driver's handlers back.
    void SetUp() override {
        MotionTest::SetUp();
        spaceball_reset_state();
        auto& h = spaceball_globals().handlers;
        h.message = [this](int, const std::string& t) { messages.push_back(t); };
        h.error = [this](int, const std::string& t) { errors.push_back(t); };
        h.button = [this](int, int word) { buttons.push_back(word); };
        h.data = [this](int, int period, const std::array<int, 3>& t, const std::array<int, 3>& r) {
            data.push_back({period, t[0], t[1], t[2], r[0], r[1], r[2]});
        };
        h.zero_data = [this](int, int) { ++zero_data; };
    }
    // Feeds port 0 and returns once the bytes are parsed; the tests check the recorders right
    // after the call.
    void feed(const bytes& b) { spaceball_feed(0, b); }
    // Stands in for a mode packet by setting the flags directly. Packets with six values are
    // accepted only with both groups on.
    void modes_on() {
        spaceball_globals().ports[0].translation_on = true;
        spaceball_globals().ports[0].rotation_on = true;
    }

    std::vector<std::string> messages, errors;
    std::vector<int> buttons;
    // One entry per data packet: the period, three translations, three rotations.
    std::vector<std::array<int, 7>> data;
    int zero_data = 0;
};

TEST_F(SpaceballParser, PacketsAreBuiltAcrossEventsAndUnescaped) {
    modes_on();
    // A value of 13 is a CR in the data: it comes escaped and must not end the packet.
    bytes packet = escaped(data_packet(300, {13, -2, 94, 0, 5, -32768}));
    // The terminator is added after the escaping; escaped with the rest, it would count as data
    // and the packet would stay open.
    packet.push_back('\r');
    // Empty packets ahead of the real one leave no trace: the message count below is still 1 after
    // the text packet.
    feed(text("\r\n\r"));
    // The first five bytes must be kept by the parser between calls, and nothing may be reported
    // before the CR arrives.
    feed(bytes(packet.begin(), packet.begin() + 5));
    EXPECT_TRUE(data.empty());
    feed(bytes(packet.begin() + 5, packet.end()));
    ASSERT_EQ(data.size(), 1u);
    // -32768 is the lowest signed 16-bit value, so this also covers the sign of the two-byte
    // values.
    EXPECT_EQ(data[0], (std::array<int, 7>{300, 13, -2, 94, 0, 5, -32768}));
    feed(text("@1 hello ^^ there\r"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "@1 hello ^ there");
}

TEST_F(SpaceballParser, DataLengthsFollowTheModeAndZeroAxesOnlyAskAgain) {
    // The same bytes are fed twice and only the mode flags change in between: first they are too
    // long for the mode, then they are a valid packet whose six zeros go to zero_data instead of
    // data.
    bytes short_packet = data_packet(1, {0, 0, 0, 0, 0, 0});
    short_packet.push_back('\r');
    feed(short_packet);
    EXPECT_EQ(messages, (std::vector<std::string>{"Spaceball Error: Invalid packet received."}))
        << "before a mode packet, data packets are 3 bytes";
    modes_on();
    feed(short_packet);
    EXPECT_EQ(zero_data, 1);
    EXPECT_TRUE(data.empty());
}

TEST_F(SpaceballParser, ModePackets) {
    struct Case {
        const char* packet;
        bool translation, rotation;
        std::size_t reports;
    };
    // The rows build on each other, as the port is not reset between them. S, P and L switch a
    // group on, N switches it off, X leaves it as it was, and each Q gives one report without a
    // change. So MQQ stays off because MNN came before it, and MXXQQQ stays on after MPL, with
    // three reports. The short MSS gives one report.
    const Case cases[] = {{"MSSVLA\r", true, true, 0},   {"MNNXXX\r", false, false, 0},
                          {"MQQVLA\r", false, false, 2}, {"MPLVLA\r", true, true, 0},
                          {"MXXQQQ\r", true, true, 3},   {"MSS\r", true, true, 1}};
    for (const Case& c : cases) {
        messages.clear();
        feed(text(c.packet));
        EXPECT_EQ(spaceball_globals().ports[0].translation_on, c.translation) << c.packet;
        EXPECT_EQ(spaceball_globals().ports[0].rotation_on, c.rotation) << c.packet;
        EXPECT_EQ(messages.size(), c.reports) << c.packet;
        // The first row sets this flag; the later rows show that a reply with complaints does not
        // clear it.
        EXPECT_TRUE(spaceball_globals().ports[0].mode_reply_seen);
    }
}

TEST_F(SpaceballParser, ButtonsHelpAndInvalidPackets) {
    // The low four bits of the two characters form the button word. Both @ characters (0x40) give
    // 0, which is not passed on as a press.
    feed(text("K@@\r"));
    EXPECT_TRUE(buttons.empty()) << "all released";
    // A is 0x41 and B is 0x42, so the word is 1 << 4 | 2 = 0x12. The second packet is one
    // character short and ends up as a message, not as a button.
    feed(text("KAB\rKA\r"));
    EXPECT_EQ(buttons, (std::vector<int>{0x12}));
    EXPECT_EQ(messages.size(), 1u);
    // The hex escape stops at the x, which is no hex digit. A letter from a to f in its place
    // would be read as part of the escape.
    feed(text("H\x05x\r"));
    EXPECT_EQ(errors, (std::vector<std::string>{"Spaceball Error 5: x"}));
    feed(text("H\x05xy\r"));
    EXPECT_EQ(errors.size(), 1u) << "a help packet is three bytes";
    // Here the device rejects something the driver sent, hence "sent" where the driver's own
    // complaint about a packet says "received".
    feed(text("?\r"));
    EXPECT_EQ(messages.back(), "Spaceball Error: Invalid packet sent.");
}

TEST(SpaceballPort, TheEnvironmentNamesThePortByItsNumberAndTextWithoutOneIsTheFirst) {
    // The result is the number less one and is not checked against the ports that exist: "5" gives
    // 4 and "0" gives -1, which the open has to refuse. Text such as "abc" gives 0, unlike a
    // written zero. A number too large for an int is held at 2147483647 and gives 2147483646.
    const struct {
        const char* text;
        int port;
    } cases[] = {{"1", 0},   {"4", 3}, {" 2", 1},
                 {"0", -1},  {"5", 4}, {"-3", -4},
                 {"abc", 0}, {"", 0},  {"99999999999999999999", 2147483646}};
    for (const auto& c : cases) {
        setenv("PN_6_AXIS_DEV_PORT", c.text, 1);
        EXPECT_EQ(spaceball_port_from_environment(), c.port) << c.text;
    }
    // The environment belongs to the whole process, so a value left here would steer the port
    // choice of later tests.
    unsetenv("PN_6_AXIS_DEV_PORT");
    EXPECT_EQ(spaceball_port_from_environment(), 0);
}

TEST(FinishKeyin, DeletesTheLocatedAnnotationOfTheTestGroup) {
    EXPECT_EQ(finish(0), 1); // no annotations: nothing happens
    std::vector<std::string> calls;
    auto* located = reinterpret_cast<annotation*>(&calls);
    // The locate hook captures this by reference, so the assignment of nullptr further down
    // changes what the next pick returns.
    annotation* offered = located;
    finish_hooks().locate = [&](const std::string& group, const std::string& prompt) {
        calls.push_back("locate " + group + ": " + prompt);
        return offered;
    };
    finish_hooks().remove = [&](const std::string& group, annotation* item, int erase) {
        calls.push_back("remove " + group + (item == located ? " located" : " other") +
                        (erase ? " erased" : ""));
        return 0;
    };
    // One pick and one removal; the keyin does not go on to ask for another annotation.
    finish(0);
    offered = nullptr;
    // With nothing picked, the remove hook must not run, which is why the list below ends with a
    // lone locate.
    finish(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"locate test 1: Pick annotation to delete",
                                               "remove test 1 located erased",
                                               "locate test 1: Pick annotation to delete"}));
    // The hooks refer to locals of this test and must be gone before it returns.
    finish_hooks() = {};
    EXPECT_EQ(nofinish(0), 1);
}

TEST_F(SpaceballParser, APacketStartTooLongIsDroppedUpToItsEnd) {
    // 300 bytes without a CR are more than a packet may hold. The rest, including the xx, is
    // dropped up to the next CR without a message, and the packet after it is parsed normally.
    feed(bytes(300, 'D'));
    feed(text("xx\r@1 next\r"));
    EXPECT_EQ(messages, (std::vector<std::string>{"@1 next"}));
}

TEST_F(SpaceballParser, AFullByteOfPacketsIsNotNoData) {
    // The failed open still leaves the driver's handlers installed, so the packets fed below reach
    // motion_input_ptr instead of the recorders.
    spaceball_init(); // the real handlers; the port fails at once: none is mapped
    EXPECT_EQ(motion_input_ptr()->device_ok, 0);
    modes_on();
    bytes packet = escaped(data_packet(1, {1, 0, 0, 0, 0, 0}));
    packet.push_back('\r');
    // 256 is where a count kept in eight bits would wrap to 0 and look like no data at all.
    for (int i = 0; i < 256; ++i)
        feed(packet);
    EXPECT_EQ(motion_input_ptr()->data_count, 256u);
    const double before = view_at(view_main).eye.x;
    int flag = 0;
    // The step works from the collected data and not from device_ok, which is still 0 here.
    motion_device_step(flag);
    EXPECT_EQ(flag, 1);
    EXPECT_GT(view_at(view_main).eye.x, before);
}

/// The device on a pseudo-terminal, with the program's status messages collected.
class SpaceballDevice : public MotionTest {
  protected:
    void SetUp() override {
        MotionTest::SetUp();
        platform::set_clock({}); // the greeting wait runs on the real clock
        spaceball_reset_state();
        ASSERT_TRUE(device_.open());
        // The sink may be called while the test reads the text, so both sides take lock_. Messages
        // pile up for the whole test and are not cleared between two inits.
        previous_sink_ = base::set_status_sink([this](std::string_view s) {
            std::lock_guard<std::mutex> g(lock_);
            status_ += s;
        });
    }
    // The peer stops before the driver state under it is reset. The sink is put back after that,
    // so messages from the reset are still collected, and before this object goes away, because
    // the sink writes to status_.
    void TearDown() override {
        device_.stop();
        spaceball_reset_state();
        base::set_status_sink(previous_sink_);
        MotionTest::TearDown();
    }

    // With the default empty answer the peer leaves data requests alone, and the test itself
    // decides when a data packet arrives.
    void start_peer(bool sick = false, bytes answer_to_request = {}) {
        device_.start(sick, answer_to_request);
    }
    void answer(const std::string& s) { device_.answer(s); }
    void answer(const bytes& s) { device_.answer(s); }
    bytes received() { return device_.received(); }
    void wait_received(std::size_t n) { device_.wait_received(n); }
    std::string status() {
        std::lock_guard<std::mutex> g(lock_);
        return status_;
    }

    pty_device device_;
    std::mutex lock_;
    std::string status_;
    base::StatusSink previous_sink_;
};

TEST_F(SpaceballDevice, ResetSequenceAndASplitEscapedDataPacketMovesTheViewOnce) {
    start_peer();
    spaceball_init();
    ASSERT_EQ(motion_input_ptr()->device_ok, 1) << status();
    EXPECT_NE(status().find("\nSpaceball initialized.\n"), std::string::npos);
    // Seven commands, each ended by a CR, after a leading XON (0x11) that restarts a stopped line:
    // 33 bytes in all. Some are zero, so the comparison is made on bytes and not on C strings. The
    // reply to the last command, MSSV, brings the mode packet awaited below.
    const bytes expected = {0x11, '@',  'R',  'E',  'S',  'E',  'T', '\r', 'C',  'B', '\r',
                            'P',  0x1F, 0x10, 0x00, '2',  '\r', 'N', 0x14, '\r', 'F', 'T',
                            0x00, '\r', 'F',  'R',  0x00, '\r', 'M', 'S',  'S',  'V', '\r'};
    // The peer collects the bytes in its own time, so a comparison right after the init could see
    // just a part of them.
    wait_received(expected.size());
    EXPECT_EQ(received(), expected);
    // The mode reply arrives and switches both value groups on.
    for (int i = 0; i < 50 && !spaceball_globals().ports[0].rotation_on; ++i) {
        // Arrived bytes are parsed when polled, not by themselves. The bounded loop lets a missing
        // reply fail the test after about half a second instead of hanging it.
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(spaceball_globals().ports[0].translation_on);
    bytes packet = escaped(data_packet(2, {1000, 0, 0, 0, 0, 0}));
    packet.push_back('\r');
    answer(bytes(packet.begin(), packet.begin() + 4));
    // The pause keeps the two halves from arriving together, so the packet is really read in
    // pieces.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answer(bytes(packet.begin() + 4, packet.end()));
    for (int i = 0; i < 100 && motion_input_ptr()->data_count == 0; ++i) {
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(motion_input_ptr()->data_count, 1u);
    EXPECT_NE(motion_input_ptr()->pending & motion_pending::device_data, 0u);
    // The two extra bytes are the request "d" and its CR.
    wait_received(expected.size() + 2);
    EXPECT_TRUE(contains(received(), text("d\r"))) << "the next data was asked for";
    const base::Vec3 before = view_at(view_main).eye;
    int flag = 0;
    motion_device_step(flag);
    const base::Vec3 after = view_at(view_main).eye;
    // Period 2 times push 1000 times 6.25e-8 is a shift of 1.25e-4 in x.
    EXPECT_NEAR(after.x - before.x, 2 * 1000 * 6.25e-8, 1e-12) << "one unit of push is 6.25e-8 of the speed";
    motion_device_step(flag);
    EXPECT_EQ(view_at(view_main).eye, after) << "the packet moved the view once";
}

TEST_F(SpaceballDevice, AnUnansweredRequestIsSentAgainButNotWhileItsReplyWaitsUnread) {
    start_peer(); // answers no data request of its own accord
    spaceball_init();
    ASSERT_EQ(motion_input_ptr()->device_ok, 1) << status();
    for (int i = 0; i < 50 && !spaceball_globals().ports[0].rotation_on; ++i) {
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(spaceball_globals().ports[0].rotation_on);
    int packets = 0;
    // Set after the init, which would replace it. It counts and sends no request itself.
    spaceball_globals().handlers.zero_data = [&](int, int) { ++packets; };
    // Waits up to half a second for the given number of requests, then a little longer so that a
    // surplus one shows too. Asking for 3 where 2 are expected is deliberate: it gives a wrong
    // third request the full time to appear.
    const auto seen = [&](int requests) {
        for (int i = 0; i < 100 && device_.requests() < requests; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // time for one more to show
        return device_.requests();
    };
    const auto past_the_reply_wait = std::chrono::milliseconds(spaceball_reply_wait_ms + 100);

    spaceball_request_data();
    spaceball_request_data();
    EXPECT_EQ(seen(1), 1) << "a request in its reply wait is not sent again";
    std::this_thread::sleep_for(past_the_reply_wait);
    spaceball_request_data();
    EXPECT_EQ(seen(2), 2) << "a request unanswered past the reply wait is taken as lost";

    // The reply comes while a long command keeps the loop away past the reply wait.
    bytes zero = escaped(data_packet(1, {0, 0, 0, 0, 0, 0}));
    zero.push_back('\r');
    answer(zero);
    std::this_thread::sleep_for(past_the_reply_wait);
    // No poll has run since the answer was written, so the reply is still in the port's input
    // although its wait is over.
    spaceball_request_data();
    EXPECT_EQ(seen(3), 2) << "the reply waits unread: it is not asked for again";
    for (int i = 0; i < 100 && packets == 0; ++i) {
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(packets, 1);
    spaceball_request_data();
    EXPECT_EQ(seen(3), 3) << "once the reply is read, the next packet is asked for";
}

TEST_F(SpaceballDevice, ButtonsAreQueuedUpToFiftyAndTheDeviceBeeps) {
    start_peer();
    spaceball_init();
    ASSERT_EQ(motion_input_ptr()->device_ok, 1);
    for (int i = 0; i < 51; ++i)
        answer(std::string("KAB\r"));
    // 33 is the length of the reset sequence, and the 4 at the end is the length of the beep
    // checked below.
    for (int i = 0; i < 100 && received().size() < 33 + 51 * 3 + 4; ++i) {
        spaceball_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One press more was sent than the queue takes; the count stops at its limit.
    EXPECT_EQ(motion_input_ptr()->button_event_count, 50);
    EXPECT_TRUE(contains(received(), text("Boo\r")));
}

TEST_F(SpaceballDevice, APortLeftOpenInTheWindowLayerIsResetBeforeTheDeviceIsOpened) {
    // Someone else's open of the device's port, which the driver knows nothing of.
    static std::uint8_t other[2][spaceball_buffer_size];
    ASSERT_EQ(winsys::Open_serial_port(0, other[0], other[1], 256), 0);
    start_peer();
    spaceball_init();
    EXPECT_EQ(motion_input_ptr()->device_ok, 1) << status();
    // After a failed init the port must be closed here, or it would still be open for the tests
    // that follow.
    if (motion_input_ptr()->device_ok == 0) winsys::Close_serial_port(0); // the other open survived
}

TEST_F(SpaceballDevice, ASickDeviceOrNoMappingFails) {
    start_peer(true);
    spaceball_init();
    EXPECT_EQ(motion_input_ptr()->device_ok, 0);
    EXPECT_NE(status().find("Spaceball did not respond on COM 1."), std::string::npos);
    spaceball_map_port(2, "");
    // spaceball_init takes the port from this field. Index 2 is COM 3, as messages count from one.
    motion_input_ptr()->device_port = 2;
    const auto start = std::chrono::steady_clock::now();
    spaceball_init();
    // The limit tells a refusal on the spot from a wait for a greeting that cannot come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
        << "no mapping fails at once";
    EXPECT_NE(status().find("No Spaceball looked for: COM 3 is mapped to no serial device."),
              std::string::npos);
    // The COM 1 complaint from the first init is still in the collected text, so the search has to
    // name the port.
    EXPECT_EQ(status().find("Spaceball did not respond on COM 3."), std::string::npos)
        << "a port that was never tried is not said to be silent";
}

// A number that names no port opens none, not the first one, and the failure names the number.
TEST_F(SpaceballDevice, APortNumberThatDoesNotExistOpensNothingAndIsNamed) {
    start_peer();
    for (const char* number : {"5", "0", "-3"}) {
        setenv("PN_6_AXIS_DEV_PORT", number, 1);
        // Unlike the plain init above, this reads the environment again. "5" becomes index 4 and
        // "-3" becomes -4, and the message has to turn them back into the number as written.
        spaceball_reinit();
        EXPECT_EQ(motion_input_ptr()->device_ok, 0) << number;
        EXPECT_NE(status().find(std::string("\nSpaceball did not respond on COM ") + number + ".\n"),
                  std::string::npos)
            << number << ": " << status();
        for (const spaceball_port& p : spaceball_globals().ports)
            EXPECT_FALSE(p.open) << number;
    }
    unsetenv("PN_6_AXIS_DEV_PORT");
    EXPECT_TRUE(received().empty()) << "nothing was sent to the first port's device";
    EXPECT_EQ(status().find("COM 1"), std::string::npos);
}

TEST_F(SpaceballDevice, AStoppedLineFailsTheSendInsteadOfFreezing) {
    start_peer();
    spaceball_init();
    ASSERT_EQ(motion_input_ptr()->device_ok, 1);
    // With the peer stopped, nothing drains the line any more.
    device_.stop();
    answer(std::string("\x13")); // XOFF: the line stops
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first sends may still fit into the terminal's buffers, so a single one proves nothing.
    // Up to 40 times 4000 bytes are offered until one send reports failure.
    const bytes big(4000, 'a');
    int failed = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40 && !failed; ++i)
        failed = spaceball_send(0, big, false) != 0;
    EXPECT_TRUE(failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // XON releases the line again before TearDown resets the driver.
    answer(std::string("\x11"));
}

} // namespace
