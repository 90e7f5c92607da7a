#include <gtest/gtest.h>

#include <system_error>

#include "platform/shared_log_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using platform::SharedLogFile;
using test_support::read_file;

TEST(SharedLogFile, LinkIsFollowedAndItsMissingTargetCreated) {
    test_support::TempDir dir;
    fs::create_symlink("target.log", dir / "debug.log");
    SharedLogFile file(dir / "debug.log");
    EXPECT_TRUE(fs::is_symlink(dir / "debug.log"));
    EXPECT_TRUE(fs::is_regular_file(dir / "target.log"));
    // This process made the file: its own clock names it at a rotation.
    EXPECT_TRUE(file.created_at().has_value());
    file.lock();
    file.append("record\r\n");
    file.unlock();
    EXPECT_EQ(read_file(dir / "target.log"), "record\r\n");

    fs::create_symlink("gone/target.log", dir / "dangling.log");
    EXPECT_THROW(SharedLogFile(dir / "dangling.log"), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "gone"));
}
