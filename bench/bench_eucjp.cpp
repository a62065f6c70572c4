// The EUC-JP codec against glibc's iconv "EUC-JP-MS" on the same generated 100 MB of Japanese
// text with CR LF lines, both ways. Figures are in MB/s of EUC-JP bytes; the ratios at the end
// compare figures of this one run.

#include "BenchCodec.h"
#include "text/DocumentCodec.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace bench;

// Runs of hiragana, kanji of JIS level 1, katakana, ASCII words and punctuation, now and then
// half-width katakana, in lines of 20 to 120 characters.
QByteArray makeEucJpText()
{
    std::vector<QByteArray> kana, katakana, kanji, halfWidth, ascii, punctuation;
    for (int cell = 0xA1; cell <= 0xF3; ++cell)
        kana.push_back(QByteArray("\xA4").append(char(cell)));
    for (int cell = 0xA1; cell <= 0xF6; ++cell)
        katakana.push_back(QByteArray("\xA5").append(char(cell)));
    // Row 0xCF, the last of level 1, is only partly filled, so the loop stops at 0xCE: 31 rows of
    // 94 cells give 2914 kanji with no unassigned pair among them.
    for (int row = 0xB0; row <= 0xCE; ++row)
        for (int cell = 0xA1; cell <= 0xFE; ++cell)
            kanji.push_back(QByteArray().append(char(row)).append(char(cell)));
    // In EUC-JP a half-width katakana takes two bytes, the shift byte 0x8E and then its own code.
    for (int cell = 0xA1; cell <= 0xDF; ++cell)
        halfWidth.push_back(QByteArray("\x8E").append(char(cell)));
    for (const char c :
        std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:-/()"))
        ascii.push_back(QByteArray(1, c));
    for (const char *p : {"\xA1\xA2", "\xA1\xA3", "\xA1\xD6", "\xA1\xD7", "\xA1\xA6"})
        punctuation.push_back(p);
    // The first numbers of the rows add up to 100. The vectors are passed by address, so they have
    // to live until makeRunText returns.
    return makeRunText(51932,
        {{40, &kana, 1, 6}, {25, &kanji, 1, 4}, {10, &katakana, 2, 6}, {20, &ascii, 1, 10},
            {4, &punctuation, 1, 1}, {1, &halfWidth, 2, 5}});
}

// Members are initialised in the order they are declared, and utf16 is decoded from euc, so euc
// must stay first.
struct Corpus
{
    QByteArray euc = makeEucJpText();
    QString utf16 = [this] {
        StreamDecoder decoder(Encoding::EucJp);
        // Decoding and finishing are separate statements because the operands of + may be
        // evaluated in either order, and finish() has to come after decode().
        QString text = decoder.decode(euc);
        return text + decoder.finish();
    }();
};

const Corpus &corpus()
{
    // Built at the first call, which main makes before the benchmarks start, so that neither
    // generating nor decoding the text falls into a timed loop.
    static const Corpus instance;
    return instance;
}

void setBytes(benchmark::State &state)
{
    // Encoding is also counted in EUC-JP bytes, not in the UTF-16 it reads, so the rates of both
    // directions have the same unit.
    state.SetBytesProcessed(state.iterations() * corpus().euc.size());
}

void BM_DecodeEucJpVelmora(benchmark::State &state)
{
    const QByteArray &bytes = corpus().euc;
    // No character of the corpus gives more units than it has bytes: an ASCII byte becomes one
    // unit, a two-byte kana or kanji also one.
    std::vector<char16_t> text(bytes.size() + 16);
    for (auto _ : state) {
        // A new output each round puts the cursor back at the start of the buffer; carried over,
        // it would run past the end in the second round.
        DecodeOutput out;
        out.begin = out.cursor = text.data();
        decodeEucJp(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true, out);
        benchmark::DoNotOptimize(out.cursor);
    }
    setBytes(state);
}

void BM_DecodeEucJpIconv(benchmark::State &state)
{
    const QByteArray &bytes = corpus().euc;
    // iconv counts its output in bytes, and one ASCII byte becomes a two-byte unit, hence twice
    // the input.
    std::vector<char> text(2 * bytes.size());
    // Naming the byte order keeps glibc from writing a byte order mark, which plain "UTF-16" would
    // put before the text. The converter is opened outside the loop, so its set-up is not timed.
    iconv_t converter = iconv_open("UTF-16LE", "EUC-JP-MS");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            runIconv(converter, bytes.constData(), bytes.size(), text.data(), text.size()));
    iconv_close(converter);
    setBytes(state);
}

