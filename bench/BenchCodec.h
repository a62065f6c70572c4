#pragma once

// What the codec benchmarks share: a generated 100 MB text of Japanese runs, glibc's iconv over a
// whole buffer, and a reporter that keeps each benchmark's throughput for the ratios at the end.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

constexpr qsizetype kTextBytes = 100 * 1000 * 1000;

// A run of characters of one kind (kana, kanji, ASCII, …), each already in the encoding's bytes.
struct CharacterRun
{
    int weight;
    const std::vector<QByteArray> *pool;
    int shortest, longest;
};

// Lines of 20 to 120 characters made of runs chosen by weight, CR LF after each, until kTextBytes.
inline QByteArray makeRunText(unsigned seed, const std::vector<CharacterRun> &runs)
{
    std::mt19937 random(seed);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<int> weights;
    for (const CharacterRun &run : runs)
        weights.push_back(run.weight);
    std::discrete_distribution<int> chooseRun(weights.begin(), weights.end());
    QByteArray text;
    text.reserve(kTextBytes + 512);
    while (text.size() < kTextBytes) {
        const int length = between(20, 120);
        for (int written = 0; written < length;) {
            const CharacterRun &run = runs[chooseRun(random)];
            for (int i = between(run.shortest, run.longest); i > 0; --i, ++written)
                text.append((*run.pool)[between(0, int(run.pool->size()) - 1)]);
        }
        text.append("\r\n");
    }
    return text;
}

// Converts all of `input` with iconv into `output`; the number of bytes written.
inline size_t runIconv(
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

// Keeps each benchmark's throughput for the ratios printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end())
                m_bytesPerSecond[run.benchmark_name()] = found->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Bytes per second of the first benchmark whose name starts with `name`; 0 when none ran.
    double rate(const char *name) const
    {
        for (const auto &[benchmark, value] : m_bytesPerSecond)
            if (benchmark.rfind(name, 0) == 0)
                return double(value);
        return 0.0;
    }

private:
    std::map<std::string, double> m_bytesPerSecond;
};

} // namespace bench
