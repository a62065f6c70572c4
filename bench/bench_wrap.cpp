// Wrapping at the window's edge in the real main window with the 100 MB document open, the view in
// its middle: turning wrap on, a resize with wrap on, and a key press with wrap on, each timed with
// the events it causes (the repaint of what changed). Each reports the median and the longest as
// counters; scripts/bench.sh holds the medians to a frame (16 ms).
//
// VELMORA_BENCH_DATA names the folder of the generated files, shared with bench_load (big.txt:
// 100 MB CP932, CR LF lines of 20 to 120 characters); made there when missing.

#include "BenchFiles.h"
#include "core/Module1.h"
#include "main/Main.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace bench;

// The main window with the user's folders in a temporary folder, at its usual size, the caret in
// the middle of the document.
struct Window
{
    QTemporaryDir folders;
    QtHost host;
    std::unique_ptr<Main> main;

    Window()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folders.filePath("data")));
        main = std::make_unique<Main>(host, folders.path());
        main->show();
        main->Form_Load('"' + bigFile() + '"');
        main->module().finishLoading();
        box().setFocus();
        box().setSelStart(box().length() / 2);
        QApplication::processEvents();
    }
    TextBox &box() { return *main->txtTextArea; }
};

// Times step with the events it causes, after untimed prepare, once per iteration.
void timeSteps(benchmark::State &state, const std::function<void()> &prepare,
    const std::function<void()> &step)
{
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        QApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        step();
        QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

void BM_WrapOn_100MB(benchmark::State &state)
{
    Window window;
    TextBox &box = window.box();
    timeSteps(
        state, [&] { box.setWrap(false); }, [&] { box.setWrap(true); });
}
BENCHMARK(BM_WrapOn_100MB)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_ResizeWrapped_100MB(benchmark::State &state)
{
    Window window;
    window.box().setWrap(true);
    const QSize size = window.main->size();
    int turn = 0;
    timeSteps(
        state, [] {}, [&] { window.main->resize(size + QSize(++turn % 2 ? 80 : 0, 0)); });
}
BENCHMARK(BM_ResizeWrapped_100MB)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_KeyPressWrapped_Middle100MB(benchmark::State &state)
{
    Window window;
    TextBox &box = window.box();
    box.setWrap(true);
    timeSteps(
        state, [] {},
        [&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&box, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(&box, &release);
        });
}
BENCHMARK(BM_KeyPressWrapped_Middle100MB)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
