// The built agent started where no X server answers, or without its bundle of strings and images: it
// says so in one line on standard error and ends with a plain failure status, instead of Qt's abort
// or a login window with no labels and no buttons.
#include "AgentProcess.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto kExitWait = 20s;
constexpr int kNoDisplayStatus = 1;
// A display number no test server takes (they start from the first free one).
constexpr const char* kDeadDisplay = ":4093";

// An authority file with one cookie: an X server started with it refuses every client that does
// not present the cookie (the format is the Xauthority one: family, then four counted fields).
void writeCookieFile(const std::filesystem::path& path) {
    constexpr std::uint16_t kFamilyLocal = 256;
    constexpr unsigned char kCookie[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::ofstream out(path, std::ios::binary);
    auto put16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v >> 8));
        out.put(static_cast<char>(v & 0xFF));
    };
    auto counted = [&](const std::string& bytes) {
        put16(static_cast<std::uint16_t>(bytes.size()));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    put16(kFamilyLocal);
    counted("localhost");
    counted("0");
    counted("MIT-MAGIC-COOKIE-1");
    counted(std::string(reinterpret_cast<const char*>(kCookie), sizeof kCookie));
}

// Runs the agent at `program` in the scratch `home` with `env` (and without `unset`) until it ends;
// answers its status (none when it did not start or still ran) and puts its standard error in `said`.
std::optional<int> runAgent(const std::string& program, const std::filesystem::path& home,
                            std::map<std::string, std::string> env, const std::vector<std::string>& unset,
                            std::string& said) {
    const std::filesystem::path errors = home / "stderr.txt";
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / "config").string();
    env["XDG_STATE_HOME"] = (home / "state").string();
    e2e::ChildProcess agent;
    const bool started = fd >= 0 && agent.start({program}, env, -1, fd, unset);
    if (fd >= 0)
        ::close(fd);
    const std::optional<int> status = started ? agent.waitForExit(kExitWait) : std::nullopt;
    std::ifstream in(errors);
    said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status;
}

struct NoDisplayCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    const char* reason;
    // A second line the agent prints before the first, when it says one.
    const char* firstSaid = nullptr;
};

TEST(NoDisplay, SaysItNeedsAnX11DisplayAndFails) {
    ASSERT_NE(::access((std::string("/tmp/.X11-unix/X") + (kDeadDisplay + 1)).c_str(), F_OK), 0)
        << "a server runs at " << kDeadDisplay;
    const std::vector<NoDisplayCase> cases{
        {"no DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"}, "DISPLAY is not set"},
        {"a DISPLAY nobody answers",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", kDeadDisplay}},
         {"WAYLAND_DISPLAY"},
         "no X server accepts"},
        {"Qt's offscreen platform chosen in the shell",
         {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", kDeadDisplay}},
         {"WAYLAND_DISPLAY"},
         "no X server accepts",
         "QT_QPA_PLATFORM=offscreen ignored"},
    };
    char pattern[] = "/tmp/olvex-nodisplay-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home = pattern;
    std::vector<NoDisplayCase> all = cases;
    e2e::VirtualDisplay guarded;
    if (e2e::haveProgram("Xvfb")) {
        writeCookieFile(home / "server-cookie");
        ASSERT_TRUE(guarded.start({"-auth", (home / "server-cookie").string()}));
        all.push_back({"a server that refuses clients without its cookie",
                       {{"QT_QPA_PLATFORM", "xcb"},
                        {"DISPLAY", guarded.name()},
                        {"XAUTHORITY", (home / "no-cookie").string()}},
                       {"WAYLAND_DISPLAY"},
                       "refused the connection"});
    }
    for (const NoDisplayCase& c : all) {
        std::string said;
        const std::optional<int> status = runAgent(OLVEX_STUDENT_BINARY, home, c.env, c.unset, said);
        ASSERT_TRUE(status.has_value()) << c.name << ": not started or still running";
        EXPECT_EQ(*status, kNoDisplayStatus) << c.name;
        EXPECT_NE(said.find("needs an X11 display"), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
        if (c.firstSaid) {
            EXPECT_NE(said.find(c.firstSaid), std::string::npos) << c.name << ": " << said;
        }
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.firstSaid ? 2 : 1) << c.name << ": " << said;
    }
    std::filesystem::remove_all(home);
}

// A copy of the agent in a folder of its own finds no share/olvex-student beside it.
TEST(MissingResources, SaysWhereItLookedAndFailsBeforeAnyWindow) {
    char pattern[] = "/tmp/olvex-noresources-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path home = pattern;
    const std::filesystem::path copy = home / "bin" / "olvex-student";
    std::filesystem::create_directories(copy.parent_path());
    ASSERT_TRUE(std::filesystem::copy_file(OLVEX_STUDENT_BINARY, copy));
    ASSERT_FALSE(std::filesystem::exists(home.parent_path() / "share" / "olvex-student"));
    struct Case {
        std::string name;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
    };
    std::vector<Case> cases{{"no display", {{"QT_QPA_PLATFORM", "xcb"}}, {"DISPLAY", "WAYLAND_DISPLAY"}}};
    // With a display, the bundle's absence alone stops it: no window comes up.
    e2e::VirtualDisplay display;
    if (e2e::haveProgram("Xvfb")) {
        ASSERT_TRUE(display.start());
        cases.push_back(
            {"a display", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.name()}}, {"WAYLAND_DISPLAY"}});
    }
    for (const Case& c : cases) {
        std::string said;
        const std::optional<int> status = runAgent(copy.string(), home, c.env, c.unset, said);
        ASSERT_TRUE(status.has_value()) << c.name << ": not started or still running";
        EXPECT_NE(*status, 0) << c.name;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": " << said;
        EXPECT_NE(said.find("cannot find its strings and images"), std::string::npos)
            << c.name << ": " << said;
        // The nearest place first: the share folder beside the program's own folder.
        EXPECT_NE(said.find("looked in " + (home / "share" / "olvex-student").string() + ", "),
                  std::string::npos)
            << c.name << ": " << said;
    }
    std::filesystem::remove_all(home);
}

} // namespace
