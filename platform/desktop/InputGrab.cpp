#include "platform/desktop/InputGrab.h"

#include "platform/Log.h"
#include "platform/desktop/Window.h"
#include "platform/desktop/X11Desktop.h"
#include "platform/desktop/X11InputGrab.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace desktop {

std::shared_ptr<InputGrab> InputGrab::hold(int level) {
    static std::weak_ptr<InputGrab> current; // main thread only
    std::shared_ptr<InputGrab> grab = current.lock();
    if (!grab || grab->level() != level) {
        grab = std::make_shared<InputGrab>(level);
        current = grab;
    }
    return grab;
}

InputGrab::InputGrab(int level) : m_level(level) {
    QCoreApplication::instance()->installEventFilter(this);
    if (!x11::active())
        return; // no server to grab from; the keys are still kept from the covered windows
    m_xinputOpcode = x11::xinputOpcode();
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_since.start();
    m_retry.setInterval(kRetryInterval);
    QObject::connect(&m_retry, &QTimer::timeout, this, [this] { tryToGrab(); });
    m_retry.start();
    tryToGrab();
}

InputGrab::~InputGrab() {
    m_retry.stop();
    if (m_keyboard || m_pointer)
        x11::releaseKeyboardAndPointer();
}

void InputGrab::tryToGrab() {
    if (!m_keyboard)
        m_keyboard = x11::grabKeyboard() == x11::GrabResult::Taken;
    if (!m_pointer)
        m_pointer = x11::grabPointer() == x11::GrabResult::Taken;
    if (m_keyboard && m_pointer) {
        m_retry.stop();
        if (m_reportedLate)
            platform::logf("[ZQ]Keyboard and pointer taken for the lock after %lld ms.",
                           static_cast<long long>(m_since.elapsed()));
        return;
    }
    if (!m_reportedLate && m_since.elapsed() >= kPatience.count()) {
        m_reportedLate = true;
        platform::logf("[ZQ]Keyboard and pointer not taken for the lock within %lld ms (keyboard %s, pointer "
                       "%s): another program holds them; still trying.",
                       static_cast<long long>(kPatience.count()), m_keyboard ? "taken" : "busy",
                       m_pointer ? "taken" : "busy");
    }
}

void InputGrab::takeAgain() {
    if (!x11::active())
        return;
    // Qt lets go of the pointer of its own accord now and then (a popup that closes): asking again
    // for a grab this client holds changes nothing, and one it lost comes back.
    m_keyboard = false;
    m_pointer = false;
    if (!m_retry.isActive()) {
        m_reportedLate = false;
        m_since.restart();
        m_retry.start();
    }
    tryToGrab();
}

bool InputGrab::takesInput(const QWidget* window) const {
    // The lock and the message boxes over it keep their keys and clicks.
    const auto* agentWindow = dynamic_cast<const Window*>(window);
    return agentWindow && agentWindow->level() >= m_level;
}

bool InputGrab::eventFilter(QObject* target, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || takesInput(widget->window()))
        return false;
    // Accepting the override keeps a shortcut from firing as well.
    event->accept();
    return true;
}

bool InputGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const x11::EventTarget target = x11::classifyEvent(message, m_xinputOpcode);
    if (target.kind != x11::EventKind::Pointer)
        return false;
    // Dropped before Qt sees it: a press would also make Qt activate the window below.
    const QWidget* window = QWidget::find(static_cast<WId>(target.window));
    return window && !takesInput(window->window());
}

} // namespace desktop
