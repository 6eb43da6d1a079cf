// The forbidden-program pass as the capture queue runs it on every dropped frame: about 27 passes a
// second with a 30-frame source at the default refresh delay. The passes run on the virtual clock,
// one frame interval apart, so the table's re-read pace is the agent's; each row gives its thread's
// CPU per pass and the share of one core that 27 passes a second take.
//
// Rows, with at least 300 processes on the system (idle children are started to make up the count):
// - BM_KillPassProgramListOn: the agent's pass, a list of 20 names, on the real /proc;
// - BM_KillPassSyntheticTable: the same pass on a crafted tree of 300 entries (file reads only,
//   without the kernel's cost of writing each "stat"): the table's own bookkeeping;
// - BM_FloorReaddirOnly: not the agent's code, the floor: opendir/readdir/closedir of /proc and
//   nothing else, the least any pass that lists the processes pays;
// - BM_ReaddirAndEveryStat: not the agent's code: readdir plus open/read/close of every
//   /proc/<pid>/stat, what a pass costs that reads every process each time.
#include "forbidden/ForbiddenPrograms.h"
#include "forbidden/ProcessTable.h"
#include "forbidden/SessionProcesses.h"
#include "platform/ManualRunLoop.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A teacher's list of this length is already a long one; none of these names is a real program, so
// the pass reads and compares everything but signals nothing.
constexpr int kListedPrograms = 20;
constexpr std::size_t kProcesses = 300;
constexpr double kPassesPerSecond = 27.0;
constexpr double kPassSeconds = 1.0 / kPassesPerSecond;

std::string unmatchedList() {
    std::string list;
    for (int i = 0; i < kListedPrograms; ++i)
        list += (i ? "," : "") + std::string("olvexBenchNo") + std::to_string(i);
    return list;
}

double threadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t countProcesses() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc")) {
        while (const dirent* item = ::readdir(dir))
            count += item->d_name[0] >= '1' && item->d_name[0] <= '9';
        ::closedir(dir);
    }
    return count;
}

// Idle children that bring the system to kProcesses processes for the rows' lifetime.
class ProcessPadding {
public:
    ProcessPadding() {
        while (countProcesses() < kProcesses) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;)
                    ::pause();
            }
            if (pid < 0)
                break;
            m_children.push_back(pid);
        }
    }
    ~ProcessPadding() {
        for (pid_t pid : m_children)
            ::kill(pid, SIGKILL);
        for (pid_t pid : m_children)
            ::waitpid(pid, nullptr, 0);
    }
    ProcessPadding(const ProcessPadding&) = delete;
    ProcessPadding& operator=(const ProcessPadding&) = delete;

private:
    std::vector<pid_t> m_children;
};

// Runs `pass` once a frame interval of virtual time for the row, and sets the row's counters.
template <typename Pass>
void runPasses(benchmark::State& state, platform::ManualRunLoop& loop, Pass pass) {
    pass(); // the first listing reads everything once; the rows measure the steady passes
    loop.advance(2.0);
    pass();
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state) {
        loop.advance(kPassSeconds);
        pass();
    }
    const double perPass = (threadCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
    state.counters["cpu_us_per_pass"] = perPass * 1e6;
    state.counters["core_percent_at_27_per_s"] = perPass * kPassesPerSecond * 100.0;
    state.counters["processes"] = static_cast<double>(countProcesses());
}

void BM_KillPassBothOff(benchmark::State& state) {
    forbidden::ForbiddenPrograms programs;
    programs.setForbiddanceList(unmatchedList());
    for (auto _ : state)
        benchmark::DoNotOptimize(programs.killProcess(false));
}
BENCHMARK(BM_KillPassBothOff);

// Browser killing stays off here: with the browser names on, a bench run would end the browsers of
// whoever runs it. The browser names add seven more comparisons per process, nothing more.
void BM_KillPassProgramListOn(benchmark::State& state) {
    ProcessPadding padding;
    platform::ManualRunLoop loop;
    loop.install();
    forbidden::ForbiddenPrograms programs(std::make_unique<forbidden::LinuxProcessTable>(),
                                          std::make_unique<forbidden::X11SessionProcesses>());
    programs.setForbiddanceList(unmatchedList());
    runPasses(state, loop, [&] { benchmark::DoNotOptimize(programs.killProcess(true)); });
}
BENCHMARK(BM_KillPassProgramListOn)->Unit(benchmark::kMicrosecond);

// A crafted tree of kProcesses entries in a scratch folder, removed at the end.
class SyntheticProc {
public:
    SyntheticProc() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fpBenchXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_root = pattern;
        // Ids above the kernel's pid_max: none is the bench's own.
        constexpr int kFirstID = 5000000;
        for (std::size_t i = 0; i < kProcesses; ++i) {
            const std::string pid = std::to_string(kFirstID + static_cast<int>(i));
            std::filesystem::create_directories(m_root / pid);
            std::ofstream(m_root / pid / "stat") << pid << " (worker" << i << ") S 1 " << pid << " " << pid
                                                 << " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 1000 1000 10\n";
        }
    }
    ~SyntheticProc() {
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    SyntheticProc(const SyntheticProc&) = delete;
    SyntheticProc& operator=(const SyntheticProc&) = delete;
    std::string root() const { return m_root.string(); }

private:
    std::filesystem::path m_root;
};

void BM_KillPassSyntheticTable(benchmark::State& state) {
    SyntheticProc tree;
    platform::ManualRunLoop loop;
    loop.install();
    forbidden::ForbiddenPrograms programs(std::make_unique<forbidden::LinuxProcessTable>(tree.root(), 0),
                                          std::make_unique<forbidden::X11SessionProcesses>());
    programs.setForbiddanceList(unmatchedList());
    runPasses(state, loop, [&] { benchmark::DoNotOptimize(programs.killProcess(true)); });
    state.counters["processes"] = static_cast<double>(kProcesses);
}
BENCHMARK(BM_KillPassSyntheticTable)->Unit(benchmark::kMicrosecond);

// Passes that list /proc and, with readStats, read every process's stat: the floors of a pass that
// reads nothing again and of one that reads everything at every pass.
void readdirPasses(benchmark::State& state, bool readStats) {
    ProcessPadding padding;
    platform::ManualRunLoop loop;
    loop.install();
    runPasses(state, loop, [readStats] {
        DIR* dir = ::opendir("/proc");
        if (!dir)
            return;
        char path[sizeof(dirent::d_name) + sizeof "/stat"];
        char buffer[512];
        while (const dirent* item = ::readdir(dir)) {
            benchmark::DoNotOptimize(item->d_name[0]);
            if (!readStats || item->d_name[0] < '1' || item->d_name[0] > '9')
                continue;
            std::snprintf(path, sizeof path, "%s/stat", item->d_name);
            const int fd = ::openat(::dirfd(dir), path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
            ::close(fd);
        }
        ::closedir(dir);
    });
}

void BM_FloorReaddirOnly(benchmark::State& state) {
    readdirPasses(state, false);
}
BENCHMARK(BM_FloorReaddirOnly)->Unit(benchmark::kMicrosecond);

void BM_ReaddirAndEveryStat(benchmark::State& state) {
    readdirPasses(state, true);
}
BENCHMARK(BM_ReaddirAndEveryStat)->Unit(benchmark::kMicrosecond);

} // namespace
