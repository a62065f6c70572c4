// Large documents in the real main window: a key press in the middle of a 100 MB document and in a
// 10 MB line without breaks, and saving the 100 MB document against iconv + cp + sync of the same
// text. bench/large_vs_peer.sh runs this under Xvfb, after timing whole processes.
//
//   bench_load [benchmark flags]      the benchmarks; files are made by bench/make_large_text.py
//   bench_load --load-once FILE       one load of FILE into the main window, for callgrind
//   bench_load --plain-once FILE      the same text put into a bare QPlainTextEdit (the reference)
//   bench_load --edit-run             the peak memory of a scripted edit run (see editRun)
//   bench_load --backup-run SIZE      the minute's backup of SIZE of UTF-8 (100M, 1000M)
//   (backupRun) bench_load --huge-run             3 GB of ASCII opened, counted, searched and saved
//   (hugeRun)
//
// VELMORA_BENCH_DATA names the folder of the generated files (big.txt: 100 MB CP932, CR LF lines;
// line.txt: 10 MB CP932 without a break); they are made there when missing.

#include "BenchFiles.h"
#include "core/MemoryBudget.h"
#include "core/Module1.h"
#include "main/Backup.h"
#include "main/Main.h"
#include "text/DocumentCodec.h"
#include "tools/DocumentCounts.h"
#include "tools/TextSearch.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace bench;

// The main window with the user's folders in a temporary folder, at its usual size.
struct Window
{
    QTemporaryDir folders;
    QtHost host;
    std::unique_ptr<Main> main;

    explicit Window(const QString &document)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folders.filePath("data")));
        main = std::make_unique<Main>(host, folders.path());
        main->show();
        main->Form_Load('"' + document + '"');
        main->module().finishLoading();
        QApplication::processEvents();
    }
    TextBox &box() { return *main->txtTextArea; }
};

void sendKey(QWidget *to, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &release);
}

// Key presses with the caret at position: each is one typed character and the events it causes (the
// repaint of what changed), timed together. Reports the median and the longest.
void typeAndRepaint(benchmark::State &state, TextBox &box, qsizetype position)
{
    box.setFocus();
    box.setSelStart(position);
    // A user takes a moment between placing the caret and typing; the box uses such moments.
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
    state.counters["first_ms"] = times.front(); // the first edit also moves the text's gap there
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[times.size() * 99 / 100];
    state.counters["max_ms"] = times.back();
}

void BM_KeyPress_SmallDocument(benchmark::State &state)
{
    const QString path = dataFolder() + "/small.txt";
    QFile small(path);
    small.open(QIODevice::WriteOnly);
    small.write("short line\r\nanother line\r\n");
    small.close();
    Window window(path);
    typeAndRepaint(state, window.box(), 5);
}
BENCHMARK(BM_KeyPress_SmallDocument)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle100MB(benchmark::State &state)
{
    Window window(bigFile());
    typeAndRepaint(state, window.box(), window.box().length() / 2);
}
BENCHMARK(BM_KeyPress_Middle100MB)->Iterations(300)->Unit(benchmark::kMillisecond);

// Where the caret stands when a file has opened.
void BM_KeyPress_Start100MB(benchmark::State &state)
{
    Window window(bigFile());
    typeAndRepaint(state, window.box(), 0);
}
BENCHMARK(BM_KeyPress_Start100MB)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_KeyPress_Middle10MBLine(benchmark::State &state)
{
    Window window(lineFile());
    typeAndRepaint(state, window.box(), window.box().length() / 2);
}
BENCHMARK(BM_KeyPress_Middle10MBLine)->Iterations(300)->Unit(benchmark::kMillisecond);

