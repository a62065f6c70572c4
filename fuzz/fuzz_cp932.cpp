// CP932 decoding and encoding on any bytes: decoding in pieces, or in parts side by side, gives
// what decoding whole gives,
// and encoding the text again with its marks gives the bytes back (invalid bytes come back from
// their escapes, the second forms of mixed duplicate codes from their marks). Without the marks,
// as for text typed anew, a mix of both codes of one pair may come back in one form: as the same
// text in the same encoding, or the save would have asked first.

#include "text/DocumentCodec.h"

#include "FuzzCheck.h"
#include "FuzzDecode.h"

#include <QByteArray>
#include <QString>

namespace {

QString decodeWhole(QByteArrayView bytes, DuplicateForms *forms, std::vector<TextMark> *marks)
{
    StreamDecoder decoder(Encoding::Cp932, forms, marks);
    QString text;
    decoder.decode(bytes, text);
    decoder.finish(text);
    return text;
}

// The first byte of the input picks where the rest is cut into two pieces.
QString decodeInTwo(QByteArrayView bytes, qsizetype cut, std::vector<TextMark> &marks)
{
    DuplicateForms forms;
    StreamDecoder decoder(Encoding::Cp932, &forms, &marks);
    QString text;
    decoder.decode(bytes.first(cut), text);
    decoder.decode(bytes.sliced(cut), text);
    decoder.finish(text);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DecodeInput input(data, size);
    const QByteArrayView bytes = input.bytes;
    const qsizetype cut = input.cut;

    DuplicateForms forms;
    std::vector<TextMark> marks;
    const QString text = decodeWhole(bytes, &forms, &marks);
    std::vector<TextMark> marksInTwo;
    FUZZ_CHECK(decodeInTwo(bytes, cut, marksInTwo) == text);
    FUZZ_CHECK(marksInTwo == marks);
    DuplicateForms formsInParts;
    std::vector<TextMark> marksInParts;
    const QString inParts
        = decodeSideBySide(Encoding::Cp932, bytes, input.partBytes, &formsInParts, marksInParts)
              .text;
    FUZZ_CHECK(inParts == text);
    FUZZ_CHECK(formsInParts == forms && marksInParts == marks);

    QByteArray again;
    encodeCp932(text, forms, Unmappable::Escape, again, marks);
    FUZZ_CHECK(again == bytes);
    FUZZ_CHECK(findUnencodableCp932(text, forms, marks).position < 0);

    QByteArray oneForm;
    encodeCp932(text, forms, Unmappable::Escape, oneForm);
    if (oneForm != bytes) {
        FUZZ_CHECK(!marks.empty());
        FUZZ_CHECK(decodeWhole(oneForm, nullptr, nullptr) == text
            || findUnencodableCp932(text, forms).position >= 0);
    }

    // A whole document in whatever encoding it is detected as comes back the same.
    const DecodedDocument document = decodeDocument(bytes);
    FUZZ_CHECK(encodeDocument(document.text, document.format, Unmappable::Escape, document.marks)
        == bytes);
    return 0;
}
