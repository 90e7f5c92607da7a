/*
 * Checks program_name against this test executable's own file name, and native_path_text, which
 * drops repeated slashes, "." parts and a trailing slash but keeps every ".." part as written.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

TEST(Paths, ProgramNameIsTheRunningExecutablesFileName) {
    EXPECT_EQ(platform::paths::program_name(), "test_platform_paths");
}

TEST(Paths, NativePathText) {
    // An empty path and a lone "." both come out as ".".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.csv", "a/b.csv"},
        {"a//b/./c/", "a/b/c"},
        {"./x.CSV", "x.CSV"},
        {".", "."},
        {"", "."},
        {"./data//list.csv", "data/list.csv"},
        {"a/../..", "a/../.."},
        {"../a/b/../c", "../a/b/../c"},
        {"a/./../b/", "a/../b"},
        {"/tmp//x/", "/tmp/x"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(platform::paths::native_path_text(path), text) << path;
}
