/*
 * Drives the frame on the offscreen platform with injected keys, mouse messages and key-in text,
 * and checks what reaches the event queues, the message strip, the clipboard and the help viewer.
 * The usual path is to inject, then pump, then take, because injected input becomes an event when
 * the pump handles it. The Frame tests share one open frame, so changes to the clock, the canvas
 * size, the button mapping or the function key mode are put back at the end. The plain tests cover
 * helpers that need no frame, such as the strip's geometry, the program's arguments and the ini
 * file.
 */
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/resources.hpp"
#include "frame_fixture.hpp"
#include "platform/clipboard.hpp"
#include "platform/clock.hpp"
#include "platform/dialogs.hpp"
#include "platform/strip.hpp"
#include "winsys/about.hpp"
#include "winsys/pointers.hpp"
#include "winsys/streams.hpp"

namespace {

using namespace winsys;
using Frame = frame_test::Frame;
using platform::KeyCode;

// Empties the key queue into one string through a two-byte buffer, enough for a lead byte and its
// code. The buffer is local, so it is taken away from the layer before the return; otherwise a
// later take would write to dead stack memory.
std::string key_bytes() {
    std::uint8_t buffer[2] = {};
    Set_key_buffer(buffer, 2);
    std::string out;
    int count = 0;
    while (Take_key_event(count) == 0)
        out.append(reinterpret_cast<char*>(buffer), std::size_t(count));
    Set_key_buffer(nullptr, 0);
    return out;
}

TEST(StripGeometry, FieldsShareTheWidthInTwoRows) {
    // With width 1000, height 700 and text height 16, a field is (1000 - 4) / 2 = 498 wide and the
    // right column starts at 498 + 3 = 501. The rows start at 700 - 2 * 16 - 3 = 665 and 700 - 16
    // - 1 = 683, and the strip is 2 * 16 + 4 = 36 high. Fields 0 and 1 form the upper row.
    const FieldGeometry g = strip_geometry(1000, 700, 16);
    EXPECT_EQ(g.width, 498);
    EXPECT_EQ(g.x[0], 1);
    EXPECT_EQ(g.x[2], 1);
    EXPECT_EQ(g.x[1], 501);
    EXPECT_EQ(g.x[3], 501);
    EXPECT_EQ(g.y[0], 700 - 35);
    EXPECT_EQ(g.y[2], 700 - 17);
    EXPECT_EQ(g.strip_height, 36);
}

TEST_F(Frame, TheStripLaysOutItsFieldsOverTheCanvas) {
    ASSERT_EQ(Set_field_count(4), 0);
    Layout_message_fields();
    const int h = platform::strip_text_height();
    EXPECT_EQ(strip_height(), 2 * h + 4);
    int x, y, w, ht;
    // Labels count from 0 and fields from 1, so label 1 is field 2, at the right of the upper row.
    platform::label_geometry(1, x, y, w, ht);
    EXPECT_EQ(x, (platform::canvas_width() - 4) / 2 + 3);
    EXPECT_EQ(y, platform::canvas_height() - 2 * h - 3);
    EXPECT_EQ(w, (platform::canvas_width() - 4) / 2);
    EXPECT_TRUE(platform::label_shown(3));
}

TEST_F(Frame, FieldCallsRefuseBadNumbers) {
    // There are at most four fields, and 4 is not a known justification.
    EXPECT_EQ(Set_field_text(5, justify_centre, "x"), -1);
    EXPECT_EQ(Set_field_text(1, 4, "x"), -1);
    ASSERT_EQ(Set_field_count(2), 0);
    // A field beyond the current count is refused as well, although number 3 is valid with four
    // fields.
    EXPECT_EQ(Set_field_text(3, justify_left, "x"), -1);
    EXPECT_EQ(Set_field_colour(0, 3, 8), 0);
    // Four again, because later tests write to field 4 without setting the count themselves.
    ASSERT_EQ(Set_field_count(4), 0);
    ASSERT_EQ(Set_field_text(2, justify_right, "Reading"), 0);
    EXPECT_EQ(platform::label_text(1), "Reading");
}

/// The rows of a field (0-based) that hold text, as offsets from the top of its box.
struct FieldInk {
    // Both rows stay -1 when the field shows nothing but background.
    int first = -1, last = -1, height = 0;
};

// Reads the pixels last presented, so the caller must call present() after setting the text. Any
// pixel that differs from the background counts as ink, and one is enough to mark its row.
FieldInk field_ink(int index) {
    int x, y, w, h;
    platform::label_geometry(index, x, y, w, h);
    // The box names its last pixel inclusively, hence the - 1; the result is w * h pixels, row
    // after row.
    const auto shown = platform::read_presented({x, y, x + w - 1, y + h - 1});
    // A short text stays at the left: the box's top right corner is background.
    const std::uint32_t background = shown[std::size_t(w - 1)];
    FieldInk ink;
    ink.height = h;
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            if (shown[std::size_t(row) * std::size_t(w) + std::size_t(column)] != background) {
                if (ink.first < 0) ink.first = row;
                ink.last = row;
                break;
            }
    return ink;
}

TEST_F(Frame, EveryFieldShowsItsWholeLineAtEveryFrameSize) {
    ASSERT_EQ(Set_field_count(4), 0);
    const int width = platform::canvas_width(), height = platform::canvas_height();
    // Progress reports end their text with a line break; a field still shows it as one line.
    const std::array<std::string_view, 4> texts = {"Plan Jg", "Loading civil.dgn\n", "Tilted Qy\r\n",
                                                   "Ready\ngo"};
    // A line break at the end is dropped, also as CR LF, and one inside the text becomes a space.
    const std::array<std::string_view, 4> shown = {"Plan Jg", "Loading civil.dgn", "Tilted Qy", "Ready go"};
    for (const auto& [w, h] :
         {std::pair{width, height}, {width - 300, height - 200}, {width + 100, height + 60}}) {
        platform::set_canvas_size(w, h);
        // The pump has to handle the new size before the texts are set and measured, so that the
        // fields lie where the new canvas puts them.
        settle();
        for (int field = 1; field <= 4; ++field)
            ASSERT_EQ(Set_field_text(field, justify_left, texts[field - 1]), 0);
        platform::present();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "field " << i + 1 << " at " << w << " x " << h);
            EXPECT_EQ(platform::label_text(i), shown[i]);
            const FieldInk ink = field_ink(i);
            // A first row of -1 means no ink at all. After that, one clear row is needed above the
            // letters and one below, since ink on the edge row may be a letter cut short.
            ASSERT_GE(ink.first, 0) << "no text shows";
            EXPECT_GT(ink.first, 0) << "the tops of the letters are cut off";
            EXPECT_LT(ink.last, ink.height - 1) << "the feet of the letters are cut off";
        }
    }
    // The key-in line of a prompt field is one line too.
    char buffer[80] = "";
    ASSERT_EQ(Set_keyin_buffer(buffer, sizeof buffer), 0);
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "Key-in:"), 0);
    ASSERT_EQ(Set_field_text(4, justify_left, "fit\n"), 0);
    EXPECT_EQ(platform::keyin_text(), "fit");
    End_keyin_prompt();
    platform::set_canvas_size(width, height);
    settle();
}

