// SPDX-License-Identifier: MIT
#include "rt/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "rt/Text.h"

namespace {

struct PresenterSlot {
    std::mutex mutex;
    rt::MessageBoxPresenter presenter;
};

// Built on first use, so boxes shown from static initializers find it ready.
PresenterSlot& Slot() {
    static PresenterSlot slot;
    return slot;
}

rt::MessageBoxRoute& ThreadRoute() {
    thread_local rt::MessageBoxRoute route;
    return route;
}

int PresentOnStderr(std::u16string_view text, std::u16string_view caption) {
    const std::string line = rt::ToUtf8(caption) + ": " + rt::ToUtf8(text) + "\n";
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
    (void)std::fflush(stderr);
    return IDOK;
}

} // namespace

namespace rt {

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter next) {
    PresenterSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    MessageBoxPresenter previous = std::move(slot.presenter);
    slot.presenter = std::move(next);
    return previous;
}

MessageBoxRoute SetThreadMessageBoxRoute(MessageBoxRoute route) {
    return std::exchange(ThreadRoute(), std::move(route));
}

} // namespace rt

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const auto show = [&] {
        rt::MessageBoxPresenter presenter;
        {
            PresenterSlot& slot = Slot();
            std::lock_guard lock(slot.mutex);
            presenter = slot.presenter;
        }
        // Called outside the lock: a modal box may run for long and may itself show boxes.
        if (!presenter)
            return PresentOnStderr(rt::View(text), rt::View(caption));
        return presenter(owner, rt::View(text), rt::View(caption), type);
    };
    if (const rt::MessageBoxRoute& route = ThreadRoute())
        return route(show);
    return show();
}
