// libFuzzer target for the CSV location list: any bytes as a list file, read by CSVProcessor.
// The application's own errors are the expected answers to bad input; any other exception, a
// sanitizer report or a broken promise of the reader is a finding. See CMakeLists.txt here for
// how to build and run it.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "ferrowick/csv_processor.h"
#include "ferrowick/exceptions.h"

namespace {

namespace fs = std::filesystem;

// The reader takes a path, so each input goes through a file; tmpfs keeps that off the disk.
fs::path make_work_dir() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "ferrowick-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    static fs::path dir;
    dir = pattern;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
    return dir;
}

bool is_white(char c) {
    return (c >= '\x09' && c <= '\x0d') || (c >= '\x1c' && c <= '\x1f') || c == ' ';
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path file = make_work_dir() / "list.csv";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    ferrowick::CSVEntries entries;
    try {
        entries = ferrowick::CSVProcessor(file).process();
    } catch (const ferrowick::FerroWickException&) {
        return 0;
    } catch (const ferrowick::MissingCellError&) {
        return 0;
    }

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (std::any_of(bytes.begin(), bytes.end(),
                    [](char c) { return c == '\0' || static_cast<unsigned char>(c) > 0x7F; })) {
        broken("a list holding a NUL or a byte above 0x7F was accepted");
    }
    for (const auto& [ip, row] : entries) {
        if (std::all_of(ip.begin(), ip.end(), is_white)) broken("an accepted address is blank");
        if (row.log_type.empty()) broken("an accepted address has no log type");
    }
    return 0;
}
