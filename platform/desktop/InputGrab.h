// Holds the keyboard and the pointer for the lock screen's level while it stands: the X grabs (on
// the root window, X11InputGrab.h) are asked for at once and again every kRetryInterval until both
// are had, since another program (a window manager in the middle of a move, a screen saver, an
// open menu) may hold one for a while; when they are still not had after kPatience a line is logged
// and the tries go on. Only the agent's windows at the held level or above take input meanwhile:
// keys and pointer events meant for the others are dropped, so the covered windows cannot be worked
// blind (Tab to a button, Space) nor clicked where the lock no longer covers them. The grabs do not
// depend on any window: they stand while the lock's window is unmapped, destroyed or reparented by
// another program, and before it is first shown. One grab serves every holder (hold()); both
// devices are given back when the last holder lets go. Main thread.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>

namespace desktop {

class InputGrab : public QObject, public QAbstractNativeEventFilter {
public:
    // Short against a held grab's life (a manager's move, a menu), long against an X round trip.
    static constexpr std::chrono::milliseconds kRetryInterval{50};
    // How long the lock may stand without the grabs before the agent says so.
    static constexpr std::chrono::milliseconds kPatience{1000};

    // The grab for windows of level and above, shared with every other holder; the devices are
    // asked for before it returns.
    static std::shared_ptr<InputGrab> hold(int level);

    explicit InputGrab(int level);
    ~InputGrab() override;
    InputGrab(const InputGrab&) = delete;
    InputGrab& operator=(const InputGrab&) = delete;

    int level() const { return m_level; }
    bool holdsKeyboard() const { return m_keyboard; }
    bool holdsPointer() const { return m_pointer; }

    // Asks for both devices again (harmless while held), and keeps trying for one that is busy.
    void takeAgain();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    void tryToGrab();
    // Whether window may take input while the grab stands.
    bool takesInput(const QWidget* window) const;

    const int m_level;
    QTimer m_retry;
    QElapsedTimer m_since;
    std::uint8_t m_xinputOpcode = 0;
    bool m_keyboard = false;
    bool m_pointer = false;
    bool m_reportedLate = false;
};

} // namespace desktop
