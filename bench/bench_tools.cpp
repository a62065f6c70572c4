// The text tools on a 100 MB document loaded in the main window: Find Next from the start to a
// match near the end, the line and character counts, and a substring count of a two-character key
// with a few hundred thousand hits. Each is measured twice, with nothing edited since the last
// command and just after an edit, against the same search or count on a QString already in memory
// (the reference). After an edit a tool must read Text once, so one copy of the same document is
// measured too; the ratios at the end compare figures of this one run.

#include "host/HostServices.h"
#include "host/TextBox.h"
#include "main/Main.h"
#include "tools/TextSearch.h"
#include "tools/frmFind.h"
#include "tools/frmWordCount.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

// The size of the document as a CP932 file: ASCII one byte, Japanese two.
constexpr qsizetype kDocumentBytes = 100 * 1000 * 1000;

const QString kFarKey = QStringLiteral("終端の目印"); // once, near the end
const QString kCountKey = QStringLiteral("検索"); // in one line of three

// Lines of 20 to 120 characters of hiragana, kanji, katakana and ASCII, CR LF after each. The
// kanji come from U+4E00 to U+4FFF, so the keys, whose characters lie outside, occur only where
// they are put.
QString makeDocument()
{
    std::mt19937 random(5);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const char ascii[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:-_/()=";
    QString text;
    text.reserve(kDocumentBytes * 2 / 3);
    qsizetype bytes = 0;
    bool farKeyPlaced = false;
    for (qint64 line = 0; bytes < kDocumentBytes; ++line) {
        if (line % 3 == 0) {
            text += kCountKey;
            bytes += 4;
        }
        if (!farKeyPlaced && bytes > kDocumentBytes / 100 * 99) {
            text += kFarKey;
            bytes += 10;
            farKeyPlaced = true;
        }
        const int length = between(20, 120);
        for (int i = 0; i < length; ++i) {
            const int kind = between(0, 99);
            if (kind < 40)
                text += QChar(between(0x3041, 0x3093));
            else if (kind < 65)
                text += QChar(between(0x4E00, 0x4FFF));
            else if (kind < 75)
                text += QChar(between(0x30A1, 0x30F3));
            else
                text += QLatin1Char(ascii[between(0, sizeof ascii - 2)]);
            bytes += kind < 75 ? 2 : 1;
        }
        text += u"\r\n";
        bytes += 2;
    }
    return text;
}

// Answers every box with Cancel, so the counts append nothing; remembers the last prompt.
class BenchHost : public HostServices
{
public:
    QString lastPrompt;

    int MsgBox(const QString &prompt, int, const QString &, const QStringList &) override
    {
        lastPrompt = prompt;
        return vbCancel;
    }
    QString fileDialog(FileDialogRequest &) override { return QString(); }
    QString programFolder() override { return folder.path(); }
    QString findProgram(const QString &) override { return QString(); }
    void startDetached(const QString &, const QStringList &, bool) override { }
    bool clipboardHasText() override { return false; }
    QString clipboardText() override { return QString(); }
    void setClipboardText(const QString &) override { }
    void offerClipboardText(std::function<QString()>) override { }
    HostPrinter &printer() override { std::abort(); }
    void setWindowAlpha(QWidget *, int) override { }
    void lookupHost(const QString &, QObject *, LookupDone) override { }

    QTemporaryDir folder;
};

// The main window with the document, the find dialog and the substring count dialog, and the
// reference copy of the text.
struct Setup
{
    BenchHost host;
    std::unique_ptr<Main> main;
    frmFind *find = nullptr;
    frmWordCount *wordCount = nullptr;
    QString reference;

    Setup()
    {
        reference = makeDocument();
        main = std::make_unique<Main>(host, host.folder.path());
        main->Form_Load(QString());
        main->txtTextArea->setText(reference);
        main->show();
        main->mnuFind_Click();
        find = main->findChild<frmFind *>();
        find->txtFindkey->setText(kFarKey);
        wordCount = new frmWordCount(main->module(), main.get());
        wordCount->txtWord->setText(kCountKey);
        wordCount->show();
    }

    TextBox &text() { return *main->txtTextArea; }

    // A change of the text that keeps every count: an x put before the first character, or taken
    // away again.
    void edit()
    {
        text().setSelStart(0);
        if (m_hasX)
            text().setSelLength(1);
        text().setSelText(m_hasX ? QString() : QStringLiteral("x"));
        m_hasX = !m_hasX;
    }

private:
    bool m_hasX = false;
};

Setup *setup = nullptr;

// ---- references: the same work on a QString already in memory ----

qsizetype referenceLineCount(const QString &text)
{
    qsizetype lines = 1;
    const qsizetype size = text.size();
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u'\r') {
            ++lines;
            if (i + 1 < size && data[i + 1] == u'\n')
                ++i;
        } else if (data[i] == u'\n') {
            ++lines;
        }
    }
    return lines;
}

qsizetype referenceCharCount(const QString &text)
{
    qsizetype characters = 0;
    for (const QChar ch : text)
        characters += ch != u'\r' && ch != u'\n';
    return characters;
}

qsizetype referenceOccurrences(const QString &text, const QString &key)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + key.size()))
        ++count;
    return count;
}

void BM_Reference_Find(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(setup->reference.indexOf(kFarKey));
}

void BM_Reference_LineCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceLineCount(setup->reference));
}

void BM_Reference_CharCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceCharCount(setup->reference));
}

void BM_Reference_SubstringCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceOccurrences(setup->reference, kCountKey));
}

// One copy of the text out of the box's store.
void BM_ToRawText(benchmark::State &state)
{
    for (auto _ : state) {
        QString raw = setup->text().textView().toString();
        benchmark::DoNotOptimize(raw.data());
    }
}