void BM_EncodeEucJpVelmora(benchmark::State &state)
{
    const QString &text = corpus().utf16;
    QByteArray bytes;
    for (auto _ : state) {
        // Emptied but not freed: the rounds after the first write into memory that is already
        // there, much as iconv gets a ready buffer.
        bytes.resize(0);
        encodeEucJp(text, Unmappable::Question, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    setBytes(state);
}

void BM_EncodeEucJpIconv(benchmark::State &state)
{
    const QString &text = corpus().utf16;
    // An EUC-JP character takes at most three bytes, so three for each UTF-16 unit is enough.
    std::vector<char> bytes(3 * text.size());
    iconv_t converter = iconv_open("EUC-JP-MS", "UTF-16LE");
    for (auto _ : state)
        benchmark::DoNotOptimize(runIconv(converter, reinterpret_cast<const char *>(text.utf16()),
            text.size() * 2, bytes.data(), bytes.size()));
    iconv_close(converter);
    setBytes(state);
}

// The medians of BM_EucJpInTurns by name, printed once the run is over.
std::map<std::string, double> &inTurns()
{
    // Stays empty when a filter leaves BM_EucJpInTurns out, which is how main knows whether to
    // print the line.
    static std::map<std::string, double> medians;
    return medians;
}

// The goal's figures: each round all four conversions one after the other, so that a change of
// the machine's load weighs on ours and iconv's alike; the medians of the rounds, in ms.
void BM_EucJpInTurns(benchmark::State &state)
{
    const QByteArray &bytes = corpus().euc;
    const QString &utf16 = corpus().utf16;
    std::vector<char16_t> decoded(bytes.size() + 16);
    std::vector<char> wide(2 * bytes.size());
    QByteArray encoded;
    std::vector<char> narrow(3 * utf16.size());
    iconv_t decoder = iconv_open("UTF-16LE", "EUC-JP-MS");
    iconv_t encoder = iconv_open("EUC-JP-MS", "UTF-16LE");
    std::map<std::string, std::vector<double>> times;
    // Runs one conversion and files its time under the name, from nanoseconds to milliseconds:
    // 25,000,000 ns is stored as 25.0.
    const auto timed = [&](const char *name, const auto &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        times[name].push_back(timer.nsecsElapsed() / 1e6);
    };
    // The library's own time for this benchmark is the sum of all four conversions; the separate
    // figures come from the times map.
    for (auto _ : state) {
        timed("decode_ms", [&] {
            DecodeOutput out;
            out.begin = out.cursor = decoded.data();
            decodeEucJp(
                reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true, out);
            benchmark::DoNotOptimize(out.cursor);
        });
        timed("decode_iconv_ms", [&] {
            benchmark::DoNotOptimize(
                runIconv(decoder, bytes.constData(), bytes.size(), wide.data(), wide.size()));
        });
        timed("encode_ms", [&] {
            encoded.resize(0);
            encodeEucJp(utf16, Unmappable::Question, encoded);
            benchmark::DoNotOptimize(encoded.data());
        });
        timed("encode_iconv_ms", [&] {
            benchmark::DoNotOptimize(
                runIconv(encoder, reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2,
                    narrow.data(), narrow.size()));
        });
    }
    iconv_close(decoder);
    iconv_close(encoder);
    for (auto &[name, values] : times) {
        std::sort(values.begin(), values.end());
        // With 11 rounds the index is 5, the sixth smallest value, with five on either side.
        inTurns()[name] = values[values.size() / 2];
    }
    inTurns()["rounds"] = double(state.iterations());
}

BENCHMARK(BM_DecodeEucJpVelmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeEucJpIconv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeEucJpVelmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeEucJpIconv)->Unit(benchmark::kMillisecond)->MinTime(2);
// The count is fixed and odd, so the median is a round that was really measured.
BENCHMARK(BM_EucJpInTurns)->Unit(benchmark::kMillisecond)->Iterations(11);

// Both converters must give the same result, or the comparison means nothing.
bool convertersAgree()
{
    const Corpus &data = corpus();
    std::vector<char> viaIconv(2 * data.euc.size());
    iconv_t converter = iconv_open("UTF-16LE", "EUC-JP-MS");
    // iconv_open reports failure as -1, not null, for instance where the system lacks this
    // conversion; main then stops before any benchmark.
    if (converter == iconv_t(-1))
        return false;
    const size_t written = runIconv(
        converter, data.euc.constData(), data.euc.size(), viaIconv.data(), viaIconv.size());
    iconv_close(converter);
    QByteArray back;
    encodeEucJp(data.utf16, Unmappable::Question, back);
    // The order matters: written is in bytes, and once it equals twice the unit count, memcmp
    // stays inside both buffers. Encoding is checked by the way back, which must give the corpus
    // byte for byte.
    return written == size_t(data.utf16.size()) * 2
        && std::memcmp(viaIconv.data(), data.utf16.utf16(), written) == 0 && back == data.euc;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("Corpus: %lld bytes of EUC-JP\n", static_cast<long long>(corpus().euc.size()));
    if (!convertersAgree()) {
        std::fprintf(stderr, "the converters disagree on the corpus\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rates are in millions of bytes a second, and each ratio is ours over iconv's: 1500 against
    // 1000 prints 1.50x, so above 1 ours is faster.
    std::printf("\nMB/s of EUC-JP bytes: decode ours %.0f, iconv %.0f (%.2fx); encode ours %.0f, "
                "iconv %.0f (%.2fx)\n",
        reporter.rate("BM_DecodeEucJpVelmora") / 1e6, reporter.rate("BM_DecodeEucJpIconv") / 1e6,
        reporter.rate("BM_DecodeEucJpVelmora") / reporter.rate("BM_DecodeEucJpIconv"),
        reporter.rate("BM_EncodeEucJpVelmora") / 1e6, reporter.rate("BM_EncodeEucJpIconv") / 1e6,
        reporter.rate("BM_EncodeEucJpVelmora") / reporter.rate("BM_EncodeEucJpIconv"));
    // These are times, not rates, so here the smaller figure is the faster one.
    if (std::map<std::string, double> &medians = inTurns(); !medians.empty()) {
        std::printf("EUC-JP in turns, medians of %.0f rounds: decode ours %.1f ms, iconv %.1f ms; "
                    "encode ours %.1f ms, iconv %.1f ms\n",
            medians["rounds"], medians["decode_ms"], medians["decode_iconv_ms"],
            medians["encode_ms"], medians["encode_iconv_ms"]);
    }
    benchmark::Shutdown();
    return 0;
}
