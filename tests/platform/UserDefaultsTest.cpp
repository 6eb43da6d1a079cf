/*
 * Tests the on-disk key-value settings store that UserDefaults::suite hands out. Each test points
 * XDG_CONFIG_HOME and XDG_CONFIG_DIRS at a temporary folder, installs a manual run loop as the
 * clock, and resets the process-wide suite registry. Tests then set and read typed values through
 * suite objects and call flush, synchronize or the terminate path. They check what reached the
 * JSON file, either by reading it directly or by resetting the registry and loading it again.
 * Other tests plant leftover temp files, corrupt or deeply nested JSON, commented files and
 * machine-wide files in the config folders, then check the loaded values, the log and stderr.
 */
#include "platform/UserDefaults.h"

#include "PlatformTestSupport.h"
#include "platform/ManualRunLoop.h"
#include "platform/ProcessInfo.h"
#include "platform/SettingsFile.h"
#include "platform/SettingsWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file byte for byte, so tests can tell whether a file was rewritten at all. A
// missing file reads as an empty string, because nothing is inserted from the unopened stream.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates and writes in binary mode, so the planted text reaches disk exactly as given. The
// parent folder must already exist, since the stream does not create it.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Keeps only the permission bits, so the file-type bits do not spoil a comparison with 0600 or
// 0700. stat's result is unchecked; because info is zero-initialised, a missing path gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Each test gets its own config folder, two machine folders, a fresh process-wide registry and the
// virtual clock, so the settings writer writes only when a test moves the clock past its delay.
class SettingsTest : public ::testing::Test {
protected:
    // The variables are set before the registry is reset, so every suite a test creates sees this
    // test's folders. Machine folder 0 is listed before folder 1, and the machine-defaults test
    // relies on that order to let folder 0 win.
    void SetUp() override {
        m_configHome = m_dir.path() + "/config";
        setenv("XDG_CONFIG_HOME", m_configHome.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (machineFolder(0) + ":" + machineFolder(1)).c_str(), 1);
        m_loop.install();
        UserDefaults::resetForTesting();
    }
    // The second reset runs before the variables go, so no loaded suite from this test reaches the
    // next one.
    void TearDown() override {
        UserDefaults::resetForTesting();
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
    }
    // The user's own file, which filePath of the default suite must report (checked in the first
    // test).
    std::string settingsFile() const { return m_configHome + "/olvex-student/group.olvex.student.json"; }
    std::string machineFolder(int n) const { return m_dir.path() + "/machine-" + std::to_string(n); }
    std::string machineFile(int n) const {
        return machineFolder(n) + "/olvex-student/group.olvex.student.json";
    }
    // Creates the suite's subfolder first, because writeFile cannot create folders and would
    // otherwise fail silently.
    void writeMachineFile(int n, const std::string& text) const {
        fs::create_directories(fs::path(machineFile(n)).parent_path());
        writeFile(machineFile(n), text);
    }

    // platform::terminate as the program calls it, with the exit replaced; answers the status it got.
    static int terminateWithHook(int status) {
        // got starts at -1, so a hook that was never called shows as -1 rather than as a status.
        // The hook is cleared afterwards so later code gets the real exit.
        int got = -1;
        setTerminateHook([&](int s) { got = s; });
        terminate(status);
        setTerminateHook({});
        return got;
    }

    // The temporary folder that holds the config home and both machine folders for this test.
    testing::TempDir m_dir;
    std::string m_configHome;
    ManualRunLoop m_loop;
};

