// Draws the viewer with a composed test pattern on a real X server (Xvfb, started here) and writes
// what the screen shows as a PNG under the build folder, for a person to look at; and reads the
// window's pixels back from the server (with and without MIT-SHM, one to one and scaled) to check
// that they are the canvas's, that tiles never received show the window's background, and that a
// partial update repaints only its tiles, the window's background left unpainted under the view.
// Skips when Xvfb is not installed.
#include "ViewerTestSupport.h"
#include "client/ClientEvents.h"
#include "client/SettingsKeys.h"
#include "panel/AppDelegate.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "support/CaseName.h"
#include "support/XcbPixels.h"
#include "support/XvfbQtSession.h"
#include "viewer/ScreenShareViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <libyuv.h>
#include <ostream>
#include <xcb/xcb.h>

namespace viewer {
namespace {

using namespace viewertest;
namespace keys = client::settings;

// The viewer's window in answer mode for a canvas of the given size, shown.
std::shared_ptr<desktop::WindowController> openViewer(int canvasWidth, int canvasHeight) {
    auto settings = platform::UserDefaults::suite();
    settings->setString(keys::kCanvasWidth, std::to_string(canvasWidth));
    settings->setString(keys::kCanvasHeight, std::to_string(canvasHeight));
    settings->setString(keys::kScreenInit, "1");
    registerViewerWindows();
    auto controller = desktop::WindowRegistry::instantiate(desktop::storyboard::kScreenShareWindow);
    if (controller) {
        panel::AppDelegate::shared().setScreenShareWindowController(controller);
        controller->showWindow();
    }
    return controller;
}

ScreenShareViewController* viewerOf(const std::shared_ptr<desktop::WindowController>& controller) {
    return static_cast<ScreenShareWindowController*>(controller.get())->viewer();
}

// One strip of tiles, a colour each, as the client posts it.
void postStrip(const std::vector<Rgb>& colours, int tileWidth, int tileHeight,
               const std::vector<std::uint32_t>& tiles) {
    platform::NotificationCenter::defaultCenter().post(
        client::events::kScreenData, nullptr,
        platform::Dictionary{
            {client::events::kKeyCombinedDib,
             client::archiveAsText(updateArchive(jpegStrip(colours, tileWidth, tileHeight), tiles))}});
}

const std::vector<Rgb> kPalette = {kRed,         kGreen,         kBlue,         kYellow, {240, 240, 240},
                                   {20, 20, 20}, {200, 80, 200}, {40, 200, 200}};

// Every row of tiles but the last (never sent), each row's colours shifted by one from the row above.
void postAllRowsButTheLast(const TileGrid& grid) {
    const auto columns = static_cast<std::uint32_t>(grid.columns());
    for (std::uint32_t row = 0; row + 1 < static_cast<std::uint32_t>(grid.rows()); ++row) {
        std::vector<Rgb> colours;
        std::vector<std::uint32_t> tiles;
        for (std::uint32_t col = 0; col < columns; ++col) {
            colours.push_back(kPalette[(col + row) % kPalette.size()]);
            tiles.push_back(row * columns + col);
        }
        postStrip(colours, grid.partWidth(), grid.partHeight(), tiles);
    }
}

TEST(ViewerScreenshot, ComposedPatternOnX11) {
    testsupport::XvfbQtSession session(OLVEX_TEST_CONFIG_HOME);
    if (!session.skipReason().empty())
        GTEST_SKIP() << session.skipReason();
    const int width = platform::screens::clientWidth();
    const int height = platform::screens::clientHeight();
    ASSERT_EQ(width, 1280);

    // Answer mode over the whole screen: 8 x 8 tiles of 160 x 100.
    auto controller = openViewer(width, height);
    ASSERT_TRUE(controller);
    auto* viewer = viewerOf(controller);
    ASSERT_EQ(viewer->model().answerGrid().tileCount(), 64u);
    ASSERT_EQ(viewer->model().answerGrid().partWidth(), 160);
    postAllRowsButTheLast(viewer->model().answerGrid());
    viewer->screenRefresher();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    QTest::qWait(200);
    QApplication::processEvents();

    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const std::filesystem::path dir = OLVEX_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(shot.save(QString::fromStdString((dir / "viewer-test-pattern.png").string()), "PNG"));
    // What the screen shows is the pattern: tile (row 1, column 0) is green, (2, 1) yellow.
    const QColor green = shot.pixelColor(80, 150);
    const QColor yellow = shot.pixelColor(240, 250);
    EXPECT_NEAR(green.green(), kGreen.g, 12);
    EXPECT_NEAR(green.red(), kGreen.r, 12);
    EXPECT_NEAR(yellow.red(), kYellow.r, 12);
    EXPECT_NEAR(yellow.blue(), kYellow.b, 12);

    desktop::WindowRegistry::closeAll();
    panel::AppDelegate::shared().resetForTesting();
}

struct WindowCase {
    bool shm = true;     // the server offers MIT-SHM (Qt then puts its picture through it)
    int canvasWidth = 0; // the teacher's canvas; the window is the 1280 x 800 screen
    int canvasHeight = 0;
    int tileWidth = 0; // of the canvas's answer grid
    int tileHeight = 0;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << (c.shm ? "shm_" : "bare_x_") << c.canvasWidth << "x" << c.canvasHeight;
}

// Records the regions Qt paints a widget in.
class PaintLog : public QObject {
public:
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

class ViewerOnX11 : public ::testing::TestWithParam<WindowCase> {
protected:
    static constexpr int kWaitMs = 10000;
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 800;

