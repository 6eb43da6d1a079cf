// What the benchmarks that make windows share: their main (bench/support/QtBenchMain.cpp) keeps the
// Qt application on its stack, on the offscreen platform unless QT_QPA_PLATFORM says otherwise, so
// the application goes before the exit handlers tear down Qt's own global state; and a benchmark's
// fixture, made on first use, goes from the application's destructor, before Qt tears its widgets
// down (a window destroyed after its application crashes there). Main thread.
#pragma once

#include <QCoreApplication>
#include <memory>

namespace benchsupport {

// The one T of the run, made on first use while the application runs and destroyed with it.
template <class T>
T& perApplication() {
    static std::unique_ptr<T> held;
    if (!held) {
        held = std::make_unique<T>();
        // Qt calls its post routines first thing in the application's destructor, last added first:
        // the fixture goes before the windows it opened are closed by the registry.
        qAddPostRoutine([] { held.reset(); });
    }
    return *held;
}

} // namespace benchsupport