// Saving the 100 MB document (encoding, writing, flushing to disk) against the same work done by
// the system's tools: iconv to CP932 from the document's UTF-8 form, cp of the result, sync.
void BM_Save100MB(benchmark::State &state)
{
    Window window(bigFile());
    const QString target = window.folders.filePath("saved.txt");
    for (auto _ : state)
        window.main->module().SaveTextFile(target);
}
BENCHMARK(BM_Save100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Save100MB_Reference_IconvCpSync(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString utf8 = folder.filePath("utf8.txt");
    QProcess::execute(
        "/bin/sh", {"-c", QString("iconv -f CP932 -t UTF-8 '%1' > '%2'").arg(bigFile(), utf8)});
    const QString script = QString(
        "iconv -f UTF-8 -t CP932 '%1' > '%2/encoded' && cp '%2/encoded' '%2/copied' && sync")
                               .arg(utf8, folder.path());
    for (auto _ : state)
        QProcess::execute("/bin/sh", {"-c", script});
}
BENCHMARK(BM_Save100MB_Reference_IconvCpSync)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of a save: cp of the very bytes a save writes, then sync. The save figures of the
// goal are the saves above and below over these, both encodings, in the same run.
void copyAndSync(benchmark::State &state, const QString &file)
{
    QTemporaryDir folder;
    const QString script = QString("cp '%1' '%2/copied' && sync").arg(file, folder.path());
    for (auto _ : state)
        QProcess::execute("/bin/sh", {"-c", script});
}

void BM_Save100MB_Reference_CpSync(benchmark::State &state)
{
    copyAndSync(state, bigFile());
}
BENCHMARK(BM_Save100MB_Reference_CpSync)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Save100MB_Utf8(benchmark::State &state)
{
    Window window(bigUtf8File());
    const QString target = window.folders.filePath("saved.txt");
    for (auto _ : state)
        window.main->module().SaveTextFile(target);
}
BENCHMARK(BM_Save100MB_Utf8)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Save100MB_Utf8_Reference_CpSync(benchmark::State &state)
{
    copyAndSync(state, bigUtf8File());
}
BENCHMARK(BM_Save100MB_Utf8_Reference_CpSync)->Iterations(3)->Unit(benchmark::kMillisecond);

// The save goals: each round a save, then cp of the same file and sync, so that the load of the
// machine and of its disk weigh on both alike; the medians of the rounds, and the median of each
// round's save over its copy (ratio), which a disk that slows down for a few rounds moves least.
void saveInTurns(benchmark::State &state, const QString &file)
{
    Window window(file);
    const QString target = window.folders.filePath("saved.txt");
    QTemporaryDir folder;
    // The copy and its folder are flushed as a save flushes its file and folder: a sync of the
    // whole system would wait for whatever else the machine's other processes had written.
    const QString script
        = QString("cp '%1' '%2/copied' && sync '%2/copied' '%2'").arg(file, folder.path());
    std::vector<double> saves, copies, ratios;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.main->module().SaveTextFile(target);
        saves.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        QProcess::execute("/bin/sh", {"-c", script});
        copies.push_back(timer.nsecsElapsed() / 1e6);
        ratios.push_back(saves.back() / copies.back());
    }
    const auto median = [](std::vector<double> &values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["save_ms"] = median(saves);
    state.counters["cp_ms"] = median(copies);
    state.counters["ratio"] = median(ratios);
}

// The 100 MB CP932 document, whose save encodes as well.
void BM_SaveCp932InTurns_100MB(benchmark::State &state)
{
    saveInTurns(state, bigFile());
}
BENCHMARK(BM_SaveCp932InTurns_100MB)->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_SaveUtf8InTurns_10MB(benchmark::State &state)
{
    saveInTurns(state, generated("utf8-10M.txt", {"10M", "--encoding", "utf-8"}));
}
BENCHMARK(BM_SaveUtf8InTurns_10MB)->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_SaveUtf8InTurns_100MB(benchmark::State &state)
{
    saveInTurns(state, bigUtf8File());
}
BENCHMARK(BM_SaveUtf8InTurns_100MB)->Iterations(21)->Unit(benchmark::kMillisecond);

void BM_SaveUtf8InTurns_1GB(benchmark::State &state)
{
    saveInTurns(state, generated("utf8-1G.txt", {"1000M", "--encoding", "utf-8"}));
}
BENCHMARK(BM_SaveUtf8InTurns_1GB)->Iterations(5)->Unit(benchmark::kMillisecond);

// Widening and narrowing the window by 80 pixels in turn, each with the events it causes.
void resizeInTurn(benchmark::State &state, Main &main)
{
    const QSize size = main.size();
    int turn = 0;
    for (auto _ : state) {
        main.resize(size + QSize(++turn % 2 ? 80 : 0, 0));
        QApplication::processEvents();
    }
}

void BM_Resize_SmallDocument(benchmark::State &state)
{
    Window window(dataFolder() + "/small.txt");
    resizeInTurn(state, *window.main);
}
BENCHMARK(BM_Resize_SmallDocument)->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_Resize_100MB(benchmark::State &state)
{
    Window window(bigFile());
    resizeInTurn(state, *window.main);
}
BENCHMARK(BM_Resize_100MB)->Iterations(6)->Unit(benchmark::kMillisecond);

// Zooming in and out in turn (Ctrl++ and Ctrl+- from the menu) with the caret in the middle of
// the document, each step with the repaint it causes. Reports the median and the longest.
void zoomInTurn(benchmark::State &state, Main &main)
{
    main.txtTextArea->setSelStart(main.txtTextArea->length() / 2);
    QApplication::processEvents();
    std::vector<double> times;
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        main.menuItem(++turn % 2 ? "mnuZoomIn" : "mnuZoomOut")->trigger();
        QApplication::processEvents();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

void BM_Zoom_SmallDocument(benchmark::State &state)
{
    Window window(dataFolder() + "/small.txt");
    zoomInTurn(state, *window.main);
}
BENCHMARK(BM_Zoom_SmallDocument)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Zoom_100MB(benchmark::State &state)
{
    Window window(bigFile());
    zoomInTurn(state, *window.main);
}
BENCHMARK(BM_Zoom_100MB)->Iterations(20)->Unit(benchmark::kMillisecond);

// One load, then out: what callgrind counts.
int loadOnce(const QString &path)
{
    Window window(path);
    return window.box().length() > 0 ? 0 : 1;
}

// The reference: the decoded text given whole to a bare QPlainTextEdit shown at the same size.
int plainOnce(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const DecodedDocument decoded = decodeDocument(file.readAll());
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(465, 362);
    edit.show();
    edit.setPlainText(decoded.text);
    QApplication::processEvents();
    return edit.document()->isEmpty() ? 1 : 0;
}

} // namespace

namespace {

// The peak resident memory of this process so far, in KiB.
qint64 peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

// The scripted edit run, in a process of its own so that its peak is its own: the 100 MB UTF-8
// document loaded, twenty keys typed in the middle, every match of a key found from the start to
// the end three times over as Find Next selects them, the counts, a save, Select All and Copy.
// Prints the peak after loading and after the run.
int editRun()
{
    Window window(bigUtf8File());
    QApplication::processEvents();
    const qint64 loaded = peakKiB();
    TextBox &box = window.box();
    box.setFocus();
    box.setSelStart(box.length() / 2);
    for (int i = 0; i < 20; ++i) {
        sendKey(&box, Qt::Key_A, QStringLiteral("a"));
        QApplication::processEvents();
    }
    const QString key = QStringLiteral("あい");
    for (int round = 0; round < 3; ++round) {
        for (qsizetype at = InStr(1, box.textSpans(), key); at > 0;
             at = InStr(at + key.size(), box.textSpans(), key)) {
            box.setSelStart(at - 1);
            box.setSelLength(key.size());
        }
        QApplication::processEvents();
    }
    const qint64 counts = lineCountOf(*box.document()) + characterCountOf(*box.document())
        + countOccurrences(box.textSpans(), key);
    window.main->module().SaveTextFile(window.folders.filePath("saved.txt"));
    const qint64 beforeCopy = peakKiB();
    box.selectAll();
    box.copy();
    QApplication::processEvents();
    const qint64 peak = peakKiB();
    std::printf("edit run (%lld counted): peak after loading %lld KiB, before the copy %lld KiB, "
                "after the run %lld KiB, %.2fx\n",
        counts, loaded, beforeCopy, peak, double(peak) / double(loaded));
    return 0;
}

} // namespace

namespace {

// The slowest turn of the event loop, in ms, from the start of loading path into the window until
// the load and what it posted have ended: a timer of 1 ms notes the gap between its calls. The
// window stays open in main for the caller.
double slowestTurnWhileLoading(
    std::unique_ptr<Main> &main, QtHost &host, const QString &folder, const QString &path)
{
    main = std::make_unique<Main>(host, folder);
    main->show();
    QApplication::processEvents();
    double slowestMs = 0;
    QElapsedTimer turn;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        slowestMs = std::max(slowestMs, turn.nsecsElapsed() / 1e6);
        turn.restart();
    });
    turn.start();
    beat.start();
    main->Form_Load('"' + path + '"');
    slowestMs = std::max(slowestMs, turn.nsecsElapsed() / 1e6);
    turn.restart();
    while (main->module().isLoading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // What the end of the load posted (the views' layout, the status bar) is part of it.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    beat.stop();
    return slowestMs;
}

// bench_load --load-turns FILE: the slowest turn while FILE loads into the window.
int loadTurns(const QString &path)
{
    QTemporaryDir folders;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folders.filePath("data")));
    QtHost host;
    std::unique_ptr<Main> main;
    const double slowest = slowestTurnWhileLoading(main, host, folders.path(), path);
    std::printf("load turns: %lld MB, slowest turn of the event loop while loading %.1f ms\n",
        QFileInfo(path).size() >> 20, slowest);
    return 0;
}