    // The window's pixels as the X server holds them (B, G, R, unused), rows packed.
    static streaming::PlainImage windowPixels(const QWidget& window) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        const std::vector<std::uint32_t> shown =
            testsupport::xcbPixels(x11->connection(), static_cast<xcb_drawable_t>(window.winId()), 0, 0,
                                   window.width(), window.height());
        streaming::PlainImage pixels;
        if (shown.empty())
            return pixels;
        pixels = streaming::PlainImage(window.width(), window.height());
        for (int y = 0; y < pixels.height(); ++y)
            std::memcpy(pixels.row(y), shown.data() + static_cast<std::size_t>(y) * pixels.width(),
                        static_cast<std::size_t>(pixels.width()) * streaming::kBytesPerPixel);
        return pixels;
    }

    // What the window must show: the canvas (scaled as the viewer scales, bilinear, when the sizes
    // differ), tiles never received in the black of the window's background (no compositor here).
    static streaming::PlainImage expectedPixels(const streaming::PlainImage& canvas, int width, int height) {
        streaming::PlainImage expected(width, height);
        if (canvas.width() == width && canvas.height() == height)
            libyuv::ARGBCopy(canvas.data(), static_cast<int>(canvas.stride()), expected.data(),
                             static_cast<int>(expected.stride()), width, height);
        else
            libyuv::ARGBScale(canvas.data(), static_cast<int>(canvas.stride()), canvas.width(),
                              canvas.height(), expected.data(), static_cast<int>(expected.stride()), width,
                              height, libyuv::kFilterBilinear);
        return expected;
    }

    // Colour bytes that differ between two pictures (the fourth byte of each pixel is not shown).
    static int differences(const streaming::PlainImage& shown, const streaming::PlainImage& expected) {
        if (shown.width() != expected.width() || shown.height() != expected.height())
            return -1;
        int wrong = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += shown.row(y)[x * streaming::kBytesPerPixel + c] !=
                                     expected.row(y)[x * streaming::kBytesPerPixel + c]
                                 ? 1
                                 : 0;
        return wrong;
    }

