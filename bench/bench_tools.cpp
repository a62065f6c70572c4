// The text tools on a 100 MB document loaded in the main window: Find Next from the start to a
// match near the end, the line and character counts, and a substring count of a two-character key
// with a few hundred thousand hits. Each is measured twice, with nothing edited since the last
// command and just after an edit, against the same search or count on a QString already in memory
// (the reference). After an edit a tool must read Text once, so one copy of the same document is
// measured too; the ratios at the end compare figures of this one run.

#include "BenchDocument.h"
#include "host/HostServices.h"
#include "main/Main.h"
#include "tools/TextSearch.h"
#include "tools/frmFind.h"
#include "tools/frmWordCount.h"
#include "ui/TextBox.h"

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

using namespace bench;

// The main window with the document, the find dialog and the substring count dialog, and the
// reference copy of the text.
struct Setup
{
    BenchHost host {vbCancel};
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
        wordCount->txtWord->setText(kLineKey);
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
        benchmark::DoNotOptimize(referenceOccurrences(setup->reference, kLineKey));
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
        QString::number(referenceOccurrences(s.reference, kLineKey)));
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
        static_cast<long long>(referenceOccurrences(instance.reference, kLineKey)));
    if (!toolsAgree())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printRatios();
    std::printf(met ? "every goal met\n" : "a goal was missed\n");
    benchmark::Shutdown();
    return 0;
}