TEST_F(Frame, FitAndEnterPostOneKeyinEventOfLengthThree) {
    // Starts with other text, so that "fit" in it later must come from the key-in.
    char buffer[80] = "old";
    ASSERT_EQ(Set_keyin_buffer(buffer, sizeof buffer), 0);
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "Key-in:"), 0);
    EXPECT_TRUE(platform::keyin_shown());
    EXPECT_EQ(platform::label_text(3), "Key-in:");
    // The prompt field is as wide as its prompt; the box takes the rest of the field's place.
    {
        // The prompt takes its text width plus 5 pixels and the box starts right there, so the two
        // widths add up to one whole field.
        const int prompt_width = platform::strip_text_width("Key-in:") + 5;
        const int field_width = (platform::canvas_width() - 4) / 2;
        int fx, fy, fw, fh, kx, ky, kw, kh;
        platform::label_geometry(3, fx, fy, fw, fh);
        platform::keyin_geometry(kx, ky, kw, kh);
        EXPECT_EQ(fw, prompt_width);
        EXPECT_EQ(kx, fx + prompt_width);
        EXPECT_EQ(ky, fy);
        EXPECT_EQ(kw, field_width - prompt_width);
        EXPECT_EQ(kh, fh);
    }
    // Text set on the prompt field goes into the box, not over the prompt.
    Set_field_text(4, justify_left, "");
    platform::inject_keyin_text("fit\r");
    Pump_messages();
    std::int32_t length = -1;
    ASSERT_EQ(Take_keyin_event(length), 0);
    // The length counts the typed characters, without the Enter or the closing zero.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(Take_keyin_event(length), -1);
    EXPECT_STREQ(buffer, "fit");
    // Enter also ends the prompt: the box goes away and the prompt's label is cleared.
    EXPECT_FALSE(platform::keyin_shown());
    EXPECT_EQ(platform::label_text(3), "");
}

