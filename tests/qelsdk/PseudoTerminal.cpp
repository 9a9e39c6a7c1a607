// SPDX-License-Identifier: MIT
#include "PseudoTerminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace qelsdk::test {

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    path_ = ptsname(master_);
}

PseudoTerminal::~PseudoTerminal() {
    hangUp();
}

termios PseudoTerminal::settings() const {
    termios tio{};
    tcgetattr(master_, &tio);
    return tio;
}

void PseudoTerminal::hangUp() {
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

} // namespace qelsdk::test
