// The scratch folder of a fuzz target that works on files: made under TMPDIR (else /tmp) on
// first use and removed with what it holds when the process ends, so that runs leave nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

class FuzzScratch {
public:
    /// Makes "<TMPDIR>/<name>.XXXXXX"; path() is "" when it cannot be made.
    explicit FuzzScratch(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~FuzzScratch() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
