// The drawing canvas at 1920 x 1080: the cost of one pointer event of a 1,000-point pen stroke (the
// point added and the touched area repainted; at 120 events a second each has 8.3 ms, the goal is
// under 2 ms), and saving a board as JPEG (composition and file; goal under 50 ms).
#include "chat/MessageWindow.h"
#include "notetool/BoardSaver.h"
#include "notetool/CanvasWindow.h"
#include "notetool/NoteToolView.h"
#include "notetool/NoteToolWindows.h"
#include "panel/AppDelegate.h"
#include "panel/PanelWindows.h"
#include "platform/ManualRunLoop.h"
#include "platform/Screens.h"
#include "platform/desktop/WindowController.h"
#include "support/QtBench.h"
#include "transfer/PanelTransfers.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kStrokePoints = 1000;

// One open white board for the whole run, in the application of the benchmarks' main.
struct Board {
    Board() {
        loop.install();
        platform::screens::setInfo({1920, 1080, 0, {1.0}});
        panel::registerPanelWindows();
        transfer::registerTransferWindows();
        chat::registerChatWindows();
        notetool::registerNoteToolWindows();
        panel::AppDelegate::shared().applicationDidFinishLaunching();
        main = desktop::WindowRegistry::instantiate(desktop::storyboard::kMainWindow);
        panel::AppDelegate::shared().setMainWindowController(main);
        main->showWindow();
        panelView = notetool::NoteToolView::in(main->window());
        panelView->onClickWhiteBoardMode();
        panelView->onClickThickness(2);
        loop.runUntilIdle();
        auto* content = dynamic_cast<notetool::CanvasViewController*>(
            panel::AppDelegate::shared().getCanvasWindowController()->contentViewController());
        canvas = content;
        view = content->canvasView();
        QApplication::processEvents();
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    static QPointF pointOf(int i) {
        // A wavy line across the screen, as a hand writes.
        return {100.0 + i * 1.7, 540.0 + 200.0 * std::sin(i * 0.05)};
    }

    platform::ManualRunLoop loop;
    std::shared_ptr<desktop::WindowController> main;
    notetool::NoteToolView* panelView = nullptr;
    notetool::CanvasViewController* canvas = nullptr;
    notetool::CanvasView* view = nullptr;
};

Board& board() {
    return benchsupport::perApplication<Board>();
}

void BM_PenStrokeEvent(benchmark::State& state) {
    Board& b = board();
    int i = 0;
    b.send(QEvent::MouseButtonPress, Board::pointOf(0), Qt::LeftButton);
    for (auto _ : state) {
        if (++i == kStrokePoints) {
            state.PauseTiming();
            b.send(QEvent::MouseButtonRelease, Board::pointOf(i), Qt::NoButton);
            QApplication::processEvents();
            i = 0;
            b.send(QEvent::MouseButtonPress, Board::pointOf(0), Qt::LeftButton);
            state.ResumeTiming();
            continue;
        }
        b.send(QEvent::MouseMove, Board::pointOf(i), Qt::LeftButton);
        QApplication::processEvents(); // the repaint of the touched area
    }
    b.send(QEvent::MouseButtonRelease, Board::pointOf(i), Qt::NoButton);
}
BENCHMARK(BM_PenStrokeEvent)->Iterations(5 * kStrokePoints)->Unit(benchmark::kMicrosecond);

void BM_PenStrokeRelease(benchmark::State& state) {
    Board& b = board();
    for (auto _ : state) {
        state.PauseTiming();
        b.send(QEvent::MouseButtonPress, Board::pointOf(0), Qt::LeftButton);
        for (int i = 1; i < kStrokePoints; ++i)
            b.send(QEvent::MouseMove, Board::pointOf(i), Qt::LeftButton);
        state.ResumeTiming();
        b.send(QEvent::MouseButtonRelease, Board::pointOf(kStrokePoints), Qt::NoButton);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PenStrokeRelease)->Unit(benchmark::kMillisecond);

void BM_BoardSaveJpeg(benchmark::State& state) {
    Board& b = board();
    const std::string documents = (std::filesystem::temp_directory_path() / "olvex-board-bench").string();
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mday = 1;
    for (auto _ : state) {
        const QImage picture = b.canvas->getImageFromCanvas().convertToFormat(QImage::Format_RGB32);
        auto path = notetool::saveBoard(
            documents, when,
            {picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine()});
        benchmark::DoNotOptimize(path);
    }
    std::filesystem::remove_all(documents);
}
BENCHMARK(BM_BoardSaveJpeg)->Unit(benchmark::kMillisecond);

} // namespace