TEST_F(Frame, AMessageInTheKeyinBoxGivesWayToWhatIsTypedNext) {
    char buffer[80] = "";
    ASSERT_EQ(Set_keyin_buffer(buffer, sizeof buffer), 0);
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "CMD>"), 0);
    // A file written on a client's request is named on the key-in line.
    ASSERT_EQ(Set_field_text(4, justify_left, "/tmp/tour.bmp"), 0);
    EXPECT_EQ(platform::keyin_text(), "/tmp/tour.bmp");
    // The first typed character replaces the whole message, so the result is "fit" and not the
    // path with "fit" behind it.
    platform::inject_keyin_text("fit\r");
    Pump_messages();
    std::int32_t length = -1;
    ASSERT_EQ(Take_keyin_event(length), 0);
    EXPECT_STREQ(buffer, "fit");
    // Moving in it first keeps it for editing: what is typed then goes where the cursor is.
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "CMD>"), 0);
    ASSERT_EQ(Set_field_text(4, justify_left, "zoom"), 0);
    // The End key makes the message ordinary text with the cursor behind it, so " in" is added to
    // "zoom".
    platform::inject_keyin_key(platform::KeyCode::end, true, true);
    platform::inject_keyin_key(platform::KeyCode::end, false, true);
    platform::inject_keyin_text(" in\r");
    Pump_messages();
    ASSERT_EQ(Take_keyin_event(length), 0);
    EXPECT_STREQ(buffer, "zoom in");
}

// What the strip shows is taken and given back whole around another's prompt: the field texts,
// the prompt with what was typed after it, and a message on the key-in line as a message.
TEST_F(Frame, TheStripsContentsComeBackAsTheyWereTaken) {
    char buffer[80] = "";
    ASSERT_EQ(Set_keyin_buffer(buffer, sizeof buffer), 0);
    Set_field_text(2, justify_left, "Enter starting point");
    Set_field_text(3, justify_centre, "3D input");
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "CMD>"), 0);
    platform::inject_keyin_text("ij");
    Pump_messages();
    // Taken while the prompt is open and "ij" is typed but not yet entered.
    const StripContents taken = Save_strip_contents();
    End_keyin_prompt();
    Set_field_text(2, justify_left, "client point?");
    Set_field_text(3, justify_left, " ");
    // This prompt stands for another user of the strip. It is still open, with "x" typed, when the
    // contents are put back, so the restore has to replace both its prompt and its text.
    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "name?"), 0);
    platform::inject_keyin_text("x");
    Pump_messages();
    Restore_strip_contents(taken);
    EXPECT_EQ(platform::label_text(1), "Enter starting point");
    EXPECT_EQ(platform::label_text(2), "3D input");
    // Index 2 is field 3. Its justification must come back too, as the text in between was set to
    // the left.
    EXPECT_EQ(message_strip().justification[2], justify_centre);
    EXPECT_EQ(platform::label_text(3), "CMD>");
    EXPECT_TRUE(platform::keyin_shown());
    EXPECT_EQ(platform::keyin_text(), "ij");
    // Enter alone must now deliver the restored "ij", which shows that it is real input in the box
    // and not just a picture of it.
    platform::inject_keyin_text("\r");
    Pump_messages();
    std::int32_t length = -1;
    ASSERT_EQ(Take_keyin_event(length), 0);
    EXPECT_EQ(length, 2);
    EXPECT_STREQ(buffer, "ij");

    ASSERT_EQ(Begin_keyin_prompt(4, justify_left, "CMD>"), 0);
    ASSERT_EQ(Set_field_text(4, justify_left, "/tmp/tour.bmp"), 0);
    // This time the line holds a message and not typed text; the saved contents must remember
    // which it was, or typing after the restore would add to the path.
    const StripContents with_message = Save_strip_contents();
    End_keyin_prompt();
    Restore_strip_contents(with_message);
    EXPECT_TRUE(platform::keyin_message_shown());
    platform::inject_keyin_text("fit\r");
    Pump_messages();
    ASSERT_EQ(Take_keyin_event(length), 0);
    EXPECT_STREQ(buffer, "fit") << "the message gives way to what is typed, as before";
}

