// SPDX-License-Identifier: MIT
#include "GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace afx::detail {

void OnGuiThread(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    // The GUI thread never waits for a press thread while its loop is needed (see PressRunner),
    // so this cannot deadlock.
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace afx::detail
