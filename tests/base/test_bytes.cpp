/*
 * Checks the byte reader and writer against hand-written bytes and against each other, then the
 * file loader against files in a temporary directory. The reader keeps a position that each
 * successful read moves on, so the order of the calls is part of what is tested. The writer's
 * buffer is patched in place, taken out and read back field by field in the order it was written.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

#include "base/bytes.hpp"
#include "temp_dir.hpp"

namespace {

TEST(ByteReader, ReadsBothByteOrders) {
    // Bytes 8 to 11 are 0x3F800000 in little-endian order, which is 1.0f; the last two are -1 as a
    // signed 16-bit value.
    const std::vector<std::uint8_t> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00,
                                         0x00, 0x80, 0x3F, 'a',  'b',  0,    'c',  0xFF, 0xFF};
    base::ByteReader r(data);
    EXPECT_EQ(r.u16le(), 0x0201);
    r.seek(0);
    EXPECT_EQ(r.u16be(), 0x0102);
    r.seek(0);
    EXPECT_EQ(r.u32le(), 0x04030201u);
    r.seek(0);
    EXPECT_EQ(r.u32be(), 0x01020304u);
    r.seek(0);
    EXPECT_EQ(r.u64le(), 0x0807060504030201u);
    EXPECT_EQ(r.f32le(), 1.0f);
    // The text ends at its first zero byte, so 'c' is dropped, yet the whole field is consumed: 12
    // + 4 = 16.
    EXPECT_EQ(r.fixed_text(4), "ab");
    EXPECT_EQ(r.position(), 16u);
    EXPECT_EQ(r.i16le(), -1);
    EXPECT_TRUE(r.at_end());
}

TEST(ByteReader, NeverReadsPastTheEnd) {
    const std::vector<std::uint8_t> data{1, 2, 3};
    base::ByteReader r(data);
    EXPECT_THROW(r.u32le(), base::FormatError);
    EXPECT_EQ(r.position(), 0u); // a failed read consumes nothing
    EXPECT_THROW(r.skip(4), base::FormatError);
    EXPECT_THROW(r.seek(4), base::FormatError);
    EXPECT_NO_THROW(r.seek(3));
    EXPECT_THROW(r.u8(), base::FormatError);
    r.seek(1);
    EXPECT_THROW(r.bytes(3), base::FormatError);
    // From position 1, adding SIZE_MAX wraps round to 0, so a bounds check built on that sum would
    // let this through.
    EXPECT_THROW(r.bytes(SIZE_MAX), base::FormatError);
    auto sub = r.sub(2);
    EXPECT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub.u16le(), 0x0302);
    EXPECT_THROW(sub.u8(), base::FormatError);
    base::ByteReader empty;
    EXPECT_THROW(empty.u8(), base::FormatError);
}

TEST(ByteWriter, RoundTripAndPatches) {
    base::ByteWriter w;
    w.u8(0xAB);
    w.u16le(0x1234);
    w.u16be(0x1234);
    w.u32le(0xDEADBEEF);
    w.u32be(0xDEADBEEF);
    w.u64le(0x0102030405060708);
    w.f32le(-2.5f);
    w.f64le(M_PI);
    w.fixed_text("toolong", 4);
    w.fixed_text("ab", 4);
    w.zeros(2);
    const std::uint8_t raw[] = {9, 8};
    w.bytes(raw);
    w.patch_u16le(1, 0xBEEF);
    w.patch_u32be(5, 0x01020304);
    // Four bytes from size - 3 would end one past the buffer; in the next call SIZE_MAX + 2 wraps
    // to 1.
    EXPECT_THROW(w.patch_u32le(w.size() - 3, 0), std::out_of_range);
    EXPECT_THROW(w.patch_u16le(SIZE_MAX, 0), std::out_of_range);

    auto bytes = w.take();
    base::ByteReader r(bytes);
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.u16le(), 0xBEEF);
    EXPECT_EQ(r.u16be(), 0x1234);
    EXPECT_EQ(r.u32be(), 0x01020304u);
    EXPECT_EQ(r.u32be(), 0xDEADBEEFu);
    EXPECT_EQ(r.u64le(), 0x0102030405060708u);
    EXPECT_EQ(r.f32le(), -2.5f);
    EXPECT_EQ(r.f64le(), M_PI);
    EXPECT_EQ(r.fixed_text(4), "tool");
    EXPECT_EQ(r.fixed_text(4), "ab");
    EXPECT_EQ(r.u16le(), 0);
    EXPECT_EQ(r.u8(), 9);
    EXPECT_EQ(r.u8(), 8);
    EXPECT_TRUE(r.at_end());
}

TEST(ReadFile, WholeFileLimitsAndErrors) {
    test_support::TempDir dir;
    std::string path = dir.write("data.bin", std::string("\0\1\2", 3));
    EXPECT_EQ(base::read_file(path), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_THROW(base::read_file(path, 2), std::runtime_error);
    EXPECT_THROW(base::read_file(dir.path() + "/missing"), std::runtime_error);
    EXPECT_THROW(base::read_file(dir.path()), std::runtime_error);
    std::string fifo = dir.path() + "/fifo";
    // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(base::read_file(fifo), std::runtime_error); // refused, not waited on
    EXPECT_TRUE(base::read_file(dir.write("empty", "")).empty());
}

} // namespace
