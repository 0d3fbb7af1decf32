// A folder where a file is to be read: neither the binary nor the text
// reader opens it, and both give the same reason.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/platform.h"
#include "tests/support/test_drive.h"

namespace {

TEST(FileReaders, AFolderDoesNotOpenAndIsADirectory) {
    testdb::TestDrive drive;
    drive.Build("folder qm/qmf61.dat\nfile qm/notes.txt\nend\n");
    plat::BinaryFile file;
    EXPECT_FALSE(file.open_read("\\qm\\QMF61.DAT"));
    EXPECT_EQ(plat::last_error_text(), "Is a directory");
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(plat::open_text_read("\\qm\\qmf61.dat"), nullptr);
    EXPECT_EQ(plat::last_error_text(), "Is a directory");
    // A file beside it opens.
    EXPECT_TRUE(file.open_read("\\qm\\notes.txt"));
    EXPECT_TRUE(file.is_open());
}

}  // namespace
