#pragma once
// A file-size limit for the test process, as a full disk or a quota would impose: while it
// stands, a write past `bytes` fails with EFBIG instead of ending the process.

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace test_support {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::size_t bytes) {
        _previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_previous);
        rlimit limit = _previous;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
    void (*_previous_handler)(int) = SIG_DFL;
};

}  // namespace test_support
