// The thread that writes the settings suites' changes: the console can change a value thousands of
// times a second, and each write of the file costs a temp file, two fsyncs and a rename, so a change
// only asks for a write, which comes kWriteDelaySeconds (of the main loop's clock) after the first
// change not yet written and takes every change made meanwhile. request() is called from any thread;
// the write runs on the writer's own thread, which needs no run loop. stopAndWait() ends the thread
// once the process is ending, so that the last write is made by the exiting thread itself.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class SettingsWriter {
public:
    // A few writes a second at most while values keep changing; what a crash can lose.
    static constexpr double kWriteDelaySeconds = 0.3;

    explicit SettingsWriter(std::function<void()> write);
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Asks for a write; one already asked for and not yet begun takes this change too. Starts the
    // thread on first use. Any thread.
    void request();
    // Forgets a write asked for and not yet begun (the caller has written everything itself).
    void cancel();
    // Ends the thread after the write under way, if any; later requests start none. Any thread but
    // the writer's own.
    void stopAndWait();

private:
    void run();

    std::function<void()> m_write;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_bPending = false;
    bool m_bStopping = false;
    double m_due = 0.0; // on the main loop's clock
};

} // namespace platform
