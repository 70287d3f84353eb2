// Helpers of the installer tests: a scratch folder mapped as drive C (and E), restored after.
#pragma once

#include "HostPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace insttest {

// Fixture giving each test a fresh scratch folder whose c and e subfolders are drives C and E,
// with the current folder on C's root.
class DriveC : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and a per-process counter give each test its own folder, even when test
        // processes run side by side; leftovers of an earlier run are removed first.
        static int counter = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("quillet_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "c");
        std::filesystem::create_directories(root_ / "e");
        std::string map = "C=" + (root_ / "c").string() + ";E=" + (root_ / "e").string() + ";E.label=DISK.01";
        // ReloadDriveMap reads QUILLET_DRIVES again; E also gets the volume label DISK.01.
        setenv("QUILLET_DRIVES", map.c_str(), 1);
        ReloadDriveMap();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "c");
    }
    void TearDown() override {
        // The current folder is restored before the scratch tree is removed, and the map is
        // reloaded without the variable so later tests see no drives.
        std::filesystem::current_path(oldCwd_);
        std::filesystem::remove_all(root_);
        unsetenv("QUILLET_DRIVES");
        ReloadDriveMap();
    }
    /// The host path of a file under drive C's root.
    std::string C(const std::string& rel = "") const { return (root_ / "c" / rel).string(); }
    // The host path of a file under drive E's root.
    std::string E(const std::string& rel = "") const { return (root_ / "e" / rel).string(); }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root_, oldCwd_;
};

}  // namespace insttest
