// Opening files for reading: a regular file opens, anything else is refused at once with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/positioned_file.hpp"
#include "base/regular_file.hpp"
#include "base/text_lines.hpp"
#include "temp_dir.hpp"

namespace {

TEST(RegularFile, OpensRegularFilesAndRefusesTheRestWithoutWaiting) {
    test_support::TempDir dir;
    const std::string path = dir.write("plant.set", "PN Settings File Version 1.0\n");
    base::RegularFile file = base::RegularFile::open(path);
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(file.size(), 29u);
    EXPECT_TRUE(file.failure().empty());
    char byte = 0;
    EXPECT_EQ(::read(file.fd(), &byte, 1), 1); // an ordinary descriptor for reading
    EXPECT_EQ(byte, 'P');

    base::RegularFile missing = base::RegularFile::open(dir.path() + "/absent.set");
    EXPECT_FALSE(missing.is_open());
    EXPECT_TRUE(missing.missing());
    EXPECT_EQ(base::read_failure_text("absent.set", missing),
              "cannot read absent.set: No such file or directory");

    // A FIFO that nobody writes to would hold a plain open for ever; a directory opens but is no file.
    const std::string fifo = dir.path() + "/fifo.set";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& refused : {fifo, dir.path()}) {
        SCOPED_TRACE(refused);
        base::RegularFile r = base::RegularFile::open(refused);
        EXPECT_FALSE(r.is_open());
        EXPECT_FALSE(r.missing());
        EXPECT_EQ(base::read_failure_text(refused, r), "cannot read " + refused + ": not a regular file");
        EXPECT_FALSE(base::TextReader::open(refused));
        EXPECT_THROW(base::PositionedFile{refused}, std::runtime_error);
    }
}

} // namespace
