#include "platform/desktop/X11LockGuard.h"

#include "platform/Log.h"
#include "platform/X11Display.h"
#include "platform/desktop/WindowLevels.h"
#include "platform/desktop/X11Desktop.h"

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <string>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace desktop::x11 {
namespace {

// The lock's own changes, and the root's: a new size of the root (RandR resizes it when a monitor
// comes or goes) is a ConfigureNotify of the root itself.
constexpr std::uint32_t kWatchedEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// The high bit of an event's type marks events sent by a client (SendEvent).
constexpr std::uint8_t kSentEventBit = 0x80;

enum class Kind { Destroyed, Reparented, Unmapped, Moved, Resized, Shaped, Count };
constexpr std::array<const char*, static_cast<std::size_t>(Kind::Count)> kKindNames = {
    "destroyed", "reparented", "unmapped", "moved", "resized", "shaped"};
// A program that keeps taking the lock away is answered every time, and told of once a second for
// each way it found.
constexpr int kRestoredLinesPerSecond = 1;

class RestoredLog {
public:
    void log(Kind kind) {
        m_limits[static_cast<std::size_t>(kind)].logf("[ZQ]Lock window restored: another program %s it.",
                                                      kKindNames[static_cast<std::size_t>(kind)]);
    }

private:
    std::array<platform::LogRateLimit, static_cast<std::size_t>(Kind::Count)> m_limits = {
        platform::LogRateLimit(kRestoredLinesPerSecond), platform::LogRateLimit(kRestoredLinesPerSecond),
        platform::LogRateLimit(kRestoredLinesPerSecond), platform::LogRateLimit(kRestoredLinesPerSecond),
        platform::LogRateLimit(kRestoredLinesPerSecond), platform::LogRateLimit(kRestoredLinesPerSecond)};
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>; // xcb replies and errors are malloc'ed

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

} // namespace

struct LockGuard::State {
    std::function<void()> windowGone;
    std::unique_ptr<platform::X11Display> display;
    std::unique_ptr<QSocketNotifier> notifier;
    // Queued calls die with it, so none runs after the guard went.
    QObject context;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::uint8_t shapeEvent = 0; // the shape extension's first event, 0 without it
    RestoredLog restoredLog;     // for this lock, from the teacher's "true" to "false"

    xcb_connection_t* connection() const {
        return display && !display->failed() ? display->connection() : nullptr;
    }

    // The watched window no longer exists: the owner is told once the current pass is over.
    void gone() {
        const xcb_window_t lost = window;
        window = XCB_WINDOW_NONE;
        restoredLog.log(Kind::Destroyed);
        QMetaObject::invokeMethod(
            &context,
            [this, lost] {
                // A new window watched meanwhile (a repeated lock made it) already answered.
                if (window == XCB_WINDOW_NONE && lost != XCB_WINDOW_NONE && windowGone)
                    windowGone();
            },
            Qt::QueuedConnection);
    }

    // Whether an event of the guard's connection may tell of a change to the lock or the root.
    bool tellsOfChange(const xcb_generic_event_t* event) const {
        const std::uint8_t type = event->response_type & ~kSentEventBit;
        if (shapeEvent != 0 && type == shapeEvent)
            return reinterpret_cast<const xcb_shape_notify_event_t*>(event)->affected_window == window;
        switch (type) {
        case XCB_UNMAP_NOTIFY:
            return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window;
        case XCB_REPARENT_NOTIFY:
            return reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == window;
        case XCB_CONFIGURE_NOTIFY: {
            const xcb_window_t changed = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            return changed == window || changed == root;
        }
        default:
            return false;
        }
    }

    void drain() {
        xcb_connection_t* c = connection();
        if (!c)
            return;
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const std::uint8_t type = event->response_type & ~kSentEventBit;
            if (type == XCB_DESTROY_NOTIFY && window != XCB_WINDOW_NONE &&
                reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window)
                gone();
            else
                changed = tellsOfChange(event) || changed;
            std::free(event); // errors of requests about a window gone meanwhile are dropped too
        }
        // One look for a whole burst that came in one read.
        if (changed && window != XCB_WINDOW_NONE)
            look(/*quiet=*/false);
    }

    // Events that came while a look waited for its answers are read into xcb's queue, where the
    // socket's notifier never tells of them: they are read once more on the next pass.
    void drainLater() {
        if (drainQueued)
            return;
        drainQueued = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                drainQueued = false;
                drain();
            },
            Qt::QueuedConnection);
    }

    bool look(bool quiet);
    bool drainQueued = false;
};

