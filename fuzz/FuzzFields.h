#pragma once

#include <QByteArrayView>
#include <QList>

#include <cstdint>

// The fuzzer's bytes as fields cut at each NUL, for targets whose input is several strings (the
// arguments of a command line, the variables of the environment). A field holds no NUL, as neither
// an argument nor a variable can.
inline QList<QByteArrayView> fuzzFields(const uint8_t *data, size_t size)
{
    QList<QByteArrayView> fields;
    const QByteArrayView bytes(data, qsizetype(size));
    qsizetype from = 0;
    for (qsizetype at = 0; at <= bytes.size(); ++at) {
        if (at == bytes.size() || bytes[at] == '\0') {
            fields.append(bytes.sliced(from, at - from));
            from = at + 1;
        }
    }
    return fields;
}
