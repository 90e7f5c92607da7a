#pragma once
// A lowered file-size limit for the test process, as a full disk shows itself to one writer: a
// write past it fails with EFBIG (once platform::ignore_file_size_signal() keeps SIGXFSZ from
// ending the process).

#include <sys/resource.h>

#include <cstddef>
#include <stdexcept>

namespace test_support {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::size_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &_previous) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit lowered = _previous;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~ScopedFileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &_previous); }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit _previous{};
};

}  // namespace test_support
