// SPDX-License-Identifier: MIT
// A port file for one test, found through QELSDK_CONFIG; the variable is put back afterwards.
#ifndef QELSDK_TESTS_TEMP_PORT_FILE_H
#define QELSDK_TESTS_TEMP_PORT_FILE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace qelsdk::test {

// Writes the given text to a uniquely named file in /tmp and points QELSDK_CONFIG at it while the
// object lives.
class TempPortFile {
public:
    explicit TempPortFile(const std::string& text) {
        // mkstemp rewrites the XXXXXX in place, hence a writable array rather than a pointer to a
        // literal.
        char name[] = "/tmp/qelsdk-ports-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path_ = name;
        std::ofstream(path_) << text;
        // Copied before setenv, which may invalidate getenv's pointer; an empty optional means the
        // variable was unset, not blank.
        if (const char* outside = std::getenv("QELSDK_CONFIG"))
            outside_ = outside;
        setenv("QELSDK_CONFIG", path_.c_str(), 1);
    }
    ~TempPortFile() {
        if (outside_)
            setenv("QELSDK_CONFIG", outside_->c_str(), 1);
        else
            unsetenv("QELSDK_CONFIG");
        std::remove(path_.c_str());
    }
    TempPortFile(const TempPortFile&) = delete;
    TempPortFile& operator=(const TempPortFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> outside_;
};

} // namespace qelsdk::test

#endif