// -9007199254740993 is -(2^53 + 1), which a double cannot hold exactly, so it only survives if
// integers are stored as integers. 2.0 checks that a whole double still reads back as a number.
TEST_F(SettingsTest, EveryTypeSurvivesAReload) {
    const Bytes blob = {0x00, 0xff, 0x10, 0x80, 0x7f};
    {
        // Scoped so this suite object is gone before the registry is reset and the file is loaded
        // again.
        auto suite = UserDefaults::suite();
        EXPECT_EQ(suite->filePath(), settingsFile());
        suite->setString("iOS-alias", "홍길동");
        suite->setInteger("count", -9007199254740993LL);
        suite->setDouble("ratio", 0.1);
        suite->setDouble("whole", 2.0);
        suite->setBool("flag", true);
        suite->setData("blob", blob);
        suite->setData("empty", {});
        EXPECT_TRUE(suite->flush());
    }
    UserDefaults::resetForTesting();
    auto reloaded = UserDefaults::suite();
    EXPECT_EQ(reloaded->string("iOS-alias"), "홍길동");
    EXPECT_EQ(reloaded->integer("count"), -9007199254740993LL);
    EXPECT_EQ(reloaded->number("ratio"), 0.1);
    EXPECT_EQ(reloaded->number("whole"), 2.0);
    EXPECT_EQ(reloaded->boolean("flag"), true);
    EXPECT_EQ(reloaded->data("blob"), blob);
    EXPECT_EQ(reloaded->data("empty"), Bytes{});
    // A missing key makes contains false, while the defaulting getters answer "" and 0 rather than
    // an empty optional.
    EXPECT_FALSE(reloaded->contains("missing"));
    EXPECT_EQ(reloaded->stringValue("missing"), "");
    EXPECT_EQ(reloaded->integerValue("missing"), 0);

    // Data is stored as {"$data": base64}.
    const auto root = nlohmann::json::parse(readFile(settingsFile()));
    EXPECT_EQ(root["blob"], (nlohmann::json{{"$data", "AP8QgH8="}}));
}

// Each row sets the same key as text and reads it three ways. The rows show that a leading integer
// is taken after spaces (" 7abc" gives 7) and that "2.5" gives integer 2 but number 2.5. An
// overflowing integer clamps to INT64_MAX while the double reads 1e20. "YES" is true but 0, and
// "", "abc" and "0" are false.
TEST_F(SettingsTest, TextValuesReadAsNumbersAndBooleans) {
    auto suite = UserDefaults::suite();
    struct Case {
        const char* text;
        std::int64_t integer;
        double number;
        bool boolean;
    };
    const Case cases[] = {
        {"12", 12, 12.0, true}, {" 7abc", 7, 7.0, true}, {"", 0, 0.0, false},
        {"abc", 0, 0.0, false}, {"-3", -3, -3.0, true},  {"2.5", 2, 2.5, true},
        {"YES", 0, 0.0, true},  {"0", 0, 0.0, false},    {"99999999999999999999", INT64_MAX, 1e20, true},
    };
    for (const auto& c : cases) {
        suite->setString("k", c.text);
        EXPECT_EQ(suite->integerValue("k"), c.integer) << c.text;
        EXPECT_DOUBLE_EQ(suite->doubleValue("k"), c.number) << c.text;
        EXPECT_EQ(suite->boolValue("k"), c.boolean) << c.text;
    }
    // Conversion runs from numbers to text too, but data converts to neither text nor integer, so
    // those reads are empty.
    suite->setInteger("n", 42);
    EXPECT_EQ(suite->string("n"), "42");
    suite->setData("d", {1});
    EXPECT_EQ(suite->string("d"), std::nullopt);
    EXPECT_EQ(suite->integer("d"), std::nullopt);
}

// The default suite and the one named kSuiteName share one store, so a write or removal through
// one shows at once through the other.
TEST_F(SettingsTest, TwoSuiteObjectsSeeEachOthersValuesAtOnce) {
    auto a = UserDefaults::suite();
    auto b = UserDefaults::suite(UserDefaults::kSuiteName);
    a->setString("iOS-slot", "12");
    EXPECT_EQ(b->integerValue("iOS-slot"), 12);
    b->remove("iOS-slot");
    EXPECT_FALSE(a->contains("iOS-slot"));

    // Atomic, so the reading loop sees the writer thread finish.
    std::atomic<bool> stop{false};
    // Each iteration asks the registry for a suite object anew, so the test also covers objects
    // created while another thread reads.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            UserDefaults::suite()->setInteger("counter", i);
        stop = true;
    });
    std::int64_t last = -1;
    while (!stop) {
        const std::int64_t seen = b->integerValue("counter");
        EXPECT_GE(seen, last); // one store, so values never go back
        last = seen;
    }
    writer.join();
    // 1999 is the last i of the writer's 2000 iterations.
    EXPECT_EQ(a->integerValue("counter"), 1999);
}