    // Waits (events handled, the server's answer awaited) until the window shows the canvas;
    // answers the colour bytes that still differ.
    static int waitUntilShown(const QWidget& window, const streaming::PlainImage& canvas) {
        QElapsedTimer waited;
        waited.start();
        const streaming::PlainImage expected = expectedPixels(canvas, window.width(), window.height());
        int wrong = -1;
        while (waited.elapsed() < kWaitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            wrong = differences(windowPixels(window), expected);
            if (wrong == 0)
                break;
            QTest::qWait(20);
        }
        return wrong;
    }
};

TEST_P(ViewerOnX11, TheWindowShowsTheCanvasPixelForPixelAndRepaintsOnlyChangedTiles) {
    const WindowCase c = GetParam();
    std::vector<std::string> serverArgs;
    if (!c.shm)
        serverArgs = {"-extension", "MIT-SHM"};
    testsupport::XvfbQtSession session(OLVEX_TEST_CONFIG_HOME, testsupport::XvfbQtSession::kGeometry,
                                       serverArgs);
    if (!session.skipReason().empty())
        GTEST_SKIP() << session.skipReason();
    auto controller = openViewer(c.canvasWidth, c.canvasHeight);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    auto* viewer = viewerOf(controller);
    const QWidget& window = *controller->window();
    ASSERT_EQ(window.size(), QSize(kScreenWidth, kScreenHeight));
    const ScreenCanvas& canvas = viewer->model().canvas();
    const TileGrid& grid = viewer->model().answerGrid();
    ASSERT_EQ(grid.partWidth(), c.tileWidth);
    ASSERT_EQ(grid.partHeight(), c.tileHeight);
    const auto columns = static_cast<std::uint32_t>(grid.columns());

    // Nothing received: the window's background, black without a compositor.
    EXPECT_EQ(waitUntilShown(window, canvas.image()), 0) << "before any tile";

    // A full update of every row but the last, which is never sent.
    postAllRowsButTheLast(grid);
    viewer->screenRefresher();
    EXPECT_EQ(waitUntilShown(window, canvas.image()), 0) << "after the full update";
    // The row never received shows the background.
    const streaming::PlainImage shown = windowPixels(window);
    ASSERT_FALSE(shown.isEmpty());
    const int backgroundY = kScreenHeight - 2;
    for (int x = 0; x < kScreenWidth; x += 37)
        ASSERT_EQ(pixelAt(shown, x, backgroundY).r + pixelAt(shown, x, backgroundY).g +
                      pixelAt(shown, x, backgroundY).b,
                  0)
            << "x " << x;

    // A partial update: two tiles far apart, in two strips of one tick. Only they are repainted,
    // and the window's own background is not painted under the view.
    PaintLog viewPaints, windowPaints;
    viewer->canvasView()->installEventFilter(&viewPaints);
    controller->window()->installEventFilter(&windowPaints);
    postStrip({{90, 160, 30}}, c.tileWidth, c.tileHeight, {0});
    postStrip({{250, 130, 10}}, c.tileWidth, c.tileHeight, {columns * 2 + columns - 1});
    viewer->screenRefresher();
    EXPECT_EQ(waitUntilShown(window, canvas.image()), 0) << "after the partial update";
    viewer->canvasView()->removeEventFilter(&viewPaints);
    controller->window()->removeEventFilter(&windowPaints);
    EXPECT_GT(viewPaints.paints, 0);
    EXPECT_TRUE(windowPaints.painted.intersected(viewer->canvasView()->geometry()).isEmpty());
    const double sx = static_cast<double>(kScreenWidth) / c.canvasWidth;
    const double sy = static_cast<double>(kScreenHeight) / c.canvasHeight;
    const QPoint first(static_cast<int>(c.tileWidth / 2 * sx), static_cast<int>(c.tileHeight / 2 * sy));
    const QPoint second(static_cast<int>((c.canvasWidth - c.tileWidth / 2) * sx),
                        static_cast<int>((c.tileHeight * 2 + c.tileHeight / 2) * sy));
    const QPoint between(kScreenWidth / 2, static_cast<int>(c.tileHeight * 1.5 * sy));
    EXPECT_TRUE(viewPaints.painted.contains(first));
    EXPECT_TRUE(viewPaints.painted.contains(second));
    EXPECT_FALSE(viewPaints.painted.contains(between)) << "a tile between them was repainted";

    desktop::WindowRegistry::closeAll();
    controller.reset();
    panel::AppDelegate::shared().resetForTesting();
}

INSTANTIATE_TEST_SUITE_P(ServersAndScales, ViewerOnX11,
                         ::testing::Values(
                             // One to one: 8 x 8 tiles of 160 x 100.
                             WindowCase{true, 1280, 800, 160, 100}, WindowCase{false, 1280, 800, 160, 100},
                             // A smaller canvas scaled up: 8 x 4 tiles of 120 x 150.
                             WindowCase{true, 960, 600, 120, 150}, WindowCase{false, 960, 600, 120, 150}),
                         testsupport::PrintedCaseName());

} // namespace
} // namespace viewer
