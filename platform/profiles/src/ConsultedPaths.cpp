// SPDX-License-Identifier: MIT
#include "ConsultedPaths.h"

namespace qelsdk::config::detail {

namespace {

thread_local std::vector<std::string>* record = nullptr;

} // namespace

ConsultedPathsRecord::ConsultedPathsRecord(std::vector<std::string>& paths) : outer_(record) {
    record = &paths;
}

ConsultedPathsRecord::~ConsultedPathsRecord() {
    record = outer_;
}

void noteConsulted(const char* path) {
    if (record)
        record->emplace_back(path);
}

} // namespace qelsdk::config::detail
