// A 50 MB answer from a local web server (tests/net/http/serve.py, sending 64 KB pieces) fetched
// through the HTTP dialog into the main text, against `curl -s -0 -o /dev/null` of the same URL in
// the same run. Our time runs from the click on 開始 to the end of the first paint of the text box
// after the last byte; curl's is the transfer time curl reports itself (-w %{time_total}), which
// leaves its process start out. While the answer arrives a 5 ms timer ticks; the longest gap
// between its ticks (max_stall_ms) is how long the window could not react to the user. Goal: at
// most 1.5x curl.
//
// Two more figures split the time: BM_FetchOnly is the fetch with its text dropped (socket, head,
// UTF-8 decoding), BM_AppendOnly the text box taking the decoded answer in the pieces a fetch
// hands on, without a socket. BM_QTextDocumentFloor puts the whole answer into a bare
// QTextDocument in one call: the least a text box built on Qt's text document would take.

#include "main/Main.h"
#include "net/HttpFetch.h"
#include "net/HttpRequest.h"
#include "net/frmHTTP.h"
#include "ui/QtHost.h"
#include "ui/TextBox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr qint64 kAnswerBytes = 50 * 1024 * 1024;
constexpr int kPieceBytes = 64 * 1024;

// serve.py, started once for the whole run.
class WebServer
{
public:
    WebServer()
    {
        const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath()
            + QStringLiteral("/../tests/net/http/serve.py");
        m_process.setProgram(QStandardPaths::findExecutable(QStringLiteral("python3")));
        m_process.setArguments({script, QStringLiteral("--root"), m_root.path()});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_process.waitForStarted();
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) { }
        m_port = m_process.readLine().trimmed().toUShort();
    }
    ~WebServer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    // host:port/path, as the dialog's box takes it.
    QString address() const
    {
        return QStringLiteral("127.0.0.1:%1/big?bytes=%2&piece=%3")
            .arg(m_port)
            .arg(kAnswerBytes)
            .arg(kPieceBytes);
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
};

WebServer *server = nullptr;

// curl's own transfer time in ms, from its start of the connection to the last byte; negative
// when it failed.
double runCurl()
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-0"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{time_total}"),
            QStringLiteral("http://") + server->address()});
    if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
        return -1;
    bool read = false;
    const double seconds = curl.readAllStandardOutput().trimmed().toDouble(&read);
    return read ? seconds * 1000 : -1;
}

void BM_Curl(benchmark::State &state)
{
    for (auto _ : state) {
        if (runCurl() < 0)
            state.SkipWithError("curl failed");
    }
}

