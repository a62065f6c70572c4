#include "text/DocumentCodec.h"

#include "text/EncodingUtf.h"

DecodedDocument decodeDocument(QByteArrayView bytes)
{
    DecodedDocument document;
    document.format.encoding = detectEncoding(bytes);
    StreamDecoder decoder(document.format.encoding, &document.format.duplicates, &document.marks);
    decoder.decode(bytes, document.text);
    decoder.finish(document.text);
    document.text.squeeze(); // the decoder reserved a unit per byte
    document.invalidCount = decoder.invalidCount();
    document.firstInvalid = decoder.firstInvalid();
    return document;
}

Unencodable findUnencodable(
    QStringView text, const TextFormat &format, std::span<const TextMark> marks)
{
    switch (format.encoding) {
    case Encoding::Cp932:
        return findUnencodableCp932(text, format.duplicates, marks);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return findUnencodableUtf8(text);
    case Encoding::EucJp:
        return findUnencodableEucJp(text, marks);
    case Encoding::Iso2022Jp:
        return findUnencodableIso2022Jp(text, marks);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        break;
    }
    return {};
}

QByteArray encodeDocument(
    QStringView text, const TextFormat &format, Unmappable how, std::span<const TextMark> marks)
{
    QByteArray bytes = byteOrderMark(format.encoding).toByteArray();
    switch (format.encoding) {
    case Encoding::Cp932:
        encodeCp932(text, format.duplicates, how, bytes, marks);
        break;
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        encodeUtf8(text, how, bytes);
        break;
    case Encoding::Utf16LE:
        encodeUtf16(text, false, bytes, marks);
        break;
    case Encoding::Utf16BE:
        encodeUtf16(text, true, bytes, marks);
        break;
    case Encoding::EucJp:
        encodeEucJp(text, how, bytes, marks);
        break;
    case Encoding::Iso2022Jp:
        encodeIso2022Jp(text, how, bytes, marks);
        break;
    }
    bytes.squeeze();
    return bytes;
}
