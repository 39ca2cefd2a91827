#pragma once

// A fixture for tests of what lands on disk: a fresh folder under /tmp for each test, removed
// afterwards, with every entry listed so that a temporary file left behind anywhere shows.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

class TScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            std::string("/tmp/") + ::testing::UnitTest::GetInstance()->current_test_suite()->name() + ".XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder = pattern;
        // Reachable for an unprivileged user, for the tests that drop root's rights.
        ASSERT_EQ(::chmod(pattern.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string PathOf(const std::string& Name) const { return (folder / Name).string(); }

    // Every entry under the folder, relative to it.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.insert(entry.path().lexically_relative(folder).string());
        return names;
    }

    static std::string ReadFile(const std::string& Path)
    {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& Path, const std::string& Bytes)
    {
        std::ofstream(Path, std::ios::binary) << Bytes;
    }

    std::filesystem::path folder;
};
