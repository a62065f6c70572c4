// A Content-Type value and the body it comes with, on any bytes: the charset read from it is a
// piece of the value that holds no other parameter, and a body decoded by the document codec (a
// charset of its own, or none and detected) gives the same text and the same decoder in two pieces
// and a byte at a time as whole. A charset of ICU's only has to come through.

#include "net/HttpCharset.h"

#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>

namespace {

struct Decoded
{
    QString text;
    QString name;
};

Decoded decodeCut(QByteArrayView charset, QByteArrayView body, qsizetype cut, bool everyByte)
{
    HttpBodyDecoder decoder(charset);
    Decoded decoded;
    decoder.decode(body.first(cut), decoded.text);
    if (everyByte) {
        for (qsizetype at = cut; at < body.size(); ++at)
            decoder.decode(body.sliced(at, 1), decoded.text);
    } else {
        decoder.decode(body.sliced(cut), decoded.text);
    }
    decoder.finish(decoded.text);
    decoded.name = decoder.name();
    return decoded;
}

bool ownDecoder(const QString &name)
{
    for (const char *own : {"CP932", "UTF-8", "UTF-16LE", "UTF-16BE", "EUC-JP", "ISO-2022-JP"}) {
        if (name == QLatin1StringView(own))
            return true;
    }
    return false;
}

} // namespace

// The first byte picks the cut; up to the first LF is the Content-Type value, the rest the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    const qsizetype lineEnd = rest.indexOf('\n');
    const QByteArrayView contentType = lineEnd < 0 ? rest : rest.first(lineEnd);
    const QByteArrayView body = lineEnd < 0 ? QByteArrayView() : rest.sliced(lineEnd + 1);

    const QByteArray charset = charsetOfContentType(contentType);
    FUZZ_CHECK(contentType.contains(charset) && !charset.contains(';'));

    const qsizetype cut = data[0] % (body.size() + 1);
    const Decoded whole = decodeCut(charset, body, body.size(), false);
    FUZZ_CHECK(!whole.name.isEmpty());
    const Decoded inTwo = decodeCut(charset, body, cut, false);
    FUZZ_CHECK(inTwo.name == whole.name);
    if (!ownDecoder(whole.name))
        return 0;
    FUZZ_CHECK(inTwo.text == whole.text);
    const Decoded byteByByte = decodeCut(charset, body, cut, true);
    FUZZ_CHECK(byteByByte.name == whole.name && byteByByte.text == whole.text);
    return 0;
}
