// The entry of the benchmarks that make windows: the Qt application lives on this stack frame, so
// it is gone before the exit handlers run, and every window with it (QtBench.h).
#include "platform/desktop/QtMessages.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt's own messages go into the log as in the agent, so the report stays readable.
    desktop::installQtMessageHandler();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
