#include "platform/SettingsWriter.h"

#include "platform/MainQueue.h"

#include <chrono>

namespace platform {

SettingsWriter::SettingsWriter(std::function<void()> write) : m_write(std::move(write)) {}

SettingsWriter::~SettingsWriter() {
    stopAndWait();
}

void SettingsWriter::request() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bPending || m_bStopping)
            return; // the common case of a burst: one lock, no clock read
    }
    // The clock is read outside the lock: it takes the run loop's own lock.
    const double due = monotonicNow() + kWriteDelaySeconds;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bPending || m_bStopping)
            return;
        m_bPending = true;
        m_due = due;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void SettingsWriter::cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPending = false;
}

void SettingsWriter::stopAndWait() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void SettingsWriter::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bPending || m_bStopping; });
        if (m_bStopping)
            return; // the ending process writes what is pending itself
        lock.unlock();
        const double now = monotonicNow();
        lock.lock();
        if (m_bStopping)
            return;
        if (!m_bPending)
            continue;
        // The clock is the main loop's: real time in the program, virtual time in tests, where it
        // moves only when the test advances it. The wait is bounded by the delay either way, so a
        // clock swapped under a pending write (a test's loop installed or gone) costs one delay.
        const double left = m_due - now;
        if (left > kWriteDelaySeconds)
            m_due = now + kWriteDelaySeconds;
        if (left > 0.0) {
            m_wake.wait_for(lock, std::chrono::duration<double>(std::min(left, kWriteDelaySeconds)));
            continue;
        }
        m_bPending = false;
        lock.unlock();
        m_write();
        lock.lock();
    }
}

} // namespace platform
