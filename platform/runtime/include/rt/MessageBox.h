// SPDX-License-Identifier: MIT
// Message boxes. The runtime has no windows of its own: MessageBoxW hands the box to a
// presenter, which the framework replaces with a real modal box and tests with a recorder.
#ifndef RT_MESSAGE_BOX_H
#define RT_MESSAGE_BOX_H

#include <functional>
#include <string_view>

#include "rt/Types.h"

namespace rt {

using MessageBoxPresenter = std::function<int(HWND owner, std::u16string_view text,
                                              std::u16string_view caption, UINT type)>;

// Installs `next` and returns the presenter it replaces (empty when the default was in use).
// An empty `next` restores the default, which writes "caption: text" as UTF-8 to stderr and
// answers IDOK. Safe to call from any thread; a box being shown keeps its presenter.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter next);

// How a box asked for on the calling thread reaches its presenter: the route is handed the
// showing (which looks up the presenter and runs it) and returns its answer, e.g. after running
// it on the thread that owns the windows. Empty: shown on the asking thread. Per thread; returns
// the route it replaces.
using MessageBoxRoute = std::function<int(const std::function<int()>& show)>;
MessageBoxRoute SetThreadMessageBoxRoute(MessageBoxRoute route);

} // namespace rt

// Shows a box through the installed presenter and returns its answer (IDOK for MB_OK).
// Null text or caption are shown as empty.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#endif
