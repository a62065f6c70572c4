// The 変換 commands and the detailed counts on the 100 MB document: each conversion of the whole
// text as one undo step and its undo, against a copy of the same text through TextStore::replace
// in one step; the counts against the line count of the same text. Then, without timing, the
// peak memory of each conversion against the memory of the document before it.

#include "BenchDocument.h"
#include "editor/Document.h"
#include "text/TextStore.h"
#include "tools/ConvertCommands.h"
#include "tools/DetailedCounts.h"
#include "tools/TextCounts.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

using namespace bench;

struct Kind
{
    const char *name;
    TextConversion conversion;
    // The conversion made first, untimed, so that this one has characters to change.
    std::optional<TextConversion> before;
};

const Kind kinds[] = {
    {"ToHalfWidth", TextConversion::FullWidthToHalfWidth, TextConversion::HalfWidthToFullWidth},
    {"ToFullWidth", TextConversion::HalfWidthToFullWidth, {}},
    {"KanaToFull", TextConversion::HalfWidthKanaToFullWidth,
        TextConversion::FullWidthKanaToHalfWidth},
    {"KanaToHalf", TextConversion::FullWidthKanaToHalfWidth, {}},
    {"ToKatakana", TextConversion::HiraganaToKatakana, {}},
    {"ToHiragana", TextConversion::KatakanaToHiragana, {}},
    {"ToLower", TextConversion::UpperToLower, TextConversion::LowerToUpper},
    {"ToUpper", TextConversion::LowerToUpper, {}},
    {"SortLines", TextConversion::SortAscending, {}},
    {"SortLinesDescending", TextConversion::SortDescending, {}},
    {"RemoveDuplicateLines", TextConversion::RemoveAdjacentDuplicateLines, {}},
    {"TrimTrailing", TextConversion::TrimTrailingBlanks, {}},
};

QString *reference = nullptr;

// The text as a form or a CSV export comes: here and there a full-width letter or digit, about
// one character in a thousand.
QString sparseFullWidth()
{
    QString text = *reference;
    for (qsizetype i = 0; i < text.size(); i += 1000) {
        while (i < text.size() && !(text[i].unicode() >= u'0' && text[i].unicode() <= u'z'))
            ++i;
        if (i < text.size())
            text[i] = QChar(char16_t(text[i].unicode() - 0x21 + 0xFF01));
    }
    return text;
}

// A document of the text as a conversion finds it, with no history.
void prepare(Document &document, const Kind &kind)
{
    document.setText(*reference);
    if (kind.before) {
        convertDocument(document, *kind.before, {});
        document.setText(document.text());
    }
}

void BM_Reference_CopyThroughReplace(benchmark::State &state)
{
    TextStore store;
    store.append(*reference);
    for (auto _ : state) {
        const QString copy = store.text();
        store.replace(0, store.length(), copy);
        benchmark::DoNotOptimize(store.length());
    }
}

void BM_Convert(benchmark::State &state, const Kind &kind)
{
    Document document;
    prepare(document, kind);
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertDocument(document, kind.conversion, {}));
        state.PauseTiming();
        document.undo();
        state.ResumeTiming();
    }
}

// The conversion of the text alone, without the document's step around it.
void BM_TextOnly(benchmark::State &state, const Kind &kind)
{
    Document document;
    prepare(document, kind);
    const QStringView text = document.textView();
    for (auto _ : state)
        benchmark::DoNotOptimize(convertText(kind.conversion, text, {}).text.size());
}

void BM_Undo(benchmark::State &state, const Kind &kind)
{
    Document document;
    prepare(document, kind);
    for (auto _ : state) {
        state.PauseTiming();
        const bool changed = convertDocument(document, kind.conversion, {});
        state.ResumeTiming();
        if (changed)
            document.undo();
    }
}

void BM_Convert_SparseToHalfWidth(benchmark::State &state)
{
    Document document;
    document.setText(sparseFullWidth());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            convertDocument(document, TextConversion::FullWidthToHalfWidth, {}));
        state.PauseTiming();
        document.undo();
        state.ResumeTiming();
    }
}

void BM_Reference_LineCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextCounts::of(*reference));
}

void BM_DetailedCounts(benchmark::State &state)
{
    Document document;
    document.setText(*reference);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DetailedCounts::of(document.store().spans()));
        benchmark::DoNotOptimize(encodedSizeOf(document));
    }
}

// The two halves of the detailed counts apart: the pass over the text, and the bytes of a save.
void BM_CountsPass(benchmark::State &state)
{
    Document document;
    document.setText(*reference);
    for (auto _ : state)
        benchmark::DoNotOptimize(DetailedCounts::of(document.store().spans()));
}

void BM_CountsBytes(benchmark::State &state)
{
    Document document;
    document.setText(*reference);
    for (auto _ : state)
        benchmark::DoNotOptimize(encodedSizeOf(document));
}

// The resident memory of this process now, or at its peak since the last reset, in KiB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Each conversion's peak against the memory of the document it converts: the document's is
// what the process grew by when it was made (the reference text, alive throughout, left out),
// the ratio (document + what the conversion took at its peak) / document.
void memoryRun()
{
    const auto measure = [](const char *name, const std::function<void()> &prepareStep,
                             const std::function<void()> &step) {
        const qint64 baseline = statusKiB("VmRSS:");
        prepareStep();
        resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        step();
        const qint64 peak = statusKiB("VmHWM:");
        std::printf("memory %s: document %lld KiB, peak %lld KiB over it, %.2fx\n", name,
            static_cast<long long>(before - baseline), static_cast<long long>(peak - before),
            double(peak - baseline) / double(before - baseline));
    };
    {
        TextStore store;
        measure(
            "CopyThroughReplace", [&] { store.append(*reference); },
            [&] {
                const QString copy = store.text();
                store.replace(0, store.length(), copy);
            });
    }
    {
        Document document;
        measure(
            "SparseToHalfWidth", [&] { document.setText(sparseFullWidth()); },
            [&] { convertDocument(document, TextConversion::FullWidthToHalfWidth, {}); });
    }
    for (const Kind &kind : kinds) {
        Document document;
        measure(
            kind.name, [&] { prepare(document, kind); },
            [&] { convertDocument(document, kind.conversion, {}); });
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QString text = makeDocument();
    reference = &text;
    std::printf("Document: %lld UTF-16 units\n", static_cast<long long>(text.size()));
    benchmark::RegisterBenchmark("BM_Reference_CopyThroughReplace", BM_Reference_CopyThroughReplace)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    for (const Kind &kind : kinds) {
        benchmark::RegisterBenchmark(
            (std::string("BM_Convert_") + kind.name).c_str(), BM_Convert, kind)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_TextOnly_") + kind.name).c_str(), BM_TextOnly, kind)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Undo_") + kind.name).c_str(), BM_Undo, kind)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Convert_SparseToHalfWidth", BM_Convert_SparseToHalfWidth)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Reference_LineCount", BM_Reference_LineCount)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DetailedCounts", BM_DetailedCounts)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CountsPass", BM_CountsPass)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CountsBytes", BM_CountsBytes)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    memoryRun();
    benchmark::Shutdown();
    return 0;
}
