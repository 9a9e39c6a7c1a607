// SPDX-License-Identifier: MIT
// A mosquitto the test starts itself, on a free loopback port, with a configuration it writes:
// plain, or TLS with a throwaway CA and a password file. It keeps its sessions on disk, so that a
// restart is one a persistent session survives.
#ifndef ZARVELL_BRIDGE_TESTS_BROKER_H
#define ZARVELL_BRIDGE_TESTS_BROKER_H

#include "Process.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zarvell::bridge::test {

struct BrokerOptions {
    bool tls = false;            // certificates made with openssl in the folder
    bool passwords = false;      // users "bridge" (password "secret") and "watcher" ("watch")
    std::string moreConfig = {}; // lines added to mosquitto.conf (a plugin, a limit)
};

// A free TCP port on 127.0.0.1 at the time of asking.
int freeLoopbackPort();

// Runs a shell command; false when it fails.
bool run(const std::string& command);

class Broker {
public:
    Broker(std::filesystem::path folder, BrokerOptions options);
    ~Broker();

    // Starts it (again, on the same port) and waits until it is up; false with the reason in
    // output() when it does not come up.
    bool start();
    // A clean stop: it saves its sessions.
    void stop();
    int port() const { return port_; }
    std::string output() const { return process_ ? process_->output() : std::string(); }
    // E.g. SIGSTOP: a broker that holds its connections and answers nothing.
    void signal(int number) {
        if (process_)
            process_->signal(number);
    }
    const std::filesystem::path& folder() const { return folder_; }
    // The CA that signed the broker's certificate, and another one that did not.
    std::filesystem::path caFile() const { return folder_ / "ca.crt"; }
    std::filesystem::path otherCaFile() const { return folder_ / "other-ca.crt"; }

private:
    bool prepare();
    bool writeConfig();

    std::filesystem::path folder_;
    BrokerOptions options_;
    int port_;
    bool prepared_ = false;
    bool started_ = false; // once up, it keeps its port
    std::unique_ptr<Process> process_;
};

} // namespace zarvell::bridge::test

#endif