// After a flush the settings file must be readable by its owner only (0600), and its folder usable
// by its owner only (0700).
TEST_F(SettingsTest, FileAndFolderArePrivate) {
    auto suite = UserDefaults::suite();
    suite->setString("iOS-teacherId", "T1");
    ASSERT_TRUE(suite->flush());
    EXPECT_EQ(modeOf(settingsFile()), 0600u);
    EXPECT_EQ(modeOf(fs::path(settingsFile()).parent_path().string()), 0700u);
}

// The outside edit survives only because flush finds nothing changed in memory. The later real
// change rewrites the file from memory, so the edit is lost.
TEST_F(SettingsTest, FlushWritesOnlyWhenChanged) {
    auto suite = UserDefaults::suite();
    suite->setString("a", "1");
    ASSERT_TRUE(suite->flush());
    // An outside edit stays untouched while nothing changes in memory.
    writeFile(settingsFile(), R"({"a":"edited"})");
    suite->setString("a", "1"); // same value: no change
    EXPECT_TRUE(suite->flush());
    EXPECT_EQ(readFile(settingsFile()), R"({"a":"edited"})");
    suite->setString("a", "2");
    EXPECT_TRUE(suite->flush());
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile()))["a"], "2");
}

TEST_F(SettingsTest, MemoryOnlyKeysNeverReachTheDisk) {
    // Marked before the suite loads, so the key is memory-only from its first write.
    UserDefaults::markMemoryOnly("iOS-archived-fileData");
    auto suite = UserDefaults::suite();
    suite->setString("kept", "yes");
    ASSERT_TRUE(suite->flush());
    const std::string before = readFile(settingsFile());
    // 1000 bytes that stay readable in memory, while the flush below leaves the file
    // byte-identical.
    suite->setData("iOS-archived-fileData", Bytes(1000, 0xab));
    EXPECT_TRUE(suite->data("iOS-archived-fileData").has_value());
    EXPECT_TRUE(suite->flush());
    EXPECT_EQ(readFile(settingsFile()), before); // not even rewritten
    suite->setString("kept", "still");
    ASSERT_TRUE(suite->flush());
    EXPECT_EQ(readFile(settingsFile()).find("iOS-archived-fileData"), std::string::npos);
}

// The flush before takeData puts the blob on disk, so the final reload proves the removal was
// written.
TEST_F(SettingsTest, TakeDataMovesTheBytesOutAndRemovesTheKey) {
    const Bytes blob(1000, 0xcd);
    auto suite = UserDefaults::suite();
    suite->setData("blob", blob);
    suite->setString("text", "not data");
    ASSERT_TRUE(suite->flush());
    EXPECT_EQ(suite->takeData("blob"), blob);
    EXPECT_FALSE(suite->contains("blob"));
    // A fresh suite object shares the store, so the take is seen through it too.
    EXPECT_FALSE(UserDefaults::suite()->contains("blob")); // for every object of the suite
    EXPECT_FALSE(suite->takeData("blob").has_value());     // taken once
    // A key that holds no data stays as it is.
    EXPECT_FALSE(suite->takeData("text").has_value());
    EXPECT_EQ(suite->stringValue("text"), "not data");
    EXPECT_FALSE(suite->takeData("missing").has_value());
    // The removal reaches the disk.
    ASSERT_TRUE(suite->flush());
    UserDefaults::resetForTesting();
    EXPECT_FALSE(UserDefaults::suite()->contains("blob"));
    EXPECT_EQ(UserDefaults::suite()->stringValue("text"), "not data");
}

// Plants two temp files beside the settings file: one aged an hour, one just written. Loading must
// delete only the aged one, keep the good file, and log it.
TEST_F(SettingsTest, KillBetweenWriteAndRenameLeavesTheOldFile) {
    auto suite = UserDefaults::suite();
    suite->setString("iOS-ip", "10.0.0.1");
    ASSERT_TRUE(suite->flush());
    const std::string good = readFile(settingsFile());
    // What a write killed before its rename leaves behind: a half-written temp file, long ago. A
    // young one is another process's write under way and must survive the load.
    const std::string leftover = settingsFile() + ".tmp-AbC123";
    writeFile(leftover, R"({"iOS-ip": "10.0.)");
    // Moves the leftover's time an hour back, which makes it count as abandoned rather than in
    // progress.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string underWay = settingsFile() + ".tmp-XyZ789";
    writeFile(underWay, R"({"iOS-ip": "10.0.0.)");

    UserDefaults::resetForTesting();
    // Created before the suite loads, so the load's own messages are captured.
    testing::LogCapture log;
    auto reloaded = UserDefaults::suite();
    EXPECT_EQ(reloaded->stringValue("iOS-ip"), "10.0.0.1");
    EXPECT_EQ(readFile(settingsFile()), good);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(underWay));
    EXPECT_TRUE(log.contains("unfinished write"));
}

