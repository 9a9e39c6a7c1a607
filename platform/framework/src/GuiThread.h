// SPDX-License-Identifier: MIT
// Widgets belong to the thread that runs the application; a command handler that runs on a press
// thread reaches them through here.
#ifndef AFX_GUI_THREAD_H
#define AFX_GUI_THREAD_H

#include <functional>

namespace afx::detail {

// Runs `work` on the GUI thread and returns when it has run: at once when called there (or when
// there is no application), else through that thread's event loop, which must be running.
void OnGuiThread(const std::function<void()>& work);

} // namespace afx::detail

#endif
