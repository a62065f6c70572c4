// ISO-2022-JP decoding on any bytes: in two pieces and a byte at a time it gives what decoding
// whole gives (text, escapes and the first of them, marks), and encoding the text again with its
// marks gives the bytes back: escapes, designations a save would not write, line breaks inside JIS
// X 0208 and a text that never returns to ASCII included.

#include "text/DocumentCodec.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    const QByteArrayView bytes = input.bytes;

    const StreamDecoded whole = decodeCut(Encoding::Iso2022Jp, bytes, {}, false);
    FUZZ_CHECK(decodeCut(Encoding::Iso2022Jp, bytes, {input.cut}, false) == whole);
    FUZZ_CHECK(decodeCut(Encoding::Iso2022Jp, bytes, {}, true) == whole);

    QByteArray again;
    encodeIso2022Jp(whole.text, Unmappable::Escape, again, whole.marks);
    FUZZ_CHECK(again == bytes);
    FUZZ_CHECK(findUnencodableIso2022Jp(whole.text, whole.marks).position < 0);

    // Without its marks, as for text typed anew, the text is written in the canonical form: where
    // that is said to read back the same, it does.
    if (findUnencodableIso2022Jp(whole.text).position < 0) {
        QByteArray canonical;
        encodeIso2022Jp(whole.text, Unmappable::Escape, canonical);
        FUZZ_CHECK(decodeCut(Encoding::Iso2022Jp, canonical, {}, false).text == whole.text);
    }
    return 0;
}
