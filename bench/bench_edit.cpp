// The edit menu's commands on a 100 MB document in the main window: すべて置換 of a two-character
// key with a few hundred thousand hits (one undo step, the view told of it), and 次を検索 (F3)
// from the start to a match near the end, with the store's gap at the end of the text and, after
// an edit, near its start. The references, in the same run: QString::replace of the same key in
// a copy of the text, and QStringView::indexOf of the far key.

#include "BenchDocument.h"
#include "host/HostServices.h"
#include "main/Main.h"
#include "tools/FindKeys.h"
#include "tools/frmReplace.h"
#include "ui/TextBox.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

using namespace bench;

const QString kReplacement = QStringLiteral("置き換え");
const QString kSameLength = QStringLiteral("置換");

struct Setup
{
    BenchHost host {vbOK};
    std::unique_ptr<Main> main;
    frmReplace *replace = nullptr;
    QString reference;

    Setup()
    {
        reference = makeDocument();
        main = std::make_unique<Main>(host, host.folder.path());
        main->Form_Load(QString());
        main->txtTextArea->setText(reference);
        main->show();
        main->mnuReplace_Click();
        replace = main->findChild<frmReplace *>();
        replace->txtFindkey->setText(kLineKey);
        replace->txtReplaceWith->setText(kReplacement);
        FindKeys::setFindWhat(main->module().folders.userSettingsFile(), kFarKey);
    }

    TextBox &text() { return *main->txtTextArea; }
};

Setup *setup = nullptr;

void BM_Reference_Replace(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QString copy = setup->reference;
        copy.detach();
        state.ResumeTiming();
        copy.replace(kLineKey, kReplacement);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Through the dialog's button; the undo that puts the text back is not timed.
void BM_ReplaceAll(benchmark::State &state)
{
    for (auto _ : state) {
        setup->replace->cmdReplaceAll->click();
        state.PauseTiming();
        setup->text().undo();
        state.ResumeTiming();
    }
}

// The same with a replacement of the key's own length, which QString::replace makes in place.
void BM_Reference_ReplaceSameLength(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QString copy = setup->reference;
        copy.detach();
        state.ResumeTiming();
        copy.replace(kLineKey, kSameLength);
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_ReplaceAllSameLength(benchmark::State &state)
{
    setup->replace->txtReplaceWith->setText(kSameLength);
    // Once before the timing: the command must give the reference's answer, and the new
    // replacement is remembered in the settings file (a synced write, which the other one had in
    // commandsAgree).
    setup->replace->cmdReplaceAll->click();
    QString replaced = setup->reference;
    replaced.replace(kLineKey, kSameLength);
    if (setup->text().textView() != replaced)
        state.SkipWithError("replace-all made another text");
    replaced.clear();
    setup->text().undo();
    for (auto _ : state) {
        setup->replace->cmdReplaceAll->click();
        state.PauseTiming();
        setup->text().undo();
        state.ResumeTiming();
    }
    setup->replace->txtReplaceWith->setText(kReplacement);
}

void BM_Reference_Find(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QStringView(setup->reference).indexOf(kFarKey));
}

// F3 from the start; with afterEdit, a character was put in near the start and taken away again,
// so the store's gap stands there and the search reads the text in two runs.
void BM_FindNext(benchmark::State &state)
{
    FindKeys::setFindWhat(setup->main->module().folders.userSettingsFile(), kFarKey);
    if (state.range(0) != 0) {
        setup->text().setSelStart(10);
        setup->text().setSelText(QStringLiteral("x"));
        setup->text().undo();
    }
    for (auto _ : state) {
        state.PauseTiming();
        setup->text().setSelStart(0);
        state.ResumeTiming();
        setup->main->mnuFindNext_Click();
    }
}

// The find options: F3 without case through 100 MB against Qt's own search without case, and F3
// by a pattern against PCRE2's JIT matching that pattern over the same text, compiled as the find
// compiles it (each time: a pattern changes with each search the user makes).
const QString kFarPattern = QStringLiteral("終端.目印");

void BM_Reference_FindCaseInsensitive(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QStringView(setup->reference).indexOf(kFarKey, 0, Qt::CaseInsensitive));
}

void BM_Reference_FindPcre2(benchmark::State &state)
{
    const QStringView text = setup->reference;
    for (auto _ : state) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kFarPattern.utf16()),
            PCRE2_SIZE(kFarPattern.size()),
            PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP | PCRE2_MULTILINE, &error, &offset,
            nullptr);
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        pcre2_match_data *data = pcre2_match_data_create_from_pattern(code, nullptr);
        benchmark::DoNotOptimize(pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.utf16()),
            PCRE2_SIZE(text.size()), 0, PCRE2_NOTEMPTY, data, nullptr));
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
}

// F3 from the start with the options given, the key as given.
void findNextWith(benchmark::State &state, const QString &key, const FindOptions &options)
{
    const QString settings = setup->main->module().folders.userSettingsFile();
    FindKeys::setFindWhat(settings, key);
    FindKeys::setOptions(settings, options);
    for (auto _ : state) {
        state.PauseTiming();
        setup->text().setSelStart(0);
        state.ResumeTiming();
        setup->main->mnuFindNext_Click();
    }
    if (setup->text().selStart() != setup->reference.indexOf(kFarKey))
        state.SkipWithError("F3 found another place");
    FindKeys::setFindWhat(settings, kFarKey);
    FindKeys::setOptions(settings, FindOptions());
}

void BM_FindNextCaseInsensitive(benchmark::State &state)
{
    FindOptions options;
    options.matchCase = false;
    findNextWith(state, kFarKey, options);
}

void BM_FindNextRegex(benchmark::State &state)
{
    FindOptions options;
    options.regex = true;
    findNextWith(state, kFarPattern, options);
}

BENCHMARK(BM_Reference_FindCaseInsensitive)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FindNextCaseInsensitive)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Reference_FindPcre2)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FindNextRegex)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK(BM_Reference_Replace)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reference_ReplaceSameLength)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplaceAllSameLength)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reference_Find)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FindNext)
    ->ArgName("afterEdit")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The commands must give the reference's answers, or the comparison means nothing.
bool commandsAgree()
{
    Setup &s = *setup;
    bool agree = true;
    s.text().setSelStart(0);
    s.main->mnuFindNext_Click();
    if (s.text().selStart() != s.reference.indexOf(kFarKey)) {
        std::fprintf(stderr, "F3 found %lld\n", static_cast<long long>(s.text().selStart()));
        agree = false;
    }
    QString replaced = s.reference;
    replaced.replace(kLineKey, kReplacement);
    s.replace->cmdReplaceAll->click();
    if (s.text().textView() != replaced) {
        std::fprintf(stderr, "replace-all made another text\n");
        agree = false;
    }
    s.text().undo();
    if (s.text().textView() != s.reference) {
        std::fprintf(stderr, "undo did not put the text back\n");
        agree = false;
    }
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
    std::printf("Document: %lld UTF-16 units, %lld hits of the key\n",
        static_cast<long long>(instance.reference.size()),
        static_cast<long long>(instance.reference.count(kLineKey)));
    if (!commandsAgree())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
