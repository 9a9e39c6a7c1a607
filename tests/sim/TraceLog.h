// SPDX-License-Identifier: MIT
// The lines a simulator traces, kept so that a test can wait for the one that says what happened
// to a request it sent, instead of waiting for time to pass.
#ifndef DIOSIM_TESTS_TRACE_LOG_H
#define DIOSIM_TESTS_TRACE_LOG_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <diosim/Simulator.h>

class TraceLog {
public:
    // Makes config trace into this log; the log must outlive the simulator.
    void attach(zarvell::sim::Config& config) {
        config.trace = [this](const std::string& line) {
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            added_.notify_all();
        };
    }
    // Waits (bounded, only so that a broken simulator fails the test) for a line containing text.
    bool waitFor(const std::string& text) {
        std::unique_lock lock(mutex_);
        return added_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& line : lines_) {
                if (line.find(text) != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::string> lines_;
};

#endif