TEST_F(SettingsTest, FailedWriteKeepsOldFileAndReportsFailure) {
    auto suite = UserDefaults::suite();
    suite->setString("iOS-ip", "10.0.0.1");
    ASSERT_TRUE(suite->flush());
    const std::string good = readFile(settingsFile());
    // A folder where the temp file should go makes the write fail before the rename.
    const std::string folder = fs::path(settingsFile()).parent_path().string();
    // Moving the folder away and putting a plain file at its path makes creating the temp file
    // fail before any rename.
    fs::rename(folder, folder + ".moved");
    writeFile(folder, "not a folder");
    testing::LogCapture log;
    suite->setString("iOS-ip", "10.0.0.2");
    EXPECT_FALSE(suite->flush());
    // The folder is restored before the checks, so the old file can be compared and the pending
    // value retried.
    fs::remove(folder);
    fs::rename(folder + ".moved", folder);
    EXPECT_EQ(readFile(settingsFile()), good);
    EXPECT_FALSE(log.lines().empty());
    // Still pending, and said so: the next write takes it.
    EXPECT_FALSE(suite->synchronize());
    EXPECT_TRUE(suite->flush());
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile()))["iOS-ip"], "10.0.0.2");
}

// On a disk where every write fails, 10,000 writes log a few lines a second, the next line let
// through counting the rest.
TEST_F(SettingsTest, WritesThatKeepFailingLogAFewLinesASecond) {
    constexpr int kWrites = 10'000;
    constexpr std::size_t kFewLines = 5;
    auto suite = UserDefaults::suite();
    suite->setString("iOS-alias", "first");
    ASSERT_TRUE(suite->flush());
    const std::string folder = fs::path(settingsFile()).parent_path().string();
    fs::rename(folder, folder + ".moved");
    writeFile(folder, "not a folder");
    m_loop.advance(1.0);
    testing::LogCapture log;
    for (int i = 0; i < kWrites; ++i) {
        suite->setString("iOS-alias", "name " + std::to_string(i));
        EXPECT_FALSE(suite->flush());
    }
    m_loop.advance(1.0);
    suite->setString("iOS-alias", "last");
    EXPECT_FALSE(suite->flush());
    fs::remove(folder);
    fs::rename(folder + ".moved", folder);
    EXPECT_LT(log.lines().size(), kFewLines);
    // Every failure is counted: the test's own, and the writer thread's, which writes at most once
    // each time the clock passes its delay (twice here).
    constexpr std::uint64_t kWriterWrites = 2;
    // faultsLogged sums the failures the captured lines report under the given prefix. That
    // includes the counts folded into a let-through line, not just the number of lines.
    const std::uint64_t faults = testing::faultsLogged(log.lines(), "[ZQ]settings: cannot");
    // kWrites failures from the loop plus one from the last write. The writer thread can add at
    // most kWriterWrites more.
    EXPECT_GE(faults, kWrites + 1u);
    EXPECT_LE(faults, kWrites + 1u + kWriterWrites);
    // The folder is back, so the value still pending is written.
    EXPECT_TRUE(suite->flush());
}

// A value nested this deep (200 KB of brackets) would take the stack with it while loading.
std::string deeplyNested(const std::string& open, const std::string& close) {
    // With "[" and "]" this builds 200,000 bracket bytes. The "iOS-ip" entry comes before the
    // nested value, so a loader that kept a partial result would still show that key.
    constexpr int kLevels = 100000;
    std::string text = "{\"iOS-ip\": \"1.2.3.4\", \"deep\": ";
    for (int i = 0; i < kLevels; ++i)
        text += open;
    for (int i = 0; i < kLevels; ++i)
        text += close;
    return text + "}";
}

