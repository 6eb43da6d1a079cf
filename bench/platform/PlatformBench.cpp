// Costs of the platform core on the hot paths: a receive thread posting a notification that ten
// observers take, a handler's changed setting with its synchronize() (the write itself comes later,
// coalesced), and one write of the settings file (fsync included).
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kObservers = 10;

void BM_PostToTenObservers(benchmark::State& state) {
    platform::NotificationCenter center;
    long delivered = 0;
    for (int i = 0; i < kObservers; ++i)
        center.addObserver("POST_MSG_RECEIVED_SCREEN_LOCK", nullptr,
                           [&delivered](const platform::Notification&) { ++delivered; });
    for (auto _ : state)
        center.post("POST_MSG_RECEIVED_SCREEN_LOCK", nullptr, platform::Dictionary{{"lock", "true"}});
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostToTenObservers);

// A suite of the usual size (the login fields and the session's flags) in a folder of its own; each
// iteration changes one value and then calls `step` on the suite.
template <typename Step>
void runSettingsChanges(benchmark::State& state, Step step) {
    std::string folder = (std::filesystem::temp_directory_path() / "olvex-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temp folder");
        return;
    }
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (folder + "/machine").c_str(), 1);
    platform::UserDefaults::resetForTesting();
    auto suite = platform::UserDefaults::suite();
    for (const char* key : {"iOS-ip", "iOS-serverPort", "iOS-slot", "iOS-alias", "iOS-teacherId",
                            "macOS-serverWidth", "macOS-serverHeight", "macOS-transferPath"})
        suite->setString(key, "value");
    std::int64_t counter = 0;
    for (auto _ : state) {
        suite->setString("macOS-screenInit", std::to_string(++counter));
        if (!step(*suite))
            state.SkipWithError("the settings write failed");
    }
    platform::UserDefaults::resetForTesting();
    std::filesystem::remove_all(folder);
}

// What a command handler pays for a changed setting.
void BM_SettingsChangeAndSynchronize(benchmark::State& state) {
    runSettingsChanges(state, [](platform::UserDefaults& suite) { return suite.synchronize(); });
}
BENCHMARK(BM_SettingsChangeAndSynchronize)->Unit(benchmark::kMicrosecond);

// One write of the file, as the writer's thread and the ending process make it.
void BM_SettingsFlushChanged(benchmark::State& state) {
    runSettingsChanges(state, [](platform::UserDefaults& suite) { return suite.flush(); });
}
BENCHMARK(BM_SettingsFlushChanged)->Unit(benchmark::kMicrosecond);

} // namespace
