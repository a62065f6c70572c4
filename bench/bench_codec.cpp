// The CP932 codec against glibc's iconv "CP932" and memcpy, on the same generated 100 MB of
// Japanese text with CR LF lines. Every figure is in MB/s of CP932 bytes; the ratios at the end
// compare figures of this one run.

#include "BenchCodec.h"
#include "text/DecodeInParts.h"
#include "text/DocumentCodec.h"
#include "text/EncodingUtf.h"
#include "text/EucJpCodec.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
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

// Lines of 20 to 120 characters made of runs, the way Japanese notes and logs look: hiragana,
// kanji of JIS level 1, katakana, ASCII words and numbers, punctuation, now and then half-width
// katakana.
QByteArray makeCp932Text()
{
    std::vector<QByteArray> kana, katakana, kanji, halfWidth, ascii;
    const auto code = [](quint16 value) {
        return value >= 0x100 ? QByteArray().append(char(value >> 8)).append(char(value))
                              : QByteArray(1, char(value));
    };
    for (quint16 value = 0x829F; value <= 0x82F1; ++value)
        kana.push_back(code(value));
    for (quint16 value = 0x8340; value <= 0x8396; ++value)
        if (value != 0x837F)
            katakana.push_back(code(value));
    for (quint16 lead = 0x88; lead <= 0x98; ++lead)
        for (quint16 trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F && (lead != 0x88 || trail >= 0x9F) && (lead != 0x98 || trail <= 0x72))
                kanji.push_back(code(quint16(lead << 8 | trail)));
    for (quint16 value = 0xA1; value <= 0xDF; ++value)
        halfWidth.push_back(code(value));
    for (const char c :
        std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        ascii.push_back(code(uchar(c)));
    std::vector<QByteArray> punctuation, asciiPunctuation;
    for (const quint16 value : {0x8141, 0x8142, 0x8175, 0x8176, 0x8145, 0x8148})
        punctuation.push_back(code(value));
    for (const char c : std::string("   .,:-/()"))
        asciiPunctuation.push_back(code(uchar(c)));
    return makeRunText(932,
        {{40, &kana, 1, 6}, {25, &kanji, 1, 4}, {10, &katakana, 2, 6}, {15, &ascii, 1, 10},
            {5, &asciiPunctuation, 1, 2}, {4, &punctuation, 1, 1}, {1, &halfWidth, 2, 5}});
}

// Members are initialised in the order of their declaration, and utf16 is decoded from cp932, so
// cp932 must stay first. The UTF-16 text comes from the codec under test, which is why
// convertersAgree compares it with iconv before anything is timed.
struct Corpus
{
    QByteArray cp932 = makeCp932Text();
    QString utf16 = decodeDocument(cp932).text;
};

// Built on the first call, which main makes when it prints the sizes, so no benchmark's time
// includes generating or decoding the corpus.
const Corpus &corpus()
{
    static const Corpus instance;
    return instance;
}

// Encoders are counted by the CP932 bytes they produce, not by their UTF-16 input, so that rates
// in both directions share one unit. Call it after the timing loop, when the iteration count is
// complete.
void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * corpus().cp932.size());
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray &bytes = corpus().cp932;
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.constData(), bytes.size());
        // Together with ClobberMemory this makes the compiler treat the copied bytes as read;
        // otherwise it could drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_DecodeVelmora(benchmark::State &state)
{
    const QByteArray &bytes = corpus().cp932;
    // One unit per byte is enough, as a character of the corpus takes one or two bytes and becomes
    // one UTF-16 unit. Allocated outside the loop, so the decoder is timed without it.
    std::vector<char16_t> text(bytes.size());
    for (auto _ : state) {
        DuplicateForms seen; // as a load does
        DecodeOutput out;
        out.begin = out.cursor = text.data();
        decodeCp932(
            reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true, out, &seen);
        benchmark::DoNotOptimize(out.cursor);
    }
    setBytes(state);
}