// Quits loop once the first paint of a widget after arm() is done (and on screen: the loop
// returns after the backing store was flushed).
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *widget, QEventLoop &loop)
        : m_widget(widget)
        , m_loop(loop)
    {
        widget->installEventFilter(this);
    }
    void arm() { m_armed = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && m_armed) {
            m_armed = false;
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_widget;
    QEventLoop &m_loop;
    bool m_armed = false;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_Velmora(benchmark::State &state)
{
    QTemporaryDir program;
    QtHost host;
    Main window(host, program.path());
    window.resize(1000, 700);
    window.show();
    window.Form_Load(QString());
    window.mnuHTTP_Click();
    auto *form = window.findChild<frmHTTP *>(QStringLiteral("frmHTTP"));
    auto *txtURL = form->findChild<QLineEdit *>(QStringLiteral("txtURL"));
    auto *cmdGet = form->findChild<QPushButton *>(QStringLiteral("cmdGet"));
    HttpFetch *fetch = form->fetch();

    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(
        &ticker, &QTimer::timeout, [&] { longestStall = qMax(longestStall, sinceTick.restart()); });

    qint64 shown = 0;
    // curl runs right before each fetch, so both meet the machine in the same state; the goal's
    // ratio is the median of the rounds' ratios, which a few slow rounds of either move least.
    std::vector<double> curlTimes;
    std::vector<double> ourTimes;
    for (auto _ : state) {
        state.PauseTiming();
        const double curlTime = runCurl();
        if (curlTime < 0)
            state.SkipWithError("curl failed");
        curlTimes.push_back(curlTime);
        state.ResumeTiming();
        QElapsedTimer ourTime;
        ourTime.start();
        QEventLoop loop;
        bool failed = false;
        FirstPaint painted(window.txtTextArea->viewport(), loop);
        // The last byte is in; what the user sees of it comes with the next paint.
        const auto done = QObject::connect(fetch, &HttpFetch::finished, &loop, [&] {
            painted.arm();
            window.txtTextArea->viewport()->update();
        });
        const auto broke = QObject::connect(fetch, &HttpFetch::failed, &loop, [&] {
            failed = true;
            loop.quit();
        });
        sinceTick.start();
        ticker.start();
        txtURL->setText(server->address());
        cmdGet->click();
        loop.exec();
        ticker.stop();
        QObject::disconnect(done);
        QObject::disconnect(broke);
        shown = window.txtTextArea->length();
        ourTimes.push_back(ourTime.nsecsElapsed() / 1e6);
        if (failed)
            state.SkipWithError("the fetch failed");
    }
    std::vector<double> ratios;
    for (size_t round = 0; round < ourTimes.size(); ++round)
        ratios.push_back(ourTimes[round] / curlTimes[round]);
    state.counters["curl_median_ms"] = median(curlTimes);
    state.counters["median_ms"] = median(ourTimes);
    state.counters["median_ratio"] = median(ratios);
    state.counters["max_stall_ms"] = double(longestStall);
    state.counters["shown_MUnits"] = double(shown) / 1e6;
    state.SetBytesProcessed(state.iterations() * kAnswerBytes);
}

// The fetch alone: the same answer through HttpFetch, decoded, and dropped.
void BM_FetchOnly(benchmark::State &state)
{
    QtHost host;
    HttpFetch fetch(host);
    const std::optional<HttpTarget> target = parseHttpBoxText(server->address());
    qint64 decoded = 0;
    QObject::connect(
        &fetch, &HttpFetch::textArrived, [&](const QString &text) { decoded += text.size(); });
    for (auto _ : state) {
        decoded = 0;
        QEventLoop loop;
        bool failed = false;
        QObject::connect(&fetch, &HttpFetch::finished, &loop, &QEventLoop::quit);
        QObject::connect(&fetch, &HttpFetch::failed, &loop, [&] {
            failed = true;
            loop.quit();
        });
        fetch.start(*target);
        loop.exec();
        if (failed)
            state.SkipWithError("the fetch failed");
    }
    state.counters["shown_MUnits"] = double(decoded) / 1e6;
}

// The decoded answer in the pieces a fetch hands on, fetched once.
const QList<QString> &answerPieces()
{
    static QList<QString> pieces;
    if (pieces.isEmpty()) {
        QtHost host;
        HttpFetch fetch(host);
        QEventLoop loop;
        QObject::connect(
            &fetch, &HttpFetch::textArrived, [&](const QString &text) { pieces << text; });
        QObject::connect(&fetch, &HttpFetch::finished, &loop, &QEventLoop::quit);
        QObject::connect(&fetch, &HttpFetch::failed, &loop, &QEventLoop::quit);
        fetch.start(*parseHttpBoxText(server->address()));
        loop.exec();
    }
    return pieces;
}

// The text box alone, taking those pieces, without a socket.
void BM_AppendOnly(benchmark::State &state)
{
    const QList<QString> &pieces = answerPieces();
    Document boxDocument;
    TextBox box(boxDocument);
    box.resize(1000, 700);
    box.show();
    for (auto _ : state) {
        box.setText(QString());
        for (const QString &piece : pieces) {
            box.appendText(piece);
            QCoreApplication::processEvents();
        }
    }
    state.counters["pieces"] = double(pieces.size());
}

// The least any text box built on QTextDocument would take: the whole answer put into a bare
// document in one call, with no widget, no layout and no line-break bookkeeping.
void BM_QTextDocumentFloor(benchmark::State &state)
{
    const QString whole = answerPieces().join(QString());
    for (auto _ : state) {
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(whole);
        benchmark::DoNotOptimize(document.blockCount());
    }
}

BENCHMARK(BM_FetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AppendOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QTextDocumentFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Velmora)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            if (run.counters.count("curl_median_ms")) {
                curlMedian = run.counters.at("curl_median_ms");
                ourMedian = run.counters.at("median_ms");
                medianRatio = run.counters.at("median_ratio");
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool printRatio() const
    {
        if (ourMedian <= 0 || curlMedian <= 0)
            return true; // a filtered run: nothing to compare
        const double ratio = medianRatio;
        const bool met = ratio <= 1.5;
        std::printf("\n50 MB in 64 KB pieces, medians of fetches taken in turns: curl %.1f ms, "
                    "Velmora %.1f ms, %.2fx curl (the median of the rounds' ratios; goal 1.5x)%s\n",
            curlMedian, ourMedian, ratio, met ? "" : "  GOAL MISSED");
        for (const char *part :
            {"BM_FetchOnly/iterations:5/real_time", "BM_AppendOnly/iterations:3/real_time",
                "BM_QTextDocumentFloor/iterations:3/real_time"}) {
            if (const auto found = milliseconds.find(part); found != milliseconds.end())
                std::printf("  %-44s %8.1f ms %7.2fx curl\n", part, found->second,
                    found->second / curlMedian);
        }
        return met;
    }

    std::map<std::string, double> milliseconds;
    double curlMedian = 0;
    double ourMedian = 0;
    double medianRatio = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    WebServer instance;
    if (!instance.port()) {
        std::fputs("could not start tests/net/http/serve.py\n", stderr);
        return 1;
    }
    server = &instance;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printRatio();
    benchmark::Shutdown();
    return met ? 0 : 2;
}
