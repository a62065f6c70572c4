// Encodings and the status bar on a 100 MB document in the real main window: re-reading the file
// in another encoding against its first load, in turns, and a key press in the middle with the
// status bar on (each press followed by the bar's update) against the same with it off.
//
// VELMORA_BENCH_DATA names the folder of the generated files (see bench_load.cpp); they are made
// there when missing.

#include "BenchFiles.h"
#include "core/Module1.h"
#include "main/DocumentStatus.h"
#include "main/Main.h"
#include "tools/TextFinder.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace bench;

// The note on bytes that are no characters is answered at once.
class QuietHost : public QtHost
{
public:
    int MsgBox(const QString &, int, const QString &, const QStringList &) override { return vbOK; }
};

struct Window
{
    QTemporaryDir folders;
    QuietHost host;
    std::unique_ptr<Main> main;

    Window()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folders.filePath("data")));
        main = std::make_unique<Main>(host, folders.path());
        main->show();
        main->Form_Load(QString());
        QApplication::processEvents();
    }
    Module1 &module() { return main->module(); }
    TextBox &box() { return *main->txtTextArea; }

    void load(const QString &path, std::optional<Encoding> encoding = std::nullopt)
    {
        module().LoadTextFile(path, QString(), encoding);
        module().finishLoading();
        QApplication::processEvents();
    }
};

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each round reads the whole file into the window as opening it does (the encoding detected),
// then again in `encoding` as the encoding menu's 開き直す does, so that whatever else the machine
// does meets both alike: taken one after the other, a change in its load between the two runs
// would make the ratio. The medians of the rounds, and the re-open's against the load.
void reopenAgainstLoad(benchmark::State &state, const QString &path, Encoding encoding)
{
    Window window;
    window.load(path);
    std::vector<double> loads, reopens;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        window.load(path);
        loads.push_back(clock.nsecsElapsed() / 1e6);
        clock.start();
        window.load(path, encoding);
        reopens.push_back(clock.nsecsElapsed() / 1e6);
    }
    state.counters["load_ms"] = medianOf(loads);
    state.counters["reopen_ms"] = medianOf(reopens);
    state.counters["ratio"] = medianOf(reopens) / medianOf(loads);
}

// UTF-8 read as CP932: pairs, single bytes and escapes in no order the processor could guess.
void BM_Reopen100MB_Utf8AsCp932(benchmark::State &state)
{
    reopenAgainstLoad(state, bigUtf8File(), Encoding::Cp932);
}
BENCHMARK(BM_Reopen100MB_Utf8AsCp932)->Iterations(7)->Unit(benchmark::kMillisecond);

// The CP932 file read as EUC-JP: about half its characters become kept bytes.
void BM_Reopen100MB_Cp932AsEucJp(benchmark::State &state)
{
    reopenAgainstLoad(state, bigFile(), Encoding::EucJp);
}
BENCHMARK(BM_Reopen100MB_Cp932AsEucJp)->Iterations(7)->Unit(benchmark::kMillisecond);

void sendKey(QWidget *to, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

// Key presses in the middle of the 100 MB document, each with the repaint it causes and, with the
// bar on, whatever the bar's updates cost (at most one a frame, painted with the key's own frame
// where it falls in one), timed together. Reports the median, and the median cost of the bar's
// update itself when it is forced after every key.
void typeInTheMiddle(benchmark::State &state, bool statusBar, const QString &file,
    bool highlight = false, bool viewMarks = false)
{
    Window window;
    window.load(file);
    if (statusBar)
        window.main->menuItem(QStringLiteral("mnuStatusBar"))->trigger();
    // 行番号, 現在行の強調 and 編集記号を表示 on, and tabs of four, as the user turns them on.
    if (viewMarks) {
        for (const char *item :
            {"mnuLineNumbers", "mnuCurrentLine", "mnuShowMarks", "mnuTabWidth4"})
            window.main->menuItem(QString::fromLatin1(item))->trigger();
    }
    TextBox &box = window.box();
    // すべて強調 of a letter that about one row in five holds (not the one typed), searched in the
    // rows that are painted.
    if (highlight) {
        auto finder = std::make_shared<const TextFinder>(QStringLiteral("x"), FindOptions {false});
        box.setHighlightSearch([finder](QStringView rows, qsizetype start) {
            std::vector<std::pair<qsizetype, qsizetype>> found;
            for (const TextMatch &match : finder->allIn(rows, start))
                found.emplace_back(match.start, match.length);
            return found;
        });
    }
    box.setFocus();
    box.setSelStart(box.length() / 2);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 100)
        QApplication::processEvents();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sendKey(&box, Qt::Key_A, QStringLiteral("a"));
        QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    if (!statusBar)
        return;
    DocumentStatus *status = window.main->findChild<DocumentStatus *>();
    std::vector<double> updates;
    for (int i = 0; i < 100; ++i) {
        sendKey(&box, Qt::Key_A, QStringLiteral("a"));
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        status->update();
        updates.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(updates.begin(), updates.end());
    state.counters["update_ms"] = updates[updates.size() / 2];
}

void BM_KeyPress_Middle100MB_StatusBarOff(benchmark::State &state)
{
    typeInTheMiddle(state, false, bigFile());
}
BENCHMARK(BM_KeyPress_Middle100MB_StatusBarOff)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle100MB_HighlightOn(benchmark::State &state)
{
    typeInTheMiddle(state, false, bigFile(), true);
}
BENCHMARK(BM_KeyPress_Middle100MB_HighlightOn)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle100MB_ViewMarksOn(benchmark::State &state)
{
    typeInTheMiddle(state, false, bigFile(), false, true);
}
BENCHMARK(BM_KeyPress_Middle100MB_ViewMarksOn)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle100MB_StatusBarOn(benchmark::State &state)
{
    typeInTheMiddle(state, true, bigFile());
}
BENCHMARK(BM_KeyPress_Middle100MB_StatusBarOn)->Iterations(300)->Unit(benchmark::kMillisecond);

// The column is counted along the line: in a 10 MB line without a break, the bar's update reads
// the line up to the caret.
void BM_KeyPress_Middle10MBLine_StatusBarOff(benchmark::State &state)
{
    typeInTheMiddle(state, false, lineFile());
}
BENCHMARK(BM_KeyPress_Middle10MBLine_StatusBarOff)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle10MBLine_StatusBarOn(benchmark::State &state)
{
    typeInTheMiddle(state, true, lineFile());
}
BENCHMARK(BM_KeyPress_Middle10MBLine_StatusBarOn)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
