// Active grabs of the X server's keyboard and pointer: while they stand, no key or click reaches
// the window manager (its Alt+F4, Alt+Tab, desktop switch) or another program, and events meant for
// the agent's own windows still go to them. They are taken on the root window, which no client can
// unmap, destroy or reparent: a grab on any other window ends the moment it stops being viewable,
// which another program may make happen at will. Main thread, on Qt's own connection; does nothing
// on other platforms.
#pragma once

#include <cstdint>

namespace desktop::x11 {

enum class GrabResult {
    Taken,
    // Another client holds an active grab, or the device is frozen by one: try again later.
    Busy,
    // No X server, no window, or the server refused the request outright.
    Failed,
};

// Takes the keyboard (pointer) on the root window. Asking again while holding it is harmless.
GrabResult grabKeyboard();
GrabResult grabPointer();
// Gives both back at once, and returns once the server has (nothing happens for a device this
// client does not hold).
void releaseKeyboardAndPointer();

// What one event of Qt's connection is, and the window it is reported to.
enum class EventKind {
    Other,
    // A press, release, motion, crossing or touch of the pointer, core or XInput 2.
    Pointer,
};
struct EventTarget {
    EventKind kind = EventKind::Other;
    std::uint32_t window = 0;
};
// The XInput extension's major opcode on Qt's connection, 0 without it (asks the server).
std::uint8_t xinputOpcode();
// event is an xcb_generic_event_t of Qt's connection, as a native event filter sees it.
EventTarget classifyEvent(const void* event, std::uint8_t xinputOpcode);

} // namespace desktop::x11
