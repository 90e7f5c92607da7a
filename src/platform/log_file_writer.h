#pragma once
// Saving a downloaded log as it arrives. The bytes go into a hidden temporary file beside the
// save path, which takes the save path's name only once the whole log is in: until then an
// earlier file of that name stays as it was, and a failed, cancelled or interrupted download
// leaves nothing behind. Memory use does not grow with the log.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class LogFileWriter {
public:
    // Creates the temporary file in the folder of `save_path`. A failure to create it is kept
    // and thrown by commit(), so that a download still reads its whole answer first.
    explicit LogFileWriter(std::filesystem::path save_path);
    // Removes the temporary file unless commit() has put it in place.
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Appends `bytes`. Throws Interrupted once the user has interrupted. A write failure is kept
    // for commit(): the temporary file goes at once and later bytes are dropped.
    void write(std::string_view bytes);
    // Closes the temporary file and renames it over the save path; an existing regular file's
    // permission bits pass to the new one. Throws the kept failure, a new one (both as
    // std::filesystem::filesystem_error), or Interrupted; the temporary file is gone then.
    void commit();
    // The temporary file's path (empty when it could not be created).
    const std::filesystem::path& temporary_path() const { return _temporary; }

private:
    void _flush();
    void _fail(const char* what, int error);
    void _remove();

    std::filesystem::path _save_path;
    std::filesystem::path _temporary;
    int _fd = -1;
    std::string _buffer;
    std::exception_ptr _failure;
    // The mode a newly created file gets (0666 less the umask): the new log's mode unless an
    // earlier file's mode is kept.
    unsigned _new_file_mode = 0;
};

// Makes a file-size limit a write error (EFBIG) instead of the signal that ends the process.
void ignore_file_size_signal();

}  // namespace platform