LockGuard::LockGuard(std::function<void()> windowGone) : m_state(std::make_unique<State>()) {
    m_state->windowGone = std::move(windowGone);
    if (!x11::active())
        return;
    std::string error;
    m_state->display = platform::X11Display::open({}, error);
    xcb_connection_t* c = m_state->connection();
    if (!c) {
        platform::logf("[ZQ]The lock window is not watched: %s", error.c_str());
        return;
    }
    m_state->root = m_state->display->screen()->root;
    if (const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
        shape && shape->present)
        m_state->shapeEvent = shape->first_event + XCB_SHAPE_NOTIFY;
    xcb_change_window_attributes(c, m_state->root, XCB_CW_EVENT_MASK, &kWatchedEvents);
    xcb_flush(c);
    m_state->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    State* state = m_state.get();
    QObject::connect(m_state->notifier.get(), &QSocketNotifier::activated, &m_state->context,
                     [state] { state->drain(); });
}

LockGuard::~LockGuard() = default;

bool LockGuard::active() const {
    return m_state->connection() != nullptr;
}

void LockGuard::watch(QWidget* window) {
    xcb_connection_t* c = m_state->connection();
    if (!c || !window)
        return;
    m_state->window = static_cast<xcb_window_t>(window->winId());
    xcb_change_window_attributes(c, m_state->window, XCB_CW_EVENT_MASK, &kWatchedEvents);
    if (m_state->shapeEvent != 0)
        xcb_shape_select_input(c, m_state->window, 1);
    // Qt places the window on the primary screen: the lock covers every monitor.
    m_state->look(/*quiet=*/true);
}

bool LockGuard::restore() {
    if (!m_state->connection() || m_state->window == XCB_WINDOW_NONE)
        return false;
    m_state->drain(); // a destroy already told
    return m_state->window != XCB_WINDOW_NONE && m_state->look(/*quiet=*/false);
}

bool LockGuard::State::look(bool quiet) {
    xcb_connection_t* c = connection();
    const xcb_window_t w = window;
    // Asked all at once: one wait for the answers.
    const auto geometryCookie = xcb_get_geometry(c, w);
    const auto treeCookie = xcb_query_tree(c, w);
    const auto attributesCookie = xcb_get_window_attributes(c, w);
    const auto rootCookie = xcb_get_geometry(c, root);
    const auto shapeCookie =
        shapeEvent != 0 ? xcb_shape_query_extents(c, w) : xcb_shape_query_extents_cookie_t{};
    xcb_generic_error_t* error = nullptr;
    auto geometry = reply(xcb_get_geometry_reply(c, geometryCookie, &error));
    std::free(error);
    drainLater();
    auto tree = reply(xcb_query_tree_reply(c, treeCookie, nullptr));
    auto attributes = reply(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    auto rootGeometry = reply(xcb_get_geometry_reply(c, rootCookie, nullptr));
    auto extents = reply(shapeEvent != 0 ? xcb_shape_query_extents_reply(c, shapeCookie, nullptr)
                                         : static_cast<xcb_shape_query_extents_reply_t*>(nullptr));
    if (!geometry || !tree || !attributes) {
        gone(); // the server no longer knows the window
        return false;
    }
    if (!rootGeometry)
        return true; // the server is going away
    bool restored = false;
    auto restoredAs = [&](Kind kind) {
        restored = true;
        if (!quiet)
            restoredLog.log(kind);
    };
    const bool reparented = tree->parent != root;
    if (reparented) {
        restoredAs(Kind::Reparented);
        xcb_reparent_window(c, w, root, 0, 0);
    }
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || reparented) {
        if (!reparented)
            restoredAs(Kind::Unmapped);
        xcb_map_window(c, w);
    }
    const bool moved = geometry->x != 0 || geometry->y != 0;
    const bool resized = geometry->width != rootGeometry->width || geometry->height != rootGeometry->height;
    if (moved || resized || geometry->border_width != 0 || reparented) {
        if (moved && !reparented)
            restoredAs(Kind::Moved);
        else if (resized && !reparented)
            restoredAs(Kind::Resized);
        restored = true;
        const std::uint32_t values[] = {0, 0, rootGeometry->width, rootGeometry->height, 0};
        xcb_configure_window(c, w,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             values);
    }
    if (extents && extents->bounding_shaped) {
        restoredAs(Kind::Shaped);
        // A mask of None takes the bounding shape away: the window is its whole rectangle again.
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, w, 0, 0, XCB_PIXMAP_NONE);
    }
    if (!restored)
        return true;
    xcb_flush(c);
    // Back above the agent's lower windows and below its message boxes.
    WindowStack::shared().restack();
    return true;
}

} // namespace desktop::x11