TEST_F(Frame, TheKeyinBoxSendsEscToTheProgramAndTakes189AsEnter) {
    char buffer[16] = {};
    ASSERT_EQ(Set_keyin_buffer(buffer, sizeof buffer), 0);
    ASSERT_EQ(Begin_keyin_prompt(3, justify_left, ">"), 0);
    // Esc goes to the key queue and neither enters the box nor ends the prompt, while the
    // character 0xe9 after it is typed as usual.
    platform::inject_keyin_text("ab\x1b\xe9");
    Pump_messages();
    EXPECT_EQ(key_bytes(), "\x1b");
    EXPECT_EQ(platform::keyin_text(), "ab\xe9");
    // Byte 1 moves to the start, so Z goes in front; byte 5 moves to the end, so ! goes last. Byte
    // 0xbd is 189 and acts as Enter, which turns "ab\xe9" into "Zab\xe9!".
    platform::inject_keyin_text("\x01Z\x05!\xbd");
    Pump_messages();
    std::int32_t length = -1;
    ASSERT_EQ(Take_keyin_event(length), 0);
    EXPECT_STREQ(buffer, "Zab\xe9!");
    // Without a prompt, typed characters are keyboard events.
    int code = 0;
    // The Enter above closed the prompt, so the same kind of character is now meant for the key
    // queue.
    EXPECT_EQ(keyin_char_action('q', code), keyin_post_key);
}

TEST_F(Frame, EscPostsTwoRightClicksAndItsByte) {
    platform::inject_key(KeyCode::escape, true);
    platform::inject_key(KeyCode::escape, false);
    Pump_messages();
    int clicks = 0;
    ButtonEvent b;
    // One stroke of Esc gives two finished clicks of the right button on window 0, with no wait
    // for a combine interval.
    while (Take_button_event(b) == 0) {
        EXPECT_EQ(b.button, 2);
        EXPECT_EQ(b.transition, 2);
        EXPECT_EQ(b.window, 0);
        ++clicks;
    }
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(key_bytes(), "\x1b");
}

TEST_F(Frame, KeysBecomeTheLayersBytes) {
    platform::inject_key(KeyCode::del, true);
    platform::inject_key(KeyCode::del, false);
    platform::inject_key(KeyCode::del, true, platform::mod_control);
    platform::inject_key(KeyCode::home, true);
    platform::inject_key(KeyCode::backspace, true);
    platform::inject_key(KeyCode::up, true);
    Pump_messages();
    // In order these are Delete, Ctrl+Delete, Home, Backspace and Up. The release of Delete adds
    // no byte.
    EXPECT_EQ(key_bytes(), std::string("\x04\x0b\x01\x7f\x85", 5));
}

