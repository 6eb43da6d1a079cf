// Keeps the lock screen's window standing on the X server whatever another program does to it. The
// lock's window bypasses the window manager, so any client may destroy, reparent, unmap, move,
// resize, shape or lower it; this guard judges the window by what the server says of it (its
// geometry, parent, map state and bounding shape, asked of the server), never by Qt's idea of it,
// and answers each change from the window's own structure and shape events, read on a connection of
// its own (Qt's folds a burst of configure events into the last):
// - destroyed: `windowGone` runs, and the owner shows a new lock window at once;
// - reparented: taken back to the root;
// - unmapped: mapped again;
// - moved or resized (one request or a burst): back over the root's whole size, which is the union
//   of every monitor, and follows it when the root grows or shrinks (RandR resizes the root);
// - shaped: its full shape restored;
// and raised back to its level among the agent's windows. Each kind of restoration is logged at most
// once a second. The keyboard and the pointer are not held here: InputGrab holds them on the root,
// which no client can take away. Main thread; does nothing off the xcb platform.
#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace desktop::x11 {

class LockGuard {
public:
    // windowGone runs on the main thread, once per watched window another program destroyed.
    explicit LockGuard(std::function<void()> windowGone);
    ~LockGuard();
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

    // True when the guard judges by an X server (the xcb platform, and a connection of its own).
    bool active() const;
    // Watches window from now on (the one that shows the lock) and puts it right at once.
    void watch(QWidget* window);
    // Puts the watched window in the full state from whatever state the server reports: on the root,
    // mapped, over the root's whole size, unshaped and at its level. False when the window is gone
    // (another program destroyed it) or none is watched.
    bool restore();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace desktop::x11