TEST_F(SettingsTest, CorruptFileIsKeptAsideAndLogged) {
    fs::create_directories(fs::path(settingsFile()).parent_path());
    // The garbage covers a truncated object, an array root, bytes that are not valid UTF-8, and
    // three shapes of deep nesting.
    for (const std::string& garbage :
         {std::string("{\"iOS-ip\": \"1.2"), std::string("[1,2]"), std::string("\xff\xfe not json"),
          deeplyNested("[", "]"), deeplyNested("{\"a\":", "}"), deeplyNested("[{\"a\":", "}]")}) {
        writeFile(settingsFile(), garbage);
        UserDefaults::resetForTesting();
        testing::LogCapture log;
        ::testing::internal::CaptureStderr();
        auto suite = UserDefaults::suite();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(suite->contains("iOS-ip"));
        EXPECT_TRUE(log.contains("kept as"));
        // One line on the terminal too, naming the file and where it went.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(settingsFile() + " "), std::string::npos) << said;
        EXPECT_NE(said.find("kept as " + settingsFile() + ".corrupt-"), std::string::npos) << said;
        // The bad file is moved rather than copied, so the user's path is free for a fresh file.
        EXPECT_FALSE(fs::exists(settingsFile()));
        bool found = false;
        for (const auto& entry : fs::directory_iterator(fs::path(settingsFile()).parent_path())) {
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos &&
                readFile(entry.path().string()) == garbage) {
                found = true;
                // Removed once matched, so the next round finds only its own copy.
                fs::remove(entry.path());
            }
        }
        EXPECT_TRUE(found) << garbage.substr(0, 40);
    }
}

// An array value and a "$data" entry that is not valid base64 cannot be read, yet after a write
// both stay in the file exactly as found.
TEST_F(SettingsTest, UnknownEntriesAndDamagedDataAreKeptAsFound) {
    fs::create_directories(fs::path(settingsFile()).parent_path());
    writeFile(settingsFile(), R"({"list":[1,2],"bad":{"$data":"!!"},"iOS-slot":"3"})");
    auto suite = UserDefaults::suite();
    EXPECT_EQ(suite->integerValue("iOS-slot"), 3);
    EXPECT_FALSE(suite->contains("bad"));
    suite->setString("iOS-slot", "4");
    ASSERT_TRUE(suite->flush());
    const auto root = nlohmann::json::parse(readFile(settingsFile()));
    EXPECT_EQ(root["list"], nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(root["bad"]["$data"], "!!");
    EXPECT_EQ(root["iOS-slot"], "4");
}

TEST_F(SettingsTest, ConcurrentWritersAndSynchronize) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, so each thread writes only its own key.
        threads.emplace_back([t] {
            auto suite = UserDefaults::suite();
            for (int i = 0; i < kWrites; ++i) {
                suite->setInteger("key" + std::to_string(t), i);
                // synchronize runs every 50 writes while other threads write, as well as once at
                // the end.
                if (i % 50 == 0)
                    suite->synchronize();
            }
            suite->synchronize();
        });
    }
    for (auto& t : threads)
        t.join();
    UserDefaults::resetForTesting();
    auto reloaded = UserDefaults::suite();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(reloaded->integerValue("key" + std::to_string(t)), kWrites - 1);
}

TEST_F(SettingsTest, FlushAllWritesEveryLoadedSuite) {
    UserDefaults::suite()->setString("a", "1");
    UserDefaults::suite("other.suite")->setString("b", "2");
    // Writes both loaded suites, each to its own file named after the suite.
    UserDefaults::flushAll();
    EXPECT_TRUE(fs::exists(settingsFile()));
    EXPECT_TRUE(fs::exists(m_configHome + "/olvex-student/other.suite.json"));
    // A name cannot leave the folder.
    EXPECT_EQ(UserDefaults::suite("../../evil")->filePath(),
              m_configHome + "/olvex-student/_.._.._evil.json");
}

