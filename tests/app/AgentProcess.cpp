/*
 * Starts and reaps child processes with timed, poll-based waits, runs an Xvfb server and learns
 * its display number, and watches the top-level windows of an X display over xcb. ChildProcess
 * spawns with a merged environment and opens a pidfd, so waitForExit can poll for the end before
 * it reaps with waitpid. VirtualDisplay runs Xvfb through ChildProcess and reads the number Xvfb
 * writes to a pipe whose write end the child keeps open. WindowWatcher needs connect() before any
 * other call; every wait re-checks its condition after each X event, through waitForEvents, until
 * a deadline. runCommand and haveProgram are standalone helpers for the tests.
 */
#include "AgentProcess.h"

#include "support/XcbPixels.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, read by mergedEnvironment as the base that the child's variables start
// from.
extern char** environ;

namespace e2e {
namespace {

// Shell-style status for a signalled child: SIGKILL (9) gives 128 + 9 = 137.
constexpr int kSignalStatusBase = 128;
constexpr auto kDisplayWait = std::chrono::seconds(10);
constexpr auto kCommandWait = std::chrono::seconds(20);
// Window names in failure messages: the first 64 bytes (16 words) say which window it is.
constexpr std::uint32_t kNameWords = 16;
// Bytes per window line in describeWindows; snprintf cuts longer lines short.
constexpr std::size_t kLineBytes = 160;

// Returns -1 when the kernel call fails; the descriptor becomes readable once the process has
// ended.
int pidfdOpen(int pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Later steps win: an entry in env replaces the inherited value, and a key in unset is removed
// even when env set it. Inherited entries without '=' are dropped, and the result comes out sorted
// by key because it is built from a std::map.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& env,
                                           const std::vector<std::string>& unset) {
    std::map<std::string, std::string> all;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : env)
        all[key] = value;
    for (const auto& key : unset)
        all.erase(key);
    std::vector<std::string> out;
    for (const auto& [key, value] : all)
        out.push_back(key + "=" + value);
    return out;
}

// The pointers point into strings, which must outlive the result and must not grow; the trailing
// nullptr ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Clamped to 0 because a negative poll time-out means wait forever; a passed deadline makes poll
// return at once.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// The child is killed and reaped, waiting up to 5 s, so no process outlives the test.
ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(m_pid, SIGKILL);
        waitForExit(std::chrono::seconds(5));
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         int keepFd, int stderrFd, const std::vector<std::string>& unset, int stdoutFd) {
    // Copied because pointers() needs mutable strings.
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = mergedEnvironment(env, unset);
    auto argp = pointers(args);
    auto envp = pointers(envs);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keepFd >= 0) {
        // Clear close-on-exec in the child by duplicating onto itself.
        posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
    }
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawnp searches the parent's PATH, not the merged environment.
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    m_pid = pid;
    // When the pidfd cannot be opened, m_pid is already set, so the destructor still kills the
    // running child.
    m_pidFd = pidfdOpen(pid);
    return m_pidFd >= 0;
}

bool ChildProcess::signal(int number) {
    return running() && ::kill(m_pid, number) == 0;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    // A cached status is answered again; a process that never started gives nullopt.
    if (m_status || m_pid <= 0)
        return m_status;
    pollfd p{m_pidFd, POLLIN, 0};
    // A 0 ms time-out only checks without blocking; a time-out or poll error gives nullopt and
    // leaves the child running.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    int status = 0;
    // Does not block, since the readable pidfd shows the child has ended; this reaps it.
    if (::waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalStatusBase + WTERMSIG(status);
    return m_status;
}

bool VirtualDisplay::start(const std::vector<std::string>& extraArgs) {
    int fds[2];
    // Both ends are close-on-exec, so only the write end, passed as keepFd, reaches Xvfb.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // With the constants in the header this gives "1280x800x24".
    const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    std::vector<std::string> argv{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    const bool started = m_server.start(argv, {}, fds[1]);
    ::close(fds[1]);
    std::string number;
    if (started) {
        const auto deadline = std::chrono::steady_clock::now() + kDisplayWait;
        // Reads one byte at a time until a newline, end-of-file, an error or the deadline; for
        // example, "1\n" gives ":1".
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, remainingMs(deadline)) <= 0)
                break;
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
    }
    ::close(fds[0]);
    // When the number is empty, the server, if it started, stays with m_server, whose destructor
    // kills it.
    if (number.empty())
        return false;
    m_name = ":" + number;
    return true;
}

WindowWatcher::~WindowWatcher() {
    if (m_conn)
        xcb_disconnect(m_conn);
}

bool WindowWatcher::connect(const std::string& display) {
    m_conn = xcb_connect(display.c_str(), nullptr);
    // xcb_connect gives a connection in an error state rather than null on most failures, so both
    // are checked.
    if (!m_conn || xcb_connection_has_error(m_conn))
        return false;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    // Substructure events on the root report the map, unmap, configure and destroy of each
    // top-level window; these wake waitForEvents.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);
    return true;
}

