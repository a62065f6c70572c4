// CP932 decoding and encoding on any bytes: decoding in pieces gives what decoding whole gives,
// and encoding the text again gives the bytes back (invalid bytes come back from their escapes),
// except where the input used both codes of a duplicate pair: then the bytes may differ, but they
// still read as the same text in the same encoding, or the save would have asked first.

#include "text/DocumentCodec.h"

#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>

namespace {

QString decodeWhole(QByteArrayView bytes, DuplicateForms *forms)
{
    StreamDecoder decoder(Encoding::Cp932, forms);
    QString text;
    decoder.decode(bytes, text);
    decoder.finish(text);
    return text;
}

// The first byte of the input picks where the rest is cut into two pieces.
QString decodeInTwo(QByteArrayView bytes, qsizetype cut)
{
    StreamDecoder decoder(Encoding::Cp932);
    QString text;
    decoder.decode(bytes.first(cut), text);
    decoder.decode(bytes.sliced(cut), text);
    decoder.finish(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(data + 1, qsizetype(size - 1));
    const qsizetype cut = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);

    DuplicateForms forms;
    const QString text = decodeWhole(bytes, &forms);
    FUZZ_CHECK(decodeInTwo(bytes, cut) == text);

    QByteArray again;
    encodeCp932(text, forms, Unmappable::Escape, again);
    if (again != bytes) {
        // Only a mix of both codes of one pair may come back different: as the same text, or,
        // where the code now written after an escaped lead byte pairs with it, with the save
        // asking first.
        FUZZ_CHECK(!forms.isWindowsChoice());
        FUZZ_CHECK(
            decodeWhole(again, nullptr) == text || findUnencodableCp932(text, forms).position >= 0);
    }

    // A whole document in whatever encoding it is detected as comes back the same way. (Read in
    // that encoding: a CP932 file whose mixed duplicate codes were made one may happen to be valid
    // UTF-8 afterwards, so detection alone could read it otherwise.)
    const DecodedDocument document = decodeDocument(bytes);
    const QByteArray saved = encodeDocument(document.text, document.format, Unmappable::Escape);
    if (saved != bytes) {
        FUZZ_CHECK(!document.format.duplicates.isWindowsChoice());
        StreamDecoder decoder(document.format.encoding);
        QString again = decoder.decode(saved);
        again += decoder.finish();
        FUZZ_CHECK(again == document.text
            || findUnencodable(document.text, document.format).position >= 0);
    }
    return 0;
}