TEST_F(Frame, F1OpensTheHelpContentsAndPostsNoKey) {
    // The help file has to be named first, so that F1 has contents to show.
    ASSERT_EQ(Set_help_file(1, PN_TEST_DATA, "help.txt"), 0);
    platform::inject_key(KeyCode::f1, true);
    platform::inject_key(KeyCode::f1, false);
    Pump_messages();
    EXPECT_TRUE(platform::help_shown());
    EXPECT_EQ(key_bytes(), "");
    Close_help();
}

TEST_F(Frame, FunctionKeyModeTurnsTheKeypadIntoFunctionKeys) {
    pump_state().function_key_mode = 1;
    platform::inject_key(KeyCode::pad_8, true);
    platform::inject_key(KeyCode::pad_8, true, 0, true); // auto-repeat: nothing
    platform::inject_key(KeyCode::pad_8, false);
    Pump_messages();
    // The press gives 0xfe and the release 0xfd, each followed by the key's code 0x2a. The length
    // is given because the string is compared byte by byte.
    EXPECT_EQ(key_bytes(), std::string("\xfe\x2a\xfd\x2a", 4));
    pump_state().function_key_mode = 0;
}

TEST_F(Frame, PlainLeftIsTheMiddleButtonAndCtrlLeftTheLeftOne) {
    platform::ManualClock clock;
    // Starting a second ahead of the real clock keeps the new stamps later than what the layer has
    // already handled.
    clock.ms = platform::now_ms() + 1000;
    clock.install();
    settle();
    const int w = open_view(100, 120, 399, 319);
    const platform::Box c = client_of(w);
    // Button messages stamped before the first message the layer handled are dropped: handle one.
    platform::inject_mouse_move(c.x1 + 10, c.y1 + 10);
    clock.advance(10);
    Pump_messages();
    struct Case {
        std::uint32_t modifiers;
        int button;
    };
    for (const Case& k : {Case{0, 1}, Case{platform::mod_control, 0}}) {
        // A second between the cases keeps the two clicks from joining into a double click.
        clock.advance(1000);
        platform::inject_button(0, true, c.x1 + 10, c.y1 + 10, k.modifiers);
        clock.advance(50);
        platform::inject_button(0, false, c.x1 + 10, c.y1 + 10, k.modifiers);
        Pump_messages();
        ButtonEvent b;
        EXPECT_EQ(Take_button_event(b), -1); // the click may still become a double click
        // After 250 ms more the combine interval is over, and the next pump lets the click out.
        clock.advance(250);
        Pump_messages();
        ASSERT_EQ(Take_button_event(b), 0);
        EXPECT_EQ(b.window, w);
        EXPECT_EQ(b.button, k.button);
        EXPECT_EQ(b.transition, 2);
        EXPECT_EQ(b.x, 10);
        EXPECT_EQ(b.y, 10);
    }
    // The manual clock is a local object, so the platform's own clock is put back before it goes
    // out of scope.
    platform::set_clock({});
}

TEST_F(Frame, CapturedPositionsLeftOfOrAboveAWindowArriveAsLargeUnsignedValues) {
    const int w = open_view(100, 120, 399, 319);
    const platform::Box c = client_of(w);
    // Without this a plain left press would arrive as button 1.
    Unmap_left_button();
    Set_button_masks(w, 3); // every press and release at once
    platform::ManualClock clock;
    clock.ms = platform::now_ms() + 1000;
    clock.install();
    platform::inject_mouse_move(c.x1 + 1, c.y1 + 1);
    Pump_messages();
    // The press must be stamped later than the move, the first message handled, or it would be
    // dropped.
    clock.advance(20);
    // The capture is what sends positions outside the window to it; they are still counted from
    // its client corner.
    platform::capture_mouse(window_record(w)->handle);
    platform::inject_button(0, true, c.x1 - 5, c.y1 - 2);
    Pump_messages();
    platform::capture_mouse(0);
    ButtonEvent b;
    ASSERT_EQ(Take_button_event(b), 0);
    EXPECT_EQ(b.window, w);
    EXPECT_EQ(b.button, 0);
    EXPECT_EQ(b.transition, 1);
    // Coordinates travel as 16-bit halves and are read unsigned, so -5 arrives as 65531 and -2 as
    // 65534.
    EXPECT_EQ(b.x, 65536 - 5);
    EXPECT_EQ(b.y, 65536 - 2);
    Map_left_to_middle();
    platform::set_clock({});
}

