#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/interrupt.h"
#include "platform/shared_log_file.h"
#include "support/file_locks.h"
#include "support/file_size_limit.h"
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

TEST(SharedLogFile, WriteCutShortLeavesTheFileAsItWas) {
    test_support::TempDir dir;
    test_support::write_file(dir / "debug.log", "earlier\r\n");
    SharedLogFile file(dir / "debug.log");
    file.lock();
    {
        // Room for part of the record only, as on a disk that fills up while it is written.
        const test_support::FileSizeLimit limit(fs::file_size(dir / "debug.log") + 5);
        EXPECT_THROW(file.append("0123456789\r\n"), std::system_error);
    }
    EXPECT_EQ(read_file(dir / "debug.log"), "earlier\r\n");
    file.append("next\r\n");
    file.unlock();
    EXPECT_EQ(read_file(dir / "debug.log"), "earlier\r\nnext\r\n");
}

// The interrupt flag alone, raised as the wait begins and without any signal to break it, ends
// the wait.
TEST(SharedLogFile, InterruptEndsTheWaitForTheLock) {
    test_support::TempDir dir;
    std::optional<test_support::HeldFlock> held;
    held.emplace(dir / "debug.log");
    SharedLogFile file(dir / "debug.log");
    std::promise<void> wait_ended;
    std::thread interrupter([&, ended = wait_ended.get_future()] {
        platform::request_interrupt();
        // A wait that the flag does not end would block for good: free it for the test to fail.
        if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) held.reset();
    });
    EXPECT_THROW(file.lock(), platform::Interrupted);
    wait_ended.set_value();
    interrupter.join();
    platform::clear_interrupt();
    held.reset();
    file.lock();
    file.append("after\r\n");
    file.unlock();
    EXPECT_EQ(read_file(dir / "debug.log"), "after\r\n");
}
