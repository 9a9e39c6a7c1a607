// SPDX-License-Identifier: MIT
// A pseudo-terminal whose terminal end the library may open by path; the test keeps the master.
// Nothing answers on it, which is exactly an absent module.
#ifndef QELSDK_TESTS_PSEUDO_TERMINAL_H
#define QELSDK_TESTS_PSEUDO_TERMINAL_H

#include <string>
#include <termios.h>

namespace qelsdk::test {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& path() const { return path_; }
    termios settings() const;                // the terminal end's settings, read through the master
    int masterFd() const { return master_; } // the module's end
    void hangUp();                           // closes the master: the device vanishes

private:
    int master_ = -1;
    std::string path_;
};

// Descriptors this process has open.
int openDescriptorCount();

} // namespace qelsdk::test

#endif