// A console's burst of changes: every reader sees each value at once, the file is written once,
// a delay after the first of them, with the last; and an end right after a change writes it.
TEST_F(SettingsTest, ABurstOfChangesIsWrittenOnceAndTheEndWritesTheLast) {
    constexpr int kChanges = 2000;
    constexpr double kWallSeconds = 10.0;
    const std::string key = "macOS-serverEncodeWidth";
    auto onDisk = [&] { return nlohmann::json::parse(readFile(settingsFile()))[key]; };
    auto suite = UserDefaults::suite();
    auto reader = UserDefaults::suite();
    suite->setString(key, "before");
    ASSERT_TRUE(suite->flush());
    const std::uint64_t written = settingsFilesWritten();
    for (int i = 0; i < kChanges; ++i) {
        suite->setString(key, std::to_string(i));
        EXPECT_TRUE(suite->synchronize());
        ASSERT_EQ(reader->stringValue(key), std::to_string(i));
    }
    EXPECT_EQ(settingsFilesWritten(), written);
    EXPECT_EQ(onDisk(), "before");
    m_loop.advance(SettingsWriter::kWriteDelaySeconds);
    // runUntil turns the loop for up to kWallSeconds of real time while the writer thread does its
    // write.
    EXPECT_TRUE(m_loop.runUntil([&] { return settingsFilesWritten() > written; }, kWallSeconds));
    EXPECT_EQ(settingsFilesWritten(), written + 1);
    // The single delayed write holds the last of the burst, "1999".
    EXPECT_EQ(onDisk(), std::to_string(kChanges - 1));

    suite->setString(key, "last");
    // terminate must write the pending "last" before the hooked exit, and that makes the second
    // file write.
    EXPECT_EQ(terminateWithHook(5), 5);
    EXPECT_EQ(onDisk(), "last");
    EXPECT_EQ(settingsFilesWritten(), written + 2);
}

// The rows show the lookup rules. An unset or empty variable falls back to /etc/xdg, as does a
// list with only relative entries. Empty and relative entries are skipped, and a trailing slash is
// kept as given.
TEST_F(SettingsTest, TheMachinesFilesAreLookedForInTheConfigFolders) {
    const struct {
        const char* dirs; // nullptr: unset
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, {"/etc/xdg"}},
        {"", {"/etc/xdg"}},
        {"relative:also/relative", {"/etc/xdg"}},
        {"/srv/a::relative:/srv/b/", {"/srv/a", "/srv/b/"}},
    };
    for (const auto& c : cases) {
        // Each case sets the variable (or removes it for nullptr) before the lookup, replacing the
        // fixture's value.
        c.dirs ? setenv("XDG_CONFIG_DIRS", c.dirs, 1) : unsetenv("XDG_CONFIG_DIRS");
        std::vector<std::string> expected;
        for (const std::string& dir : c.expected)
            expected.push_back(dir + "/olvex-student/group.olvex.student.json");
        EXPECT_EQ(systemSettingsPathsForSuite(UserDefaults::kSuiteName), expected)
            << (c.dirs ? c.dirs : "unset");
    }
}