TEST_F(Frame, ClosingTheFrameBecomesTheCloseRequest) {
    platform::inject_frame_close();
    Pump_messages();
    Pump_messages();
    std::int32_t value = -1;
    ASSERT_EQ(Take_command_event(value), 0);
    EXPECT_EQ(value, command_close_request);
    // A close from the user only posts a request; the frame stays open and the program decides
    // what to do.
    EXPECT_TRUE(platform::frame_exists());
}

TEST_F(Frame, MenuCommandsAndOtherProcessesReachTheQueues) {
    platform::Message m;
    m.kind = platform::MessageKind::command;
    m.a = 0x105;
    platform::post(m);
    platform::post_user(user_external, 0);
    // The offset from user_serial_first is the port, here 2. The value carries the buffer number
    // in its upper 32 bits and the count in its lower ones, so this is buffer 1 with 17.
    platform::post_user(user_serial_first + 2, (std::int64_t(1) << 32) | 17);
    Pump_messages();
    std::int32_t value = 0;
    ASSERT_EQ(Take_command_event(value), 0);
    EXPECT_EQ(value, 0x105);
    ASSERT_EQ(Take_external_event(value), 0);
    SerialEvent s;
    ASSERT_EQ(Peek_serial_event(s), 0);
    EXPECT_EQ(s.port, 2);
    EXPECT_EQ(s.buffer, 1);
    EXPECT_EQ(s.count, 17);
    Flush_serial_events();
}

TEST(ProgramName, TitleAndDirectoryComeFromThePath) {
    // The directory part has 9 characters, so the name starts at position 10 counted from one. The
    // title is cut at the first dot and its capitals become "Plan", and backslashes in the
    // directory turn into slashes.
    EXPECT_EQ(find_program_name("D:\\Tools\\PLAN.REVIEW.EXE"), 10);
    EXPECT_EQ(frame_state().frame_title, "Plan");
    EXPECT_EQ(frame_state().program_directory, "D:/Tools/");
    // A name already in lower case is kept as it is, without a capital.
    find_program_name("/usr/bin/panoscope");
    EXPECT_EQ(frame_state().frame_title, "panoscope");
    EXPECT_EQ(find_program_name(""), 0);
}

TEST(ProgramArguments, ThePathAndAtMostThirtyEightWordsReachTheApplication) {
    std::vector<std::string> words(46);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = "w" + std::to_string(i);
    // The pointers lead into the strings of words, so that vector must not change or go away while
    // argv is in use.
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& w : words)
        argv.push_back(w.data());
    // Of the 46 words, w0 is the path and w1 to w38 are passed on; w39 to w45 are left out.
    const std::vector<char*> seen = program_arguments(int(argv.size()), argv.data());
    ASSERT_EQ(seen.size(), 40U); // the path, 38 words and the end marker
    EXPECT_STREQ(seen[38], "w38");
    EXPECT_EQ(seen[39], nullptr);
    // The count decides, not the array: with a count of 1 the words behind the path are not looked
    // at.
    const std::vector<char*> alone = program_arguments(1, argv.data());
    ASSERT_EQ(alone.size(), 2U);
    EXPECT_STREQ(alone[0], "w0");
    EXPECT_EQ(alone[1], nullptr);
}