// The whole path of a load: a QString allocated for the text, and the forms met.
void BM_DecodeVelmoraDocument(benchmark::State &state)
{
    for (auto _ : state) {
        DecodedDocument document = decodeDocument(corpus().cp932);
        benchmark::DoNotOptimize(document.text.data());
    }
    setBytes(state);
}

void BM_DecodeIconv(benchmark::State &state)
{
    const QByteArray &bytes = corpus().cp932;
    // Two output bytes for each input byte: a single-byte character becomes one UTF-16 unit of two
    // bytes.
    std::vector<char> text(2 * bytes.size());
    // Naming the byte order keeps iconv from writing a byte order mark, which would break the
    // comparison with a QString's units.
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            runIconv(converter, bytes.constData(), bytes.size(), text.data(), text.size()));
    iconv_close(converter);
    setBytes(state);
}

void BM_EncodeVelmora(benchmark::State &state)
{
    const QString &text = corpus().utf16;
    QByteArray bytes;
    for (auto _ : state) {
        bytes.resize(0); // keeps the buffer of the last round
        encodeCp932(text, {}, Unmappable::Question, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    setBytes(state);
}

void BM_EncodeIconv(benchmark::State &state)
{
    const QString &text = corpus().utf16;
    // A UTF-16 unit becomes at most two CP932 bytes.
    std::vector<char> bytes(2 * text.size());
    iconv_t converter = iconv_open("CP932", "UTF-16LE");
    for (auto _ : state)
        benchmark::DoNotOptimize(runIconv(converter, reinterpret_cast<const char *>(text.utf16()),
            text.size() * 2, bytes.data(), bytes.size()));
    iconv_close(converter);
    setBytes(state);
}

// UTF-8 documents take the same road; Qt's own UTF-8 decoder (which keeps no bad bytes) is the
// reference there.
const QByteArray &utf8Text()
{
    // Made on the first call, which the benchmarks place outside their timing loops. Kana and
    // kanji take three bytes here against two in CP932, so rates in UTF-8 bytes can't be set
    // beside the CP932 ones.
    static const QByteArray bytes = corpus().utf16.toUtf8();
    return bytes;
}

void BM_DecodeUtf8Velmora(benchmark::State &state)
{
    const QByteArray &bytes = utf8Text();
    // UTF-8 never yields more units than it has bytes; even a four-byte sequence gives only two.
    std::vector<char16_t> text(bytes.size());
    for (auto _ : state) {
        DecodeOutput out;
        out.begin = out.cursor = text.data();
        decodeUtf8(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), true, out);
        benchmark::DoNotOptimize(out.cursor);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_DecodeUtf8Qt(benchmark::State &state)
{
    const QByteArray &bytes = utf8Text();
    for (auto _ : state) {
        QString text = QString::fromUtf8(bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// Bytes of one encoding read in another in the pieces of a load, as re-opening a file in another
// encoding does: pairs, single bytes and escapes in no order the processor could guess. In one
// run on one thread, and in parts side by side as a load decodes them (wall time).
void decodeAsOther(
    benchmark::State &state, const QByteArray &bytes, Encoding encoding, bool inParts)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    constexpr qsizetype piece = 1 << 21;
    std::vector<char16_t> text(bytes.size());
    for (auto _ : state) {
        DuplicateForms seen;
        DecodeOutput out;
        out.begin = out.cursor = text.data();
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            const qsizetype size = qMin(piece, bytes.size() - at);
            if (inParts)
                decodeInParts(encoding, data + at, size, true, out, &seen);
            else if (encoding == Encoding::Cp932)
                decodeCp932(data + at, size, true, out, &seen);
            else
                decodeEucJp(data + at, size, true, out);
        }
        benchmark::DoNotOptimize(out.cursor);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

template<bool InParts>
void decodeUtf8BytesAsCp932(benchmark::State &state)
{
    decodeAsOther(state, utf8Text(), Encoding::Cp932, InParts);
}

template<bool InParts>
void decodeCp932BytesAsEucJp(benchmark::State &state)
{
    decodeAsOther(state, corpus().cp932, Encoding::EucJp, InParts);
}

// Writing UTF-8: the vector encoder against its one-unit loop and Qt's own encoder.
template<Unencodable (*encode)(QStringView, Unmappable, QByteArray &)>
void encodeUtf8With(benchmark::State &state)
{
    // The encoder is a template argument, so both of our encoders run through the same loop and
    // differ in nothing but the function called.
    const QString &text = corpus().utf16;
    QByteArray bytes;
    for (auto _ : state) {
        bytes.resize(0); // keeps the buffer of the last round
        encode(text, Unmappable::Question, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * utf8Text().size());
}

void BM_EncodeUtf8Velmora(benchmark::State &state)
{
    encodeUtf8With<encodeUtf8>(state);
}

void BM_EncodeUtf8Scalar(benchmark::State &state)
{
    encodeUtf8With<encodeUtf8Scalar>(state);
}

void BM_EncodeUtf8Qt(benchmark::State &state)
{
    const QString &text = corpus().utf16;
    // Each round allocates a new array, while encodeUtf8With reuses one buffer.
    for (auto _ : state) {
        QByteArray bytes = text.toUtf8();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * utf8Text().size());
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeVelmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeVelmoraDocument)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeIconv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeVelmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeIconv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeUtf8Velmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeUtf8Qt)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(decodeUtf8BytesAsCp932<false>)
    ->Name("BM_DecodeUtf8AsCp932")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(decodeUtf8BytesAsCp932<true>)
    ->Name("BM_DecodeUtf8AsCp932InParts")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK(decodeCp932BytesAsEucJp<false>)
    ->Name("BM_DecodeCp932AsEucJp")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK(decodeCp932BytesAsEucJp<true>)
    ->Name("BM_DecodeCp932AsEucJpInParts")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK(BM_EncodeUtf8Velmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeUtf8Scalar)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeUtf8Qt)->Unit(benchmark::kMillisecond)->MinTime(2);

// The ratios after the table, from the figures of this run.
void printRatios(const RatioReporter &reporter)
{
    std::printf("\nMB/s of CP932 bytes: memcpy %.0f; decode ours %.0f, iconv %.0f; encode ours "
                "%.0f, iconv %.0f\n",
        reporter.rate("BM_Memcpy") / 1e6, reporter.rate("BM_DecodeVelmora/") / 1e6,
        reporter.rate("BM_DecodeIconv") / 1e6, reporter.rate("BM_EncodeVelmora") / 1e6,
        reporter.rate("BM_EncodeIconv") / 1e6);
    std::printf("decode: %.2fx iconv (whole document with its QString: %.2fx)\n",
        reporter.rate("BM_DecodeVelmora/") / reporter.rate("BM_DecodeIconv"),
        reporter.rate("BM_DecodeVelmoraDocument") / reporter.rate("BM_DecodeIconv"));
    std::printf("encode: %.2fx iconv\n",
        reporter.rate("BM_EncodeVelmora") / reporter.rate("BM_EncodeIconv"));
    std::printf("UTF-8 decode (MB/s of UTF-8 bytes): ours %.0f, QString::fromUtf8 %.0f\n",
        reporter.rate("BM_DecodeUtf8Velmora") / 1e6, reporter.rate("BM_DecodeUtf8Qt") / 1e6);
}

// The goal of the UTF-8 codec: decoding the UTF-8 of the corpus and encoding it back, each against
// a memcpy of the same UTF-8 bytes, the three taken in turns so that the load of the machine
// weighs on all of them alike; medians of the rounds. Every path the processor runs is shown, the
// one a load takes first.
void printUtf8Goal()
{
    const QByteArray &bytes = utf8Text();
    const QString &text = corpus().utf16;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    std::vector<char16_t> units(bytes.size());
    std::vector<char> copy(bytes.size());
    QByteArray encoded;
    constexpr int rounds = 15;
    const auto median = [](std::vector<double> &times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const auto timed = [](auto &&step) {
        QElapsedTimer timer;
        timer.start();
        step();
        return timer.nsecsElapsed() / 1e6;
    };
    std::vector<double> copyTimes;
    std::map<int, std::vector<double>> decodeTimes, encodeTimes;
    const std::vector<std::pair<Utf8Path, const char *>> paths
        = {{Utf8Path::Avx2, "AVX2"}, {Utf8Path::Ssse3, "SSSE3"}, {Utf8Path::Plain, "SSE2"}};
    for (int round = 0; round < rounds; ++round) {
        copyTimes.push_back(timed([&] {
            std::memcpy(copy.data(), bytes.constData(), bytes.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }));
        for (const auto &[path, name] : paths) {
            if (!utf8PathRuns(path))
                continue;
            decodeTimes[int(path)].push_back(timed([&] {
                DecodeOutput out;
                out.begin = out.cursor = units.data();
                decodeUtf8On(path, data, bytes.size(), true, out);
                benchmark::DoNotOptimize(out.cursor);
            }));
            encodeTimes[int(path)].push_back(timed([&] {
                encoded.resize(0);
                encodeUtf8On(path, text, Unmappable::Question, encoded);
                benchmark::DoNotOptimize(encoded.data());
            }));
        }
    }
    const double copyMs = median(copyTimes);
    std::printf(
        "\nUTF-8 of the corpus, %lld bytes, medians of %d rounds in turns: memcpy %.2f ms\n",
        static_cast<long long>(bytes.size()), rounds, copyMs);
    bool first = true;
    for (const auto &[path, name] : paths) {
        if (!utf8PathRuns(path))
            continue;
        const double decodeMs = median(decodeTimes[int(path)]);
        const double encodeMs = median(encodeTimes[int(path)]);
        std::printf("%sUTF-8 %s: decode %.2f ms (%.2fx the speed of memcpy), encode %.2f ms "
                    "(%.2fx)\n",
            first ? "UTF-8 goal, " : "", name, decodeMs, copyMs / decodeMs, encodeMs,
            copyMs / encodeMs);
        first = false;
    }
}

// Both converters must give the same result, or the comparison means nothing.
bool convertersAgree()
{
    const Corpus &data = corpus();
    std::vector<char> viaIconv(2 * data.cp932.size());
    iconv_t converter = iconv_open("UTF-16LE", "CP932");
    if (converter == iconv_t(-1)) {
        std::perror("iconv_open CP932");
        return false;
    }
    const size_t written = runIconv(
        converter, data.cp932.constData(), data.cp932.size(), viaIconv.data(), viaIconv.size());
    iconv_close(converter);
    // The length is compared first, so memcmp stays inside both buffers. The byte comparison
    // expects a little-endian machine, where a QString's units lie in memory as UTF-16LE.
    const bool same = written == size_t(data.utf16.size()) * 2
        && std::memcmp(viaIconv.data(), data.utf16.utf16(), written) == 0;
    // The encoder must give back the very bytes of the corpus, as the encoding rates are computed
    // from their number.
    const bool roundTrip = encodeCp932(data.utf16) == data.cp932;
    if (!same || !roundTrip)
        std::fprintf(stderr,
            "the converters disagree on the corpus (iconv same: %d, round trip: %d)\n", same,
            roundTrip);
    return same && roundTrip;
}

// The reference of the loading goal: the whole decode of a file's bytes (already in memory) into
// its text, as a load does it, the median of five. Prints "decode ms N".
int decodeFile(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    const QByteArray bytes = file.readAll();
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        DecodedDocument document = decodeDocument(bytes);
        benchmark::DoNotOptimize(document.text.data());
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("decode ms %.1f (%lld bytes, median of 5)\n", times[times.size() / 2],
        static_cast<long long>(bytes.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--decode-file") == 0)
        return decodeFile(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("Corpus: %lld bytes of CP932, %lld UTF-16 units\n",
        static_cast<long long>(corpus().cp932.size()),
        static_cast<long long>(corpus().utf16.size()));
    if (!convertersAgree())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    printUtf8Goal();
    benchmark::Shutdown();
    return 0;
}