// Text of the box, as a tool reads it after an edit.
void BM_TextOfBox(benchmark::State &state)
{
    for (auto _ : state) {
        QString text = setup->text().text();
        benchmark::DoNotOptimize(text.data());
    }
}

// ---- the tools, through their windows ----

// Runs command once per round; with afterEdit, the text is edited before each round, untimed.
template<typename Command>
void runTool(benchmark::State &state, Command &&command)
{
    const bool afterEdit = state.range(0) != 0;
    command(); // reads the text, so the first unchanged round finds it kept
    for (auto _ : state) {
        state.PauseTiming();
        if (afterEdit)
            setup->edit();
        setup->text().setSelStart(0);
        state.ResumeTiming();
        command();
    }
}

void BM_Find(benchmark::State &state)
{
    runTool(state, [] { setup->find->cmdFindNext->click(); });
}

void BM_LineCount(benchmark::State &state)
{
    runTool(state, [] { setup->main->mnuLineCount_Click(); });
}

void BM_CharCount(benchmark::State &state)
{
    runTool(state, [] { setup->main->mnuCharCount_Click(); });
}

void BM_SubstringCount(benchmark::State &state)
{
    runTool(state, [] { setup->wordCount->cmdStart->click(); });
}

#define TOOL_BENCHMARK(name)                                                                       \
    BENCHMARK(name)->ArgName("afterEdit")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1)

BENCHMARK(BM_ToRawText)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_TextOfBox)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_Reference_Find)->Unit(benchmark::kMillisecond)->MinTime(1);
TOOL_BENCHMARK(BM_Find);
BENCHMARK(BM_Reference_LineCount)->Unit(benchmark::kMillisecond)->MinTime(1);
TOOL_BENCHMARK(BM_LineCount);
BENCHMARK(BM_Reference_CharCount)->Unit(benchmark::kMillisecond)->MinTime(1);
TOOL_BENCHMARK(BM_CharCount);
BENCHMARK(BM_Reference_SubstringCount)->Unit(benchmark::kMillisecond)->MinTime(1);
TOOL_BENCHMARK(BM_SubstringCount);

// Keeps each benchmark's time per round for the ratios printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Names end with "/min_time:…"; the ratios look them up without it.
            std::string name = run.benchmark_name();
            name = name.substr(0, name.rfind("/min_time:"));
            milliseconds[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints each tool against its goal; false when one misses it.
    bool printRatios() const
    {
        if (!milliseconds.count("BM_ToRawText"))
            return true; // a filtered run: nothing to compare
        const double raw = milliseconds.at("BM_ToRawText");
        bool allMet = true;
        std::printf(
            "\none copy of the document: %.1f ms; goal: unchanged <= 2 x reference, after an "
            "edit <= one copy + 2 x reference\n",
            raw);
        std::printf("%-16s %11s %11s %7s %11s %11s\n", "tool", "reference", "unchanged", "ratio",
            "after edit", "goal");
        for (const char *tool : {"Find", "LineCount", "CharCount", "SubstringCount"}) {
            if (!milliseconds.count(std::string("BM_Reference_") + tool)
                || !milliseconds.count(std::string("BM_") + tool + "/afterEdit:1"))
                continue;
            const double reference = milliseconds.at(std::string("BM_Reference_") + tool);
            const double unchanged = milliseconds.at(std::string("BM_") + tool + "/afterEdit:0");
            const double edited = milliseconds.at(std::string("BM_") + tool + "/afterEdit:1");
            const double goal = raw + 2 * reference;
            const bool met = unchanged <= 2 * reference && edited <= goal;
            allMet = allMet && met;
            std::printf("%-16s %9.1fms %9.1fms %6.2fx %9.1fms %9.1fms%s\n", tool, reference,
                unchanged, unchanged / reference, edited, goal, met ? "" : "  missed");
        }
        return allMet;
    }

    std::map<std::string, double> milliseconds;
};

// The tools must give the reference's answers, or the comparison means nothing.
bool toolsAgree()
{
    Setup &s = *setup;
    bool agree = true;
    const auto check = [&](const char *what, const QString &got, const QString &expected) {
        if (got != expected) {
            std::fprintf(stderr, "%s: got \"%s\", expected \"%s\"\n", what, qPrintable(got),
                qPrintable(expected));
            agree = false;
        }
    };
    s.text().setSelStart(0);
    s.find->cmdFindNext->click();
    check("find", QString::number(s.text().selStart()),
        QString::number(s.reference.indexOf(kFarKey)));
    s.main->mnuLineCount_Click();
    check("line count", s.host.lastPrompt.section(u'\r', 0, 0),
        QStringLiteral("行数：%1").arg(referenceLineCount(s.reference)));
    s.main->mnuCharCount_Click();
    check("character count", s.host.lastPrompt.section(u'\r', 0, 0),
        QStringLiteral("文字数：%1").arg(referenceCharCount(s.reference)));
    s.wordCount->cmdStart->click();
    check("substring count", s.wordCount->lblResult->text(),
        QString::number(referenceOccurrences(s.reference, kCountKey)));
    return agree;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Setup instance;
    setup = &instance;
    std::printf("Document: %lld UTF-16 units, %d lines, %lld hits of the count key\n",
        static_cast<long long>(instance.reference.size()), int(instance.text().breakCount() + 1),
        static_cast<long long>(referenceOccurrences(instance.reference, kCountKey)));
    if (!toolsAgree())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printRatios();
    std::printf(met ? "every goal met\n" : "a goal was missed\n");
    benchmark::Shutdown();
    return 0;
}
