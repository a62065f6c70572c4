// ISO-2022-JP decoding on any bytes: in two pieces and a byte at a time it gives what decoding
// whole gives (text, escapes and the first of them, marks), and encoding the text again with its
// marks gives the bytes back: escapes, designations a save would not write, line breaks inside JIS
// X 0208 and a text that never returns to ASCII included.

#include "text/DocumentCodec.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>

namespace {

struct Decoded
{
    QString text;
    std::vector<TextMark> marks;
    qsizetype invalidCount = 0;
    qsizetype firstInvalid = -1;

    bool operator==(const Decoded &) const = default;
};

Decoded decodeCut(QByteArrayView bytes, std::initializer_list<qsizetype> cuts, bool everyByte)
{
    Decoded decoded;
    StreamDecoder decoder(Encoding::Iso2022Jp, nullptr, &decoded.marks);
    qsizetype from = 0;
    const auto upTo = [&](qsizetype cut) {
        decoder.decode(bytes.sliced(from, cut - from), decoded.text);
        from = cut;
    };
    for (const qsizetype cut : cuts)
        upTo(cut);
    while (everyByte && from < bytes.size())
        upTo(from + 1);
    upTo(bytes.size());
    decoder.finish(decoded.text);
    decoded.invalidCount = decoder.invalidCount();
    decoded.firstInvalid = decoder.firstInvalid();
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    const QByteArrayView bytes = input.bytes;

    const Decoded whole = decodeCut(bytes, {}, false);
    FUZZ_CHECK(decodeCut(bytes, {input.cut}, false) == whole);
    FUZZ_CHECK(decodeCut(bytes, {}, true) == whole);

    QByteArray again;
    encodeIso2022Jp(whole.text, Unmappable::Escape, again, whole.marks);
    FUZZ_CHECK(again == bytes);
    FUZZ_CHECK(findUnencodableIso2022Jp(whole.text, whole.marks).position < 0);

    // Without its marks, as for text typed anew, the text is written in the canonical form: where
    // that is said to read back the same, it does.
    if (findUnencodableIso2022Jp(whole.text).position < 0) {
        QByteArray canonical;
        encodeIso2022Jp(whole.text, Unmappable::Escape, canonical);
        FUZZ_CHECK(decodeCut(canonical, {}, false).text == whole.text);
    }
    return 0;
}