TEST(IniFile, RootValueGoesIntoTheEnvironmentUnlessItIsAStar) {
    const auto dir = std::filesystem::temp_directory_path() / "pn_ini_test";
    std::filesystem::create_directories(dir);
    // Points the search for the ini file at the test's own folder, so a user's real settings play
    // no part.
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("RAYLUME", "/kept", 1);
    { std::ofstream(dir / "raylum.ini") << "[Other]\nRAYLUME=/wrong\n[Root]\nRAYLUME=*\n"; }
    // The value under another section is ignored and the star under Root means leave the variable
    // alone, so "/kept" stays.
    apply_ini_root();
    EXPECT_STREQ(std::getenv("RAYLUME"), "/kept");
    { std::ofstream(dir / "raylum.ini") << "[root]\r\n raylume = /opt/raylum \r\n"; }
    // Section and key are matched without regard to case, and the spaces and the carriage return
    // around the value are trimmed.
    apply_ini_root();
    EXPECT_STREQ(std::getenv("RAYLUME"), "/opt/raylum");
    std::filesystem::remove_all(dir);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("RAYLUME");
}

TEST(IniFile, AFifoOrADirectoryInItsPlaceIsPassedOverWithoutWaiting) {
    const auto dir = std::filesystem::temp_directory_path() / ("pn_ini_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("RAYLUME", "/kept", 1);
    const std::string ini = (dir / "raylum.ini").string();
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    // Opening a FIFO to read can block until a writer comes, so the call runs on a thread of its
    // own and the test can time out instead of hanging.
    auto reading = std::async(std::launch::async, apply_ini_root);
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Blocked in the open: a writer that opens and closes at once lets it go on.
        ADD_FAILURE() << "the start waited on a FIFO";
        ::close(::open(ini.c_str(), O_WRONLY | O_CLOEXEC));
    }
    // Waits for the thread to end before the environment is read and the file is replaced.
    reading.get();
    EXPECT_STREQ(std::getenv("RAYLUME"), "/kept");
    std::filesystem::remove(ini);
    // Now a directory has the ini file's name, which must leave the variable alone as well.
    std::filesystem::create_directories(ini);
    apply_ini_root();
    EXPECT_STREQ(std::getenv("RAYLUME"), "/kept");
    std::filesystem::remove_all(dir);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("RAYLUME");
}

TEST(About, TheBillboardIsKeptOnTheScreen) {
    int x = 0, y = 0;
    // Centring gives x = -200 + (300 - 300) / 2 = -200, raised to 0, and y = 100 + (400 - 200) / 2
    // = 200, which fits.
    center_over_owner(300, 200, -200, 100, 300, 400, 1024, 768, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 200);
    // Centring gives (900, 700), which would run off the screen, so it is pulled back to 1024 -
    // 300 = 724 and 768 - 200 = 568.
    center_over_owner(300, 200, 900, 700, 300, 200, 1024, 768, x, y);
    EXPECT_EQ(x, 724);
    EXPECT_EQ(y, 568);
}

TEST_F(Frame, AboutBoxAndBillboardShowTheVersionTexts) {
    EXPECT_EQ(about_state().texts[2], "3.6.beta.2");
    Open_billboard();
    EXPECT_NE(Query_billboard(), 0);
    // Close tells whether there was a billboard to close: 1 the first time and 0 when called
    // again.
    EXPECT_EQ(Close_billboard(), 1);
    EXPECT_EQ(Close_billboard(), 0);
    EXPECT_EQ(Query_billboard(), 0);
    // The answer is laid ready first, since the box would otherwise wait for a user.
    platform::script_answers({int(platform::Answer::cancel)});
    EXPECT_EQ(Show_about_box(), about_ok); // Esc ends it like OK
}

