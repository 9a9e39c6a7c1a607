// SPDX-License-Identifier: MIT
// The paths a lookup looked at, so that what it found can be kept until one of them changes.
#ifndef QELSDK_CONFIG_CONSULTED_PATHS_H
#define QELSDK_CONFIG_CONSULTED_PATHS_H

#include <string>
#include <vector>

namespace qelsdk::config::detail {

// While one lives, every place this thread looks for a file at and every file it reads is noted
// in the list it was given.
class ConsultedPathsRecord {
public:
    explicit ConsultedPathsRecord(std::vector<std::string>& paths);
    ~ConsultedPathsRecord();
    ConsultedPathsRecord(const ConsultedPathsRecord&) = delete;
    ConsultedPathsRecord& operator=(const ConsultedPathsRecord&) = delete;

private:
    std::vector<std::string>* outer_;
};

// Called by the lookups and the readers with each path they look at.
void noteConsulted(const char* path);

} // namespace qelsdk::config::detail

#endif
