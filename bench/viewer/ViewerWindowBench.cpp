// The teacher-screen viewer's window path as the agent runs it on X11: the real ScreenShareWindow on
// a private Xvfb (with MIT-SHM, and without: "-extension MIT-SHM"), a whole answer-mode update of
// JPEG strips (one row of tiles each) from their notifications through the tick, Qt's repaint and
// the flush to the X server, until the server has answered a round trip. Two kinds of screen: a
// photographic one at JPEG quality 70 and a text-and-lines one at quality 80, each at 1920x1080
// and 3840x2160 (and a 1080p canvas scaled to a 1600x900 screen). Beside it, in the same run, a
// bare TurboJPEG decode of the same strips with the viewer's flags into a preallocated canvas: the
// agent's CPU per update (its process, decoding threads included), the bare decode's, their ratio
// (the path's cost beyond decoding) and the X server's CPU per update, read from its /proc stat.
// Skips (with a message) when Xvfb is not installed.
#include "client/ArchivedRecords.h"
#include "client/ClientEvents.h"
#include "client/SettingsKeys.h"
#include "panel/AppDelegate.h"
#include "platform/UserDefaults.h"
#include "streaming/JpegCompressor.h"
#include "support/XvfbQtSession.h"
#include "viewer/ScreenShareViewController.h"
#include "viewer/StripDecoder.h"
#include "viewer/TileGrid.h"

#include <QApplication>
#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int kPhotoQuality = 70;
constexpr int kTextQuality = 80;
constexpr int kDepth = 24;

enum class Kind { Photo, Text };
enum Shm : bool { kWithoutShm = false, kWithShm = true };

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The X server's user and system time (fields 14 and 15 of /proc/<pid>/stat), 0 when unreadable.
double serverCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0.0;
    const std::size_t close = line.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos)
        return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::uint8_t noise(int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<std::uint8_t>(h >> 24);
}

// A photograph-like screen: smooth colour fields of several scales with fine grain, so most
// blocks carry many coefficients.
void paintPhoto(streaming::PlainImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width(); ++x, p += streaming::kBytesPerPixel) {
            const double u = x / 1920.0, v = y / 1080.0;
            const double field = std::sin(u * 7.0 + v * 3.0) + 0.5 * std::sin(u * 31.0 - v * 17.0) +
                                 0.25 * std::sin(u * 97.0 + v * 83.0);
            const int grain = (noise(x, y) & 7) - 4;
            const auto level = [&](double phase, double scale) {
                const double value = 128.0 + scale * std::sin(field + phase) + grain;
                return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            };
            p[0] = level(0.0, 90.0);
            p[1] = level(2.1, 80.0);
            p[2] = level(4.2, 100.0);
            p[3] = 0xFF;
        }
    }
}

// A document-like screen: white pages with margins, lines of words of glyph-like strokes with
// spaces and short paragraph ends, thin rules and window borders in colour, a grey tool bar.
void paintText(streaming::PlainImage& image) {
    constexpr int kLine = 18, kGlyph = 8, kPage = 640, kMargin = 48, kBar = 240;
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* p = image.row(y);
        const int line = y / kLine, lineY = y % kLine;
        // Every seventh line is a paragraph's gap; each line ends at its own length.
        const bool textLine = line % 7 != 6 && y % kBar >= 28;
        const int lineEnd = kPage - kMargin - (line % 7 == 5 ? 300 : noise(line, 7) % 90);
        for (int x = 0; x < image.width(); ++x, p += streaming::kBytesPerPixel) {
            std::uint8_t r = 255, g = 255, b = 255;
            const int pageX = x % kPage, glyphX = x % kGlyph;
            const int glyph = noise(x / kGlyph, line);
            // Words of a few glyphs, a space between them (a glyph whose number is small).
            const bool inWord = textLine && pageX >= kMargin && pageX < lineEnd && glyph > 50 && lineY >= 3 &&
                                lineY < 14 && glyphX < 6;
            // Each glyph: a stem, and a bar or a bowl picked by its number.
            const bool stroke = inWord && (glyphX == (glyph & 3) + 1 || ((glyph & 8) != 0 && lineY == 8) ||
                                           ((glyph & 16) != 0 && (glyphX == 5 || lineY == 13)));
            if (y % kBar < 28) {
                r = g = b = 228; // tool bar
            } else if (stroke) {
                r = g = b = 24;
            }
            if (pageX == 0 || pageX == 1 || y % kBar == 28) {
                r = 40;
                g = 90;
                b = 200; // window borders and rules
            }
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 0xFF;
        }
    }
}

