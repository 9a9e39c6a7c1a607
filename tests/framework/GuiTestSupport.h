// SPDX-License-Identifier: MIT
// Helpers for driving framework dialogs from tests.
#ifndef TESTS_FRAMEWORK_GUI_TEST_SUPPORT_H
#define TESTS_FRAMEWORK_GUI_TEST_SUPPORT_H

#include <afx/QtAccess.h>
#include <afx/Resources.h>

#include <QTimer>

#include <functional>
#include <span>
#include <vector>

namespace guitest {

// DoModal's result when the drive did not end the dialog (the guard ended it instead).
inline constexpr INT_PTR kNotEnded = -77;

// Runs `drive` from inside the dialog's modal loop, then DoModal's result. If the drive leaves
// the dialog running, the next turn of the loop ends it with kNotEnded, so a fault cannot hang.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void(QWidget* window)>& drive) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { dlg.EndDialog(static_cast<int>(kNotEnded)); });
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
        drive(AfxWindowWidget(&dlg));
        guard.start(0);
    });
    start.start(0);
    return dlg.DoModal();
}

// Replaces the registered resources for one test.
class ScopedResources {
public:
    explicit ScopedResources(std::vector<std::uint8_t> bytes)
        : m_bytes(std::move(bytes)), m_previous(afx::RegisteredResourceBlob()) {
        afx::RegisterResourceBlob(m_bytes.data(), m_bytes.size());
    }
    ~ScopedResources() { afx::RegisterResourceBlob(m_previous.data(), m_previous.size()); }
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;

private:
    std::vector<std::uint8_t> m_bytes;
    std::span<const std::uint8_t> m_previous;
};

} // namespace guitest

#endif