TEST_F(Frame, ClipboardTextLeavesOutCarriageReturns) {
    // The length of 4 counts the closing zero, which does not reach the clipboard text.
    ASSERT_EQ(Put_scrap(0, "abc", 4), 0);
    EXPECT_EQ(platform::clipboard_text().value_or("?"), "abc");
    platform::put_clipboard_text("a\r\nb");
    int length = -1, flag = -1;
    // Without a buffer the call just reports the length: "a\r\nb" has 4 characters, less the
    // carriage return, so 3. The second call fills a string of exactly that size.
    ASSERT_EQ(Get_scrap(0, nullptr, length, flag), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(flag, 0);
    std::string text(std::size_t(length), ' ');
    ASSERT_EQ(Get_scrap(0, text.data(), length, flag), 0);
    EXPECT_EQ(text, "a\nb");
}

TEST_F(Frame, PointerShapesFollowTheWindowAndInertEntriesKeepTheirAnswers) {
    const int w = open_view(100, 120, 399, 319);
    Set_busy_pointer_all();
    EXPECT_EQ(window_record(w)->pointer_shape, platform::Cursor::wait);
    Set_arrow_pointer_all();
    // The arrow is the state without a shape of its own, so setting it clears the entry instead of
    // storing a shape.
    EXPECT_FALSE(window_record(w)->has_pointer_shape);
    Hide_pointer(w);
    // Shape and visibility are kept apart: a new shape does not bring a hidden pointer back.
    Set_busy_pointer(w);
    EXPECT_EQ(window_record(w)->pointer_shown, 0);
    EXPECT_EQ(window_record(w)->pointer_shape, platform::Cursor::wait);
    int flag = -1;
    EXPECT_EQ(Query_input_grab(flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Raise_front_screen(), -1);
    EXPECT_EQ(Load_window_colours(w, nullptr, 0), -1);
    int mode = -1;
    ASSERT_EQ(Set_button_combine_mode(w, 1, 3), 0);
    ASSERT_EQ(Query_button_combine_mode(w, 1, mode), 0);
    EXPECT_EQ(mode, 3);
}

TEST_F(Frame, HelpFilePathsAndTheViewer) {
    EXPECT_EQ(Set_help_file(2, "/x", "pns.hlp"), -1);
    EXPECT_EQ(Show_help_search(), -1);
    ASSERT_EQ(Set_help_file(1, "C:/prog", "pns.hlp"), 0);
    // A slash is put between directory and name when none is there; the path below already ends in
    // a backslash and gets nothing added.
    EXPECT_EQ(message_strip().help_path, "C:/prog/pns.hlp");
    ASSERT_EQ(Set_help_file(1, "C:\\prog\\", "pns.hlp"), 0);
    EXPECT_EQ(message_strip().help_path, "C:\\prog\\pns.hlp");
    EXPECT_EQ(Show_help_contents(), 1); // no such file: not accepted
    // A help file missing from disk is taken from the embedded resources by its name.
    static const std::uint8_t text[] = {'#', ' ', 'H', 'e', 'l', 'p', '\n'};
    // The name in capitals still answers to "pns.hlp". Both arrays are static, so they remain
    // valid for as long as the table is installed.
    static const base::Resource table[] = {{"PNS.HLP", text}};
    base::install_resources(table);
    EXPECT_EQ(Show_help_contents(), 0);
    EXPECT_TRUE(platform::help_shown());
    Close_help();
    // Emptied again so that the next help file must be found on disk and later tests see no
    // embedded one.
    base::install_resources({});
    ASSERT_EQ(Set_help_file(1, PN_TEST_DATA, "help.txt"), 0);
    EXPECT_EQ(Show_help_contents(), 0);
    EXPECT_TRUE(platform::help_shown());
    Close_help();
    EXPECT_FALSE(platform::help_shown());
}

} // namespace

namespace {

TEST_F(Frame, MessageBoxesShowTheirOwnKind) {
    struct Case {
        int kind;
        platform::BoxKind shown;
    };
    const Case cases[] = {
        {1, platform::BoxKind::fatal}, {2, platform::BoxKind::warning}, {3, platform::BoxKind::note}};
    for (const Case& c : cases) {
        // The scripted answer must be in place before the box opens, or nothing would end it.
        platform::script_answers({1});
        ASSERT_EQ(winsys::Show_message_box(0, "Out of memory", c.kind), 0);
        // Taking the list empties it, so each round sees just the box it opened.
        EXPECT_EQ(platform::take_scripted_box_kinds(), std::vector<platform::BoxKind>{c.shown}) << c.kind;
    }
    // The box texts are recorded as well; taking them here keeps them out of later tests.
    platform::take_scripted_box_texts();
}

} // namespace
