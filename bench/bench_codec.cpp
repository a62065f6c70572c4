// The CP932 codec against glibc's iconv "CP932" and memcpy, on the same generated 100 MB of
// Japanese text with CR LF lines. Every figure is in MB/s of CP932 bytes; the ratios at the end
// compare figures of this one run.

#include "text/DocumentCodec.h"
#include "text/EncodingUtf.h"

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

constexpr qsizetype kTextBytes = 100 * 1000 * 1000;

// Lines of 20 to 120 characters made of runs, the way Japanese notes and logs look: hiragana,
// kanji of JIS level 1, katakana, ASCII words and numbers, punctuation, now and then half-width
// katakana.
QByteArray makeCp932Text()
{
    std::mt19937 random(932);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<quint16> kana, katakana, kanji, halfWidth, ascii;
    for (quint16 code = 0x829F; code <= 0x82F1; ++code)
        kana.push_back(code);
    for (quint16 code = 0x8340; code <= 0x8396; ++code)
        if (code != 0x837F)
            katakana.push_back(code);
    for (quint16 lead = 0x88; lead <= 0x98; ++lead)
        for (quint16 trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F && (lead != 0x88 || trail >= 0x9F) && (lead != 0x98 || trail <= 0x72))
                kanji.push_back(quint16(lead << 8 | trail));
    for (quint16 code = 0xA1; code <= 0xDF; ++code)
        halfWidth.push_back(code);
    for (const char c :
        std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
        ascii.push_back(uchar(c));
    const std::vector<quint16> punctuation = {0x8141, 0x8142, 0x8175, 0x8176, 0x8145, 0x8148};
    const std::vector<quint16> asciiPunctuation
        = {' ', ' ', ' ', '.', ',', ':', '-', '/', '(', ')'};

    struct Run
    {
        int weight;
        const std::vector<quint16> *pool;
        int shortest, longest;
    };
    const Run runs[]
        = {{40, &kana, 1, 6}, {25, &kanji, 1, 4}, {10, &katakana, 2, 6}, {15, &ascii, 1, 10},
            {5, &asciiPunctuation, 1, 2}, {4, &punctuation, 1, 1}, {1, &halfWidth, 2, 5}};
    std::vector<int> weights;
    for (const Run &run : runs)
        weights.push_back(run.weight);
    std::discrete_distribution<int> chooseRun(weights.begin(), weights.end());

    QByteArray text;
    text.reserve(kTextBytes + 512);
    while (text.size() < kTextBytes) {
        const int length = between(20, 120);
        for (int written = 0; written < length;) {
            const Run &run = runs[chooseRun(random)];
            for (int i = between(run.shortest, run.longest); i > 0; --i, ++written) {
                const quint16 code = (*run.pool)[between(0, int(run.pool->size()) - 1)];
                if (code >= 0x100)
                    text.append(char(code >> 8));
                text.append(char(code));
            }
        }
        text.append("\r\n");
    }
    return text;
}

struct Corpus
{
    QByteArray cp932 = makeCp932Text();
    QString utf16 = decodeDocument(cp932).text;
};

const Corpus &corpus()
{
    static const Corpus instance;
    return instance;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * corpus().cp932.size());
}

// Converts all of `input` with iconv into `output`; the number of bytes written.
size_t runIconv(
    iconv_t converter, const char *input, size_t inputSize, char *output, size_t outputSize)
{
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(input);
    char *out = output;
    size_t inLeft = inputSize, outLeft = outputSize;
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
        std::perror("iconv");
        std::exit(1);
    }
    return outputSize - outLeft;
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray &bytes = corpus().cp932;
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.constData(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    setBytes(state);
}

void BM_DecodeVelmora(benchmark::State &state)
{
    const QByteArray &bytes = corpus().cp932;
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
    std::vector<char> text(2 * bytes.size());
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
    static const QByteArray bytes = corpus().utf16.toUtf8();
    return bytes;
}

void BM_DecodeUtf8Velmora(benchmark::State &state)
{
    const QByteArray &bytes = utf8Text();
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

// Writing UTF-8: the vector encoder against its one-unit loop and Qt's own encoder.
template<Unencodable (*encode)(QStringView, Unmappable, QByteArray &)>
void encodeUtf8With(benchmark::State &state)
{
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
BENCHMARK(BM_EncodeUtf8Velmora)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeUtf8Scalar)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_EncodeUtf8Qt)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each benchmark's throughput for the ratios printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end())
                bytesPerSecond[run.benchmark_name()] = found->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        const auto rate = [this](const char *name) {
            for (const auto &[benchmark, value] : bytesPerSecond)
                if (benchmark.rfind(name, 0) == 0)
                    return double(value);
            return 0.0;
        };
        std::printf("\nMB/s of CP932 bytes: memcpy %.0f; decode ours %.0f, iconv %.0f; encode ours "
                    "%.0f, iconv %.0f\n",
            rate("BM_Memcpy") / 1e6, rate("BM_DecodeVelmora/") / 1e6, rate("BM_DecodeIconv") / 1e6,
            rate("BM_EncodeVelmora") / 1e6, rate("BM_EncodeIconv") / 1e6);
        std::printf("decode: %.2fx iconv (whole document with its QString: %.2fx)\n",
            rate("BM_DecodeVelmora/") / rate("BM_DecodeIconv"),
            rate("BM_DecodeVelmoraDocument") / rate("BM_DecodeIconv"));
        std::printf("encode: %.2fx iconv\n", rate("BM_EncodeVelmora") / rate("BM_EncodeIconv"));
        std::printf("UTF-8 decode (MB/s of UTF-8 bytes): ours %.0f, QString::fromUtf8 %.0f\n",
            rate("BM_DecodeUtf8Velmora") / 1e6, rate("BM_DecodeUtf8Qt") / 1e6);
    }

    std::map<std::string, double> bytesPerSecond;
};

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
    const bool same = written == size_t(data.utf16.size()) * 2
        && std::memcmp(viaIconv.data(), data.utf16.utf16(), written) == 0;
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
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