struct Strips {
    std::vector<std::string> archives;            // as the client object posts them
    std::vector<std::vector<std::uint8_t>> jpegs; // the same pictures, for the bare decode
    int stripHeight = 0;
};

// The screen as one update of strips, each a row of answer-mode tiles.
Strips stripsOf(Kind kind, int width, int height) {
    streaming::PlainImage screen(width, height);
    if (kind == Kind::Photo)
        paintPhoto(screen);
    else
        paintText(screen);
    viewer::TileGrid grid;
    grid.build(viewer::TileGrid::Mode::Answer, width, height);
    Strips strips;
    strips.stripHeight = grid.partHeight();
    streaming::JpegCompressor compressor;
    for (int row = 0; row < grid.rows(); ++row) {
        const streaming::ImageView strip{screen.row(row * grid.partHeight()), width, grid.partHeight(),
                                         screen.stride()};
        auto jpeg = compressor.compress(strip, kind == Kind::Photo ? kPhotoQuality : kTextQuality);
        std::vector<std::uint32_t> tiles;
        for (int c = 0; c < grid.columns(); ++c)
            tiles.push_back(static_cast<std::uint32_t>(row * grid.columns() + c));
        client::ImageSample sample;
        sample.bitmap(jpeg.data(), static_cast<std::int32_t>(jpeg.size()),
                      static_cast<std::int32_t>(tiles.size()), tiles.data(), row);
        strips.archives.push_back(client::archiveAsText(sample.archive()));
        strips.jpegs.push_back(std::move(jpeg));
    }
    return strips;
}

// The floor: TurboJPEG alone, one thread, the viewer's flags, each strip into its rows of a canvas.
class BareDecode {
public:
    BareDecode(int width, int height) : m_handle(tjInitDecompress()), m_canvas(width, height) {}
    ~BareDecode() { tjDestroy(m_handle); }
    BareDecode(const BareDecode&) = delete;
    BareDecode& operator=(const BareDecode&) = delete;

    void run(const Strips& strips) {
        for (std::size_t i = 0; i < strips.jpegs.size(); ++i) {
            const auto& jpeg = strips.jpegs[i];
            std::uint8_t* rows = m_canvas.row(static_cast<int>(i) * strips.stripHeight);
            tjDecompress2(m_handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rows,
                          m_canvas.width(), static_cast<int>(m_canvas.stride()), strips.stripHeight,
                          TJPF_BGRA, viewer::stripJpegFlags());
            benchmark::DoNotOptimize(rows);
        }
    }

private:
    tjhandle m_handle;
    streaming::PlainImage m_canvas;
};

// The X connection Qt draws through.
xcb_connection_t* qtConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

bool serverHasShm(xcb_connection_t* connection) {
    constexpr const char* kName = "MIT-SHM";
    auto cookie = xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(kName)), kName);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply != nullptr && reply->present != 0;
    std::free(reply);
    return present;
}

