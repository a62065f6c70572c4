// Whole documents on any bytes. Detection: the encoding found does not depend on where the bytes
// are cut, nor on whether the detector stopped at the first piece that settled it. Decoding: the
// document in the encoding detected, and in every other one the user can reopen it in, writes
// back the bytes it was read from, and holds no character that a save would ask about.

#include "text/DocumentCodec.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>

namespace {

// The detector fed in two pieces, or a byte at a time, stopping where it says it is settled.
Encoding detectInPieces(QByteArrayView bytes, qsizetype cut, bool everyByte)
{
    EncodingDetector detector;
    qsizetype from = 0;
    const auto upTo = [&](qsizetype to) {
        const bool settled = detector.feed(bytes.sliced(from, to - from));
        from = to;
        return settled;
    };
    bool settled = upTo(cut);
    while (!settled && everyByte && from < bytes.size())
        settled = upTo(from + 1);
    if (!settled)
        upTo(bytes.size());
    return detector.finish();
}

// The bytes read as a document in encoding (the byte-order mark in front where it has one) and
// written again.
void checkReopened(Encoding encoding, QByteArrayView bytes, qsizetype cut)
{
    const QByteArray file = byteOrderMark(encoding).toByteArray() + bytes.toByteArray();
    TextFormat format;
    format.encoding = encoding;
    std::vector<TextMark> marks;
    QString text;
    StreamDecoder decoder(encoding, &format.duplicates, &marks);
    decoder.decode(QByteArrayView(file).first(cut), text);
    decoder.decode(QByteArrayView(file).sliced(cut), text);
    decoder.finish(text);
    FUZZ_CHECK(encodeDocument(text, format, Unmappable::Escape, marks) == file);
    FUZZ_CHECK(findUnencodable(text, format, marks).position < 0);
}

} // namespace

// The first byte picks the cut and the encoding the document is reopened in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    const QByteArrayView bytes = input.bytes;

    const Encoding detected = detectEncoding(bytes);
    FUZZ_CHECK(detectInPieces(bytes, input.cut, false) == detected);
    FUZZ_CHECK(detectInPieces(bytes, input.cut, true) == detected);

    const DecodedDocument document = decodeDocument(bytes);
    FUZZ_CHECK(document.format.encoding == detected);
    FUZZ_CHECK(encodeDocument(document.text, document.format, Unmappable::Escape, document.marks)
        == bytes);
    FUZZ_CHECK(findUnencodable(document.text, document.format, document.marks).position < 0);
    FUZZ_CHECK((document.invalidCount == 0) == (document.firstInvalid < 0));

    const Encoding reopened = allEncodings[(size > 0 ? data[0] : 0) % std::size(allEncodings)];
    checkReopened(reopened, bytes, input.cut % (bytes.size() + 1));
    return 0;
}