std::vector<xcb_window_t> WindowWatcher::topLevelWindows() {
    // xcb replies are malloc'ed, so they are freed with std::free; a failed request gives a null
    // reply.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The server lists children in stacking order, bottom first.
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

std::vector<WindowInfo> WindowWatcher::mappedWindows() {
    std::vector<WindowInfo> out;
    for (const xcb_window_t window : topLevelWindows()) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr),
            &std::free);
        // Skips windows that are not viewable and windows gone before their attributes were read.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr), &std::free);
        if (!geometry)
            continue;
        out.push_back({window, geometry->x, geometry->y, geometry->width, geometry->height});
    }
    return out;
}

// A newly created window goes on top of its siblings, and with no window manager the map places it
// exactly over the area. The casts narrow the values to X's 16-bit fields.
xcb_window_t WindowWatcher::cover(const WindowInfo& area) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    const xcb_window_t window = xcb_generate_id(m_conn);
    const std::uint32_t background = screen->white_pixel;
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, m_root, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &background);
    xcb_map_window(m_conn, window);
    xcb_flush(m_conn);
    return window;
}

// The condition is checked before any wait, so one that already holds returns at once; after the
// deadline it gets one last check.
bool WindowWatcher::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (!waitForEvents(deadline))
            return condition();
    }
}

bool WindowWatcher::waitForFocus(xcb_window_t window, std::chrono::milliseconds timeout) {
    // Selecting focus changes on the target makes its FocusIn wake the loop; each pass asks the
    // server for the real focus holder.
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_conn, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_conn);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr), &std::free);
        if (focus && focus->focus == window)
            return true;
        if (!waitForEvents(deadline))
            return false;
    }
}

std::string WindowWatcher::property(xcb_window_t window, const std::string& name) {
    constexpr std::uint32_t kMaxWords = 1u << 20; // an icon of 512 x 512 and more
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> value(
        xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords),
            nullptr),
        &std::free);
    if (!value)
        return {};
    // xcb_get_property_value_length counts bytes here, so the string holds the raw property data
    // of any format.
    return std::string(static_cast<const char*>(xcb_get_property_value(value.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
}

std::vector<std::uint32_t> WindowWatcher::pixels(const WindowInfo& window) {
    // The whole window from its own origin, as recorded when it was found.
    return testsupport::xcbPixels(m_conn, window.id, 0, 0, window.width, window.height);
}

std::string WindowWatcher::describeWindows() {
    std::string out;
    for (const xcb_window_t window : topLevelWindows()) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, window), nullptr),
            &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, window), nullptr), &std::free);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> name(
            xcb_get_property_reply(m_conn,
                                   xcb_get_property(m_conn, 0, window, XCB_ATOM_WM_NAME,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, kNameWords),
                                   nullptr),
            &std::free);
        // Windows whose attributes or geometry could not be read, such as ones destroyed
        // meanwhile, are left out.
        if (!attrs || !geometry)
            continue;
        const char* state = attrs->map_state == XCB_MAP_STATE_VIEWABLE     ? "viewable"
                            : attrs->map_state == XCB_MAP_STATE_UNVIEWABLE ? "unviewable"
                                                                           : "unmapped";
        char line[kLineBytes];
        // A line reads like "0x00400001 480x414+400+193 viewable"; %+d always prints the sign of
        // the offsets.
        std::snprintf(line, sizeof line, "0x%08x %dx%d%+d%+d %s%s", window, geometry->width, geometry->height,
                      geometry->x, geometry->y, state, attrs->override_redirect ? " override-redirect" : "");
        out += line;
        if (name && xcb_get_property_value_length(name.get()) > 0) {
            out += " \"";
            out.append(static_cast<const char*>(xcb_get_property_value(name.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
            out += "\"";
        }
        out += "\n";
    }
    return out.empty() ? "(no top-level window, or the X server answers no window list)\n" : out;
}

std::optional<WindowInfo> WindowWatcher::waitForWindow(const std::function<bool(const WindowInfo&)>& match,
                                                       std::chrono::milliseconds timeout) {
    std::optional<WindowInfo> found;
    // The result of waitUntil is not needed: found is set only on a match, the first in
    // bottom-to-top order.
    waitUntil(
        [&] {
            for (const WindowInfo& w : mappedWindows()) {
                if (match(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool WindowWatcher::waitForEvents(std::chrono::steady_clock::time_point deadline) {
    // Reading replies also reads the events the server sent before them into xcb's own queue,
    // where they no longer wake a poll on the socket: a change made while a list was being read
    // would otherwise wait for the next unrelated event, or the time-out.
    bool queued = false;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_conn)) {
        // Events are used only as wake-ups, so their contents are discarded.
        std::free(event);
        queued = true;
    }
    if (queued)
        return true;
    pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
    // A time-out or poll error ends the wait with false.
    if (::poll(&p, 1, remainingMs(deadline)) <= 0)
        return false;
    // Drains what the poll made readable, so the next wait does not return at once for the same
    // events.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn))
        std::free(event);
    // A broken connection answers false so that callers' loops end instead of spinning.
    return !xcb_connection_has_error(m_conn);
}

int runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    ChildProcess child;
    if (!child.start(argv, env))
        return -1;
    // -1 covers both a failed start and a command still running after 20 s; in the latter case the
    // destructor kills it.
    return child.waitForExit(kCommandWait).value_or(-1);
}

bool haveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // "<=" lets a trailing empty entry be reached; empty entries are skipped rather than taken as
    // the current directory, so "/a::/b" tries only /a and /b.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

} // namespace e2e