// Waits until the server has handled every request sent so far (the flushed picture included).
void roundTrip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The teacher's canvas is width x height; the student's screen (and the viewer's window) is the
// same size, or another (the canvas then scaled to the window).
void BM_ViewerWindowStripUpdate(benchmark::State& state, Kind kind, int width, int height, Shm shm,
                                int screenWidth, int screenHeight) {
    const std::string geometry =
        std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x" + std::to_string(kDepth);
    std::vector<std::string> serverArgs;
    if (!shm)
        serverArgs = {"-extension", "MIT-SHM"};
    testsupport::XvfbQtSession session(OLVEX_BENCH_CONFIG_HOME, geometry.c_str(), serverArgs);
    if (!session.skipReason().empty()) {
        state.SkipWithError(("skipped: " + session.skipReason()).c_str());
        for (auto _ : state) {
        }
        return;
    }
    xcb_connection_t* connection = qtConnection();
    const Strips strips = stripsOf(kind, width, height);
    {
        auto settings = platform::UserDefaults::suite();
        namespace keys = client::settings;
        settings->setString(keys::kCanvasWidth, std::to_string(width));
        settings->setString(keys::kCanvasHeight, std::to_string(height));
        settings->setString(keys::kServerWidth, std::to_string(width));
        settings->setString(keys::kServerHeight, std::to_string(height));
        settings->setString(keys::kScreenInit, "1");
    }
    platform::NotificationCenter center;
    viewer::registerViewerWindows(center);
    auto controller = desktop::WindowRegistry::instantiate(desktop::storyboard::kScreenShareWindow);
    panel::AppDelegate::shared().setScreenShareWindowController(controller);
    controller->showWindow();
    auto* viewer = static_cast<viewer::ScreenShareWindowController*>(controller.get())->viewer();
    for (int i = 0; i < 20 && !controller->window()->isVisible(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
    roundTrip(connection);

    const auto update = [&] {
        for (const std::string& archive : strips.archives) {
            // Written once into a dictionary the viewer may keep, as the client object posts it.
            auto dictionary = std::make_shared<platform::Dictionary>();
            dictionary->emplace(client::events::kKeyCombinedDib, archive);
            center.post(client::events::kScreenData, nullptr,
                        std::shared_ptr<const platform::Dictionary>(std::move(dictionary)));
        }
        viewer->screenRefresher();
        // What the event loop does next: the repaint and the flush to the server.
        QApplication::processEvents();
        roundTrip(connection);
    };
    update(); // the first paint of the whole window is no update
    const viewer::TileGrid& grid = viewer->model().answerGrid();
    for (std::size_t tile = 0; tile < grid.tileCount(); ++tile) {
        if (!grid.tile(tile).m_bInit) {
            state.SkipWithError("the strips did not reach the canvas");
            break;
        }
    }

    BareDecode bare(width, height);
    const pid_t server = session.server()->pid();
    double viewerCpu = 0.0, bareCpu = 0.0, serverCpu = 0.0;
    for (auto _ : state) {
        // The bare decode of the same strips right before, so that both see the same load on a
        // shared machine.
        const double bareStart = processCpuSeconds();
        bare.run(strips);
        bareCpu += processCpuSeconds() - bareStart;
        const double serverStart = serverCpuSeconds(server);
        const double start = processCpuSeconds();
        update();
        viewerCpu += processCpuSeconds() - start;
        serverCpu += serverCpuSeconds(server) - serverStart;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_update"] = viewerCpu * 1000.0 / iterations;
    state.counters["bare_decode_ms"] = bareCpu * 1000.0 / iterations;
    state.counters["x_bare_decode"] = bareCpu > 0.0 ? viewerCpu / bareCpu : 0.0;
    state.counters["xserver_cpu_ms"] = serverCpu * 1000.0 / iterations;
    state.counters["server_shm"] = serverHasShm(connection) ? 1 : 0;

    // Windows go before the application the session holds.
    desktop::WindowRegistry::closeAll();
    controller.reset();
    panel::AppDelegate::shared().resetForTesting();
    desktop::WindowRegistry::unregisterFactory(desktop::storyboard::kScreenShareWindow);
}

constexpr int kIterations1080 = 150;
constexpr int kIterations4K = 50;

void registerAll() {
    struct Size {
        const char* name;
        int width, height, iterations;
        int screenWidth = width, screenHeight = height;
    };
    const auto add = [](Kind kind, const Size& size, Shm shm) {
        const std::string name = std::string("BM_ViewerWindowStripUpdate/") +
                                 (kind == Kind::Photo ? "photo_q70/" : "text_q80/") + size.name +
                                 (shm ? "/shm" : "/no_shm");
        benchmark::RegisterBenchmark(name.c_str(), BM_ViewerWindowStripUpdate, kind, size.width, size.height,
                                     shm, size.screenWidth, size.screenHeight)
            ->Iterations(size.iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    for (const Size size :
         {Size{"1080p", 1920, 1080, kIterations1080}, Size{"4K", 3840, 2160, kIterations4K}})
        for (const Kind kind : {Kind::Photo, Kind::Text})
            for (const Shm shm : {kWithShm, kWithoutShm})
                add(kind, size, shm);
    // A 1080p canvas on a smaller screen: scaled into the window as it is painted.
    for (const Kind kind : {Kind::Photo, Kind::Text})
        add(kind, Size{"1080p_on_1600x900", 1920, 1080, kIterations1080, 1600, 900}, kWithShm);
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
