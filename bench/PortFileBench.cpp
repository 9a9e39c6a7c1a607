// SPDX-License-Identifier: MIT
// How long reading a port file takes as it grows to the size a reader accepts (256 kB), with one
// table per port name, as the first open after each edit does. Prints figures, asserts nothing.
#include "profiles/PortFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// tables tables of one device each, as many as fit below the cap when tables is 0.
std::string portFile(std::size_t tables) {
    std::string text;
    for (std::size_t i = 0; tables == 0 || i < tables; ++i) {
        std::string table = "[P" + std::to_string(i) + "]\ndevice=\"/dev/ttyUSB0\"\n";
        if (tables == 0 && text.size() + table.size() > std::size_t{256} * 1024)
            break;
        text += table;
    }
    return text;
}

} // namespace

int main() {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-port-file-" + std::to_string(getpid()));
    for (const std::size_t tables : {1000u, 4000u, 0u}) {
        const std::string text = portFile(tables);
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        std::vector<double> ms;
        std::size_t entries = 0;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            const auto file = qelsdk::config::PortFile::read(path);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            entries = file ? file->entries().size() : 0;
            if (!file)
                std::printf("failed: %s\n", file.error().c_str());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("port file of %zu tables (%zu kB): read in %.1f ms (median of 5, best %.1f)\n",
                    entries, text.size() / 1024, ms[2], ms[0]);
    }
    std::filesystem::remove(path);
    return 0;
}