// A file past the 2^31 units an int counts: 3,000,000,000 bytes of ASCII in CR LF lines of 100
// bytes, the last one holding a word found nowhere else. When the memory estimate allows it,
// the file is opened in the window, its lines and characters counted, the word found from the
// start, and the document saved and compared with the file. Prints one line that says which.
int hugeRun()
{
    constexpr qint64 lineBytes = 100;
    constexpr qint64 lines = 30'000'000;
    constexpr qint64 size = lineBytes * lines;
    const QString word = QStringLiteral("LAST-LINE-WORD");
    const qint64 needed = memoryForDocument(size);
    const qint64 available = memoryAvailableToProcess();
    if (needed > available) {
        std::printf("huge run: not run, the estimate refuses %lld bytes (needs %lld MB, %lld MB "
                    "available)\n",
            size, needed >> 20, available >> 20);
        return 0;
    }
    QTemporaryDir folder(dataFolder() + QStringLiteral("/huge-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("huge.txt"));
    {
        QByteArray line(lineBytes - 2, 'x');
        for (qint64 i = 0; i < line.size(); ++i)
            line[i] = char('a' + i % 26);
        line += "\r\n";
        QByteArray piece;
        for (int i = 0; i < 10'000; ++i)
            piece += line;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        for (qint64 written = 0; written < lines - 10'000; written += 10'000)
            out.write(piece);
        for (int i = 0; i < 9'999; ++i)
            out.write(line);
        QByteArray last = word.toLatin1();
        last += QByteArray(lineBytes - 2 - last.size(), '.') + "\r\n";
        out.write(last);
    }
    QElapsedTimer timer;
    timer.start();
    QTemporaryDir folders;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folders.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folders.filePath("data")));
    QtHost host;
    std::unique_ptr<Main> main;
    // Loaded as the user loads it, the window's event loop turning: its slowest turn.
    const double slowestMs = slowestTurnWhileLoading(main, host, folders.path(), path);
    const double loadSeconds = timer.nsecsElapsed() / 1e9;
    TextBox &box = *main->txtTextArea;
    timer.restart();
    const qint64 lineCount = lineCountOf(*box.document());
    const qint64 characterCount = characterCountOf(*box.document());
    const double countSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const qsizetype found = InStr(1, box.textSpans(), word);
    const double findSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    const QString saved = folder.filePath(QStringLiteral("saved.txt"));
    main->module().SaveTextFile(saved);
    const double saveSeconds = timer.nsecsElapsed() / 1e9;
    const bool same
        = QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), path, saved}) == 0;
    // The file's last break is kept as its format, not as text.
    const bool right = box.length() == size - 2 && found == size - lineBytes + 1 && same
        && (lineCount == lines || lineCount == lines + 1);
    std::printf("huge load: slowest turn of the event loop while loading %.1f ms\n", slowestMs);
    std::printf("huge run: %lld bytes, %lld units; loaded %.1f s, counted %lld lines and %lld "
                "characters in %.1f s, found the last word at %lld in %.1f s, saved in %.1f s "
                "(%s); peak %lld MB: %s\n",
        size, qint64(box.length()), loadSeconds, lineCount, characterCount, countSeconds,
        qint64(found), findSeconds, saveSeconds, same ? "the same bytes" : "DIFFERENT bytes",
        peakKiB() >> 10, right ? "all correct" : "WRONG");
    return right ? 0 : 1;
}

} // namespace

