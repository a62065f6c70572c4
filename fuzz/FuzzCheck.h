#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// Stops the fuzzer on a broken property, saying which one: libFuzzer then keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Reads the fuzzer's bytes as a program of edits: operations, positions, and texts made of the
// pieces a target names. Past the end every byte reads 0.
class FuzzProgram
{
public:
    FuzzProgram(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    { }

    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    qsizetype position(qsizetype size) { return byte() % (size + 1); }
    // Up to most - 1 pieces, each chosen by a byte.
    template<size_t N>
    QString text(const QString (&pieces)[N], int most)
    {
        QString text;
        for (int n = byte() % most; n > 0; --n)
            text += pieces[byte() % N];
        return text;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};
