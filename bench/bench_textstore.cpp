// The text store on a generated document of about 100 MB (57 M UTF-16 units of Japanese and
// ASCII in 1.5 M CR LF lines): loading it in 2 MiB pieces against memcpy of the same units, and
// keys typed in the middle of it. The append figures are in MB/s of UTF-16; the keys in time per
// key.

#include "text/TextStore.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr qsizetype kUnits = 57 * 1000 * 1000;
constexpr qsizetype kPiece = 1024 * 1024; // 2 MiB of UTF-16
constexpr qsizetype kCutLength = 10000; // as a load cuts, though no line here is that long

// Lines of 5 to 60 characters: runs of hiragana, kanji, katakana and ASCII words.
QString makeText()
{
    std::mt19937 random(57);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    QString text;
    text.reserve(kUnits + 128);
    while (text.size() < kUnits) {
        const int length = between(5, 60);
        for (int written = 0; written < length;) {
            const int run = between(1, 6);
            char16_t first, last;
            switch (between(0, 3)) {
            case 0:
                first = u'ぁ', last = u'ゖ';
                break;
            case 1:
                first = u'一', last = u'龥';
                break;
            case 2:
                first = u'ァ', last = u'ヶ';
                break;
            default:
                first = u'a', last = u'z';
            }
            for (int i = 0; i < run; ++i, ++written)
                text.append(QChar(char16_t(between(first, last))));
            if (first == u'a')
                text.append(u' ');
        }
        text.append(u"\r\n");
    }
    return text;
}

const QString &document()
{
    static const QString text = makeText();
    return text;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * document().size() * qsizetype(sizeof(char16_t)));
}

template<typename Sink>
void inPieces(Sink &&sink)
{
    const QStringView text = document();
    for (qsizetype at = 0; at < text.size(); at += kPiece)
        sink(text.sliced(at, std::min(kPiece, text.size() - at)));
}

// The least a load can do: copy the pieces into a buffer that is already there.
void BM_MemcpyIntoPreallocated(benchmark::State &state)
{
    std::vector<char16_t> buffer(document().size());
    for (auto _ : state) {
        char16_t *out = buffer.data();
        inPieces([&](QStringView piece) {
            std::memcpy(out, piece.utf16(), piece.size() * sizeof(char16_t));
            out += piece.size();
        });
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

// The same into memory fresh from the system, as a reserved store's is: the pages come in as the
// copy writes them.
void BM_MemcpyIntoFresh(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<char16_t[]> buffer(new char16_t[document().size()]);
        char16_t *out = buffer.get();
        inPieces([&](QStringView piece) {
            std::memcpy(out, piece.utf16(), piece.size() * sizeof(char16_t));
            out += piece.size();
        });
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_AppendReserved(benchmark::State &state)
{
    qsizetype rows = 0;
    for (auto _ : state) {
        TextStore store;
        store.reserve(document().size());
        inPieces([&](QStringView piece) { store.append(piece, kCutLength); });
        rows = store.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    setBytes(state);
}

// A load that does not know the size beforehand.
void BM_AppendGrowing(benchmark::State &state)
{
    for (auto _ : state) {
        TextStore store;
        inPieces([&](QStringView piece) { store.append(piece, kCutLength); });
        benchmark::DoNotOptimize(store.rowCount());
    }
    setBytes(state);
}

TextStore &loadedStore()
{
    static TextStore store;
    if (store.isEmpty()) {
        store.reserve(document().size());
        inPieces([&](QStringView piece) { store.append(piece, kCutLength); });
    }
    return store;
}

// One key after another at a caret in the middle of the document, as typing goes.
void typeInMiddle(benchmark::State &state, QStringView key)
{
    TextStore &store = loadedStore();
    qsizetype caret = store.rowStart(store.rowCount() / 2) + 3;
    store.replace(caret, 0, u"x"); // the gaps come here once, outside the timing
    ++caret;
    for (auto _ : state) {
        store.replace(caret, 0, key);
        caret += key.size();
    }
    state.counters["rows"] = double(store.rowCount());
}

void BM_TypeCharacterInMiddle(benchmark::State &state)
{
    typeInMiddle(state, u"あ");
}

void BM_TypeEnterInMiddle(benchmark::State &state)
{
    typeInMiddle(state, u"\r\n");
}

// Backspace over a character and typing it again, so the document keeps its size.
void BM_BackspaceAndRetypeInMiddle(benchmark::State &state)
{
    TextStore &store = loadedStore();
    const qsizetype caret = store.rowStart(store.rowCount() / 3) + 2;
    for (auto _ : state) {
        store.replace(caret - 1, 1, {});
        store.replace(caret - 1, 0, u"z");
    }
}

} // namespace

BENCHMARK(BM_MemcpyIntoPreallocated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyIntoFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendReserved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendGrowing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCharacterInMiddle)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TypeEnterInMiddle)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BackspaceAndRetypeInMiddle)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