namespace {

double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The minute's backup of a UTF-8 file of size (100M or 1000M) in the window, in a process of its
// own so that its peak is its own. Three backups after a key press each, the event loop turning
// meanwhile: the slowest gap between two turns (a timer of 1 ms) is the longest the window could
// not answer; the peak memory is read against the peak before the first. Then the ticks of ten idle
// minutes, driven straight through the timer's handler, each waited for: the processor time they
// took. Prints one line.
int backupRun(const QString &size)
{
    const QString path = size == u"100M"
        ? bigUtf8File()
        : generated(QStringLiteral("big-utf8-%1.txt").arg(size), {size, "--encoding", "utf-8"});
    Window window(path);
    QApplication::processEvents();
    Main &main = *window.main;
    main.tmrBackup.stop();
    TextBox &box = window.box();
    box.setFocus();
    box.setSelStart(box.length() / 2);
    QApplication::processEvents();
    {
        // The peak of the load is not the backup's: the mark starts again from what is resident.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
    }
    const qint64 before = peakKiB();
    double slowestMs = 0;
    for (int round = 0; round < 3; ++round) {
        sendKey(&box, Qt::Key_A, QStringLiteral("a"));
        QApplication::processEvents();
        QElapsedTimer turn;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            slowestMs = std::max(slowestMs, turn.nsecsElapsed() / 1e6);
            turn.restart();
        });
        turn.start();
        beat.start();
        main.tmrBackup_Timer();
        slowestMs = std::max(slowestMs, turn.nsecsElapsed() / 1e6);
        turn.restart();
        while (main.backup()->isWriting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        beat.stop();
        main.backup()->waitForWrite();
    }
    const qint64 peak = peakKiB();
    const double idleBefore = processorSeconds();
    for (int minute = 0; minute < 10; ++minute) {
        main.tmrBackup_Timer();
        main.backup()->waitForWrite();
        QApplication::processEvents();
    }
    const double idle = processorSeconds() - idleBefore;
    std::printf("backup run: %lld MB file, 3 backups: slowest turn of the event loop %.1f ms; "
                "peak %lld KiB before, %lld KiB after, %.3fx; ten idle ticks %.3f s of processor\n",
        QFileInfo(path).size() >> 20, slowestMs, before, peak, double(peak) / double(before), idle);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--edit-run") == 0)
        return editRun();
    if (argc == 2 && std::strcmp(argv[1], "--huge-run") == 0)
        return hugeRun();
    if (argc == 3 && std::strcmp(argv[1], "--load-turns") == 0)
        return loadTurns(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--backup-run") == 0)
        return backupRun(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--load-once") == 0)
        return loadOnce(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--plain-once") == 0)
        return plainOnce(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