// An administrator's defaults, commented as the example file is, beneath a user's own values.
TEST_F(SettingsTest, TheMachinesDefaultsLieBeneathTheUsersValues) {
    const std::string first = R"(// The school's lookup service, for every student of this machine.
{
    "macOS-lookupBaseURL": "https://lookup.school.example:8443", /* read by the login */
    "iOS-alias": "machine",
    "macOS-transferPath": "1",
    "list": [1, 2]
})";
    const std::string second = R"({"macOS-transferPath": "2", "iOS-slot": "7", "iOS-alias": "second"})";
    writeMachineFile(0, first);
    writeMachineFile(1, second);
    fs::create_directories(fs::path(settingsFile()).parent_path());
    writeFile(settingsFile(), R"({"iOS-alias": "user"})");
    auto suite = UserDefaults::suite();
    const struct {
        const char* key;
        std::optional<std::string> expected;
    } rows[] = {
        {"macOS-lookupBaseURL", "https://lookup.school.example:8443"}, // the user has none
        {"iOS-alias", "user"},                                         // the user's wins
        {"macOS-transferPath", "1"},                                   // the first folder's wins
        {"iOS-slot", "7"},                                             // a later folder fills in
        {"list", std::nullopt},                                        // only values lie beneath
    };
    for (const auto& row : rows) {
        EXPECT_EQ(suite->string(row.key), row.expected) << row.key;
        EXPECT_EQ(suite->contains(row.key), row.expected.has_value()) << row.key;
    }
    EXPECT_EQ(suite->integerValue("iOS-slot"), 7);

    // Writes go to the user's file only, and carry none of the machine's values into it.
    suite->setString("iOS-teacherId", "T1");
    suite->setString("iOS-slot", "12");
    ASSERT_TRUE(suite->flush());
    // Only keys set by the user reach the user's file; the machine values read through the suite
    // are not copied in.
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile())),
              nlohmann::json::parse(R"({"iOS-alias": "user", "iOS-teacherId": "T1", "iOS-slot": "12"})"));
    // Removing the user's value lets the machine's show again.
    suite->remove("iOS-alias");
    suite->remove("iOS-slot");
    EXPECT_EQ(suite->stringValue("iOS-alias"), "machine");
    EXPECT_EQ(suite->stringValue("iOS-slot"), "7");
    ASSERT_TRUE(suite->flush());
    EXPECT_EQ(nlohmann::json::parse(readFile(settingsFile())),
              nlohmann::json::parse(R"({"iOS-teacherId": "T1"})"));
    // Nor does the end of the process touch them.
    terminateWithHook(0);
    EXPECT_EQ(readFile(machineFile(0)), first);
    EXPECT_EQ(readFile(machineFile(1)), second);
}

// The example the package ships, copied into place as its own comments say, is read as it stands.
TEST_F(SettingsTest, TheShippedExampleReadsAsTheMachinesFile) {
    const std::string example = readFile(OLVEX_SETTINGS_EXAMPLE);
    ASSERT_FALSE(example.empty());
    writeMachineFile(0, example);
    ::testing::internal::CaptureStderr();
    auto suite = UserDefaults::suite();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(suite->stringValue("macOS-lookupBaseURL"), "https://lookup.school.example:8443");
    EXPECT_FALSE(suite->contains("iOS-alias"));
}

// For each bad file in folder 0, the suite still loads folder 1's values and prints one stderr
// line naming the file and the word "ignored". The file is neither moved nor copied, which is
// unlike the user's own corrupt file.
TEST_F(SettingsTest, AMachineFileThatDoesNotParseIsIgnoredAndSaid) {
    writeMachineFile(1, R"({"iOS-slot": "7", "iOS-alias": "second"})");
    for (const std::string& garbage :
         {std::string("{\"iOS-alias\": \"mach"), std::string("[1,2]"), deeplyNested("[", "]")}) {
        writeMachineFile(0, garbage);
        UserDefaults::resetForTesting();
        testing::LogCapture log;
        ::testing::internal::CaptureStderr();
        auto suite = UserDefaults::suite();
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The other folder's file still lies beneath.
        EXPECT_EQ(suite->stringValue("iOS-alias"), "second");
        EXPECT_EQ(suite->stringValue("iOS-slot"), "7");
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(machineFile(0) + " "), std::string::npos) << said;
        EXPECT_NE(said.find("ignored"), std::string::npos) << said;
        EXPECT_TRUE(log.contains(machineFile(0)));
        // Left where it is, as it is: the administrator's to mend.
        EXPECT_EQ(readFile(machineFile(0)), garbage);
        // Exactly one entry in folder 0's subfolder means no corrupt copy was made beside the
        // machine file.
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(machineFile(0)).parent_path()),
                                fs::directory_iterator()),
                  1);
    }
}

// Line and block comments in the user's file are accepted, and the file stays in place instead of
// being moved aside as corrupt.
TEST_F(SettingsTest, AUsersFileWithCommentsIsRead) {
    fs::create_directories(fs::path(settingsFile()).parent_path());
    writeFile(settingsFile(),
              "// set by hand\n{\"iOS-slot\": \"3\", /* the seat */ \"iOS-alias\": \"kim\"}\n");
    auto suite = UserDefaults::suite();
    EXPECT_EQ(suite->stringValue("iOS-slot"), "3");
    EXPECT_EQ(suite->stringValue("iOS-alias"), "kim");
    EXPECT_TRUE(fs::exists(settingsFile()));
}

} // namespace
} // namespace platform
