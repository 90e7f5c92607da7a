/*
 * Tests LogFileWriter, which writes a log into a hidden temporary file beside the save path and
 * puts it under the save name only on commit(). Each test gets a fresh temporary folder, and the
 * fixture clears the process-wide interrupt flag afterwards because some tests raise it. The
 * checks cover the temporary file's name and place, whole replacement of an earlier file, kept
 * permission bits, removal of the temporary file when no commit happens, and file errors held back
 * until commit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/log_file_writer.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::LogFileWriter;
using test_support::read_file;
using test_support::write_file;

// Sorted so that comparisons with an expected list do not depend on directory order.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms mode_of(const fs::path& path) {
    return fs::status(path).permissions();
}

// Some bytes of every value, more than the writer gathers before it writes.
std::string log_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // Because 7 and 256 share no factor, i * 7 passes through every byte value, and i / 251 shifts
    // the pattern every 251 bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

class LogFileWriterTest : public ::testing::Test {
protected:
    // Clearing here keeps a test that fails with the flag raised from making later tests throw
    // Interrupted.
    void TearDown() override { platform::clear_interrupt(); }

    // Writes `bytes` in chunks of 8192 bytes.
    static void write_chunks(LogFileWriter& writer, const std::string& bytes) {
        // substr clamps the count, so the last chunk of 600000 bytes is the remaining 1984 (73 ×
        // 8192 = 598016).
        for (std::size_t at = 0; at < bytes.size(); at += 8192)
            writer.write(std::string_view(bytes).substr(at, 8192));
    }

    // A fresh folder for each test, so entries() sees only what the test made.
    test_support::TempDir dir;
};

TEST_F(LogFileWriterTest, TheLogTakesItsNameOnlyWhenCommitted) {
    const auto save = dir / "unit.log";
    write_file(save, std::string(700000, 'o'));  // longer than the log: no tail may stay
    const std::string log = log_bytes(600000);
    {
        LogFileWriter writer(save);
        // Taken before any write, so the folder listing below can name the temporary file.
        const std::string temporary = writer.temporary_path().filename().string();
        // Hidden, of fixed length, and in the save folder.
        EXPECT_EQ(temporary.size(), 32u);
        EXPECT_EQ(temporary.front(), '.');
        EXPECT_EQ(writer.temporary_path().parent_path(), dir.path());
        write_chunks(writer, log);
        // Even after 600000 bytes have gone to the writer, the earlier save is untouched.
        EXPECT_EQ(read_file(save), std::string(700000, 'o'));
        // The temporary file exists from construction, before commit.
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{temporary, "unit.log"}));
        writer.commit();
    }
    // The save holds exactly the new 600000 bytes, with no trailing 'o' left from the longer
    // 700000-byte file.
    EXPECT_EQ(read_file(save), log);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"unit.log"});

    // A commit with nothing written still creates the file, with size 0.
    LogFileWriter empty(dir / "empty.log");
    empty.commit();
    EXPECT_TRUE(fs::exists(dir / "empty.log"));
    EXPECT_EQ(fs::file_size(dir / "empty.log"), 0u);
}

TEST_F(LogFileWriterTest, ASaveNameOfTheLongestLengthWorks) {
    // 251 characters plus ".log" makes 255. The temporary name is a fixed 32 characters, so it
    // does not grow with the save name.
    const std::string name = std::string(251, 'n') + ".log";
    ASSERT_EQ(name.size(), 255u);
    LogFileWriter writer(dir / name);
    writer.write("log");
    writer.commit();
    EXPECT_EQ(read_file(dir / name), "log");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
}

TEST_F(LogFileWriterTest, ConcurrentWritersInOneFolderKeepApart) {
    std::vector<std::unique_ptr<LogFileWriter>> writers;
    // All twenty name the same save path, yet each gets a temporary file of its own.
    for (int i = 0; i < 20; ++i)
        writers.push_back(std::make_unique<LogFileWriter>(dir / "same.log"));
    EXPECT_EQ(entries(dir.path()).size(), 20u);
    // Destroying every writer without a commit removes all twenty temporary files.
    writers.clear();
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(LogFileWriterTest, AReplacedFileKeepsItsPermissionBits) {
    const auto reference = dir / "reference";
    write_file(reference, "");
    const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
    const auto shared_mode = private_mode | fs::perms::group_read | fs::perms::others_read;
    // owner_read alone leaves the earlier file read-only for its owner, yet the save still
    // succeeds and the result keeps that mode.
    for (const auto mode : {private_mode, shared_mode, fs::perms::owner_read}) {
        const auto save = dir / "kept.log";
        write_file(save, "earlier");
        fs::permissions(save, mode);
        LogFileWriter writer(save);
        writer.write("new");
        // While the log arrives no one but the owner can read it.
        EXPECT_EQ(mode_of(writer.temporary_path()) & ~private_mode, fs::perms::none);
        writer.commit();
        EXPECT_EQ(read_file(save), "new");
        // The committed file takes the earlier file's mode, not the private mode it had while
        // being written.
        EXPECT_EQ(mode_of(save), mode);
        // Made owner read-write again before removal, so the next round starts with no save file.
        fs::permissions(save, private_mode);
        fs::remove(save);
    }
    // A new file gets the mode any new file gets.
    LogFileWriter writer(dir / "new.log");
    writer.commit();
    // reference was made by write_file in the same folder, so it shows the mode a freshly created
    // file gets there.
    EXPECT_EQ(mode_of(dir / "new.log"), mode_of(reference));
}

// A failure, a missing commit or an interrupt: the temporary file goes, the earlier file stays.
TEST_F(LogFileWriterTest, NothingIsLeftBehindWhenTheSaveDoesNotHappen) {
    const auto save = dir / "earlier.log";
    write_file(save, "earlier");
    const std::string log = log_bytes(600000);
    {
        // Destroyed without commit: its temporary file must go and the earlier file must stay.
        LogFileWriter dropped(save);
        write_chunks(dropped, log);
    }
    {
        // Writes past 100000 bytes fail, but write() does not throw; the error is held until
        // commit.
        const test_support::FileSizeLimit limit(100000);
        LogFileWriter full(save);
        write_chunks(full, log);
        // Only the earlier file is listed while the writer still exists, so the temporary file is
        // already gone once the write has failed.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"earlier.log"});
        EXPECT_THROW(full.commit(), fs::filesystem_error);
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"earlier.log"});
    {
        LogFileWriter interrupted(save);
        interrupted.write("part");
        // Once the flag is raised, both the next write and commit throw Interrupted.
        platform::request_interrupt();
        EXPECT_THROW(interrupted.write("more"), platform::Interrupted);
        EXPECT_THROW(interrupted.commit(), platform::Interrupted);
        platform::clear_interrupt();
    }
    {
        // The flag is also checked at commit itself, even with every write already made.
        LogFileWriter interrupted_at_commit(save);
        interrupted_at_commit.write("all");
        platform::request_interrupt();
        EXPECT_THROW(interrupted_at_commit.commit(), platform::Interrupted);
        platform::clear_interrupt();
    }
    EXPECT_EQ(read_file(save), "earlier");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"earlier.log"});
}

// Failures to create or save the file are kept until commit, so a download still reads its
// whole answer; each is a filesystem_error that names the save path.
TEST_F(LogFileWriterTest, FileErrorsComeAtCommit) {
    fs::create_directory(dir / "taken");
    // The first save names a folder that does not exist; the second names an existing directory,
    // which a file cannot replace.
    for (const fs::path& save : {dir / "missing" / "x.log", dir / "taken"}) {
        SCOPED_TRACE(save.string());
        LogFileWriter writer(save);
        writer.write("log");
        try {
            writer.commit();
            FAIL() << "no error";
        } catch (const fs::filesystem_error& e) {
            // The error names the save path, not the temporary file.
            EXPECT_EQ(e.path1(), save);
        }
        // Neither failure leaves a file behind, and nothing is created inside "taken".
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"});
        EXPECT_TRUE(fs::is_empty(dir / "taken"));
    }
}

}  // namespace
