// EUC-JP decoding on any bytes: in two pieces, a byte at a time (where the decoder never has a
// whole block of 64 bytes) and in parts side by side it gives what decoding whole gives (text,
// escapes and the first of them, marks), and encoding the text again with its marks gives the bytes
// back.

#include "text/DocumentCodec.h"
#include "text/EucJpCodec.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    const QByteArrayView bytes = input.bytes;
    const qsizetype cut = input.cut;

    const StreamDecoded whole = decodeCut(Encoding::EucJp, bytes, {}, false);
    FUZZ_CHECK(decodeCut(Encoding::EucJp, bytes, {cut}, false) == whole);
    FUZZ_CHECK(decodeCut(Encoding::EucJp, bytes, {}, true) == whole);
    std::vector<TextMark> marksInParts;
    const DecodedSideBySide inParts
        = decodeSideBySide(Encoding::EucJp, bytes, input.partBytes, nullptr, marksInParts);
    FUZZ_CHECK(inParts.text == whole.text && inParts.invalidCount == whole.invalidCount
        && inParts.firstInvalid == whole.firstInvalid && marksInParts == whole.marks);

    QByteArray again;
    encodeEucJp(whole.text, Unmappable::Escape, again, whole.marks);
    FUZZ_CHECK(again == bytes);
    FUZZ_CHECK(findUnencodableEucJp(whole.text, whole.marks).position < 0);
    return 0;
}
