#include "net/HttpCharset.h"

#include <QList>

#include <algorithm>

namespace {

// Names under which servers announce the encodings the document codec reads itself. Shift_JIS
// proper lacks the Windows extensions, but pages that say Shift_JIS are written in CP932.
std::optional<Encoding> codecEncoding(const QByteArray &name)
{
    static const QList<QByteArray> cp932 = {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji",
        "csshiftjis", "windows-31j", "cswindows31j", "cp932", "ms932", "windows-932"};
    if (cp932.contains(name))
        return Encoding::Cp932;
    if (name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8")
        return Encoding::Utf8;
    // Our own EUC-JP and ISO-2022-JP read the NEC and user-defined rows as a file of ours would.
    if (name == "euc-jp" || name == "x-euc-jp" || name == "cseucpkdfmtjapanese")
        return Encoding::EucJp;
    if (name == "iso-2022-jp" || name == "csiso2022jp")
        return Encoding::Iso2022Jp;
    if (name == "utf-16le")
        return Encoding::Utf16LE;
    if (name == "utf-16be")
        return Encoding::Utf16BE;
    return std::nullopt;
}

QString encodingName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp932:
        return QStringLiteral("CP932");
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case Encoding::EucJp:
        return QStringLiteral("EUC-JP");
    case Encoding::Iso2022Jp:
        return QStringLiteral("ISO-2022-JP");
    }
    return QString();
}

// The encoding of a body that names none, by the rule for files. The sample begins at the body's
// first byte that is not ASCII; when ASCII came before it, that byte starts no byte-order mark,
// so a line end (ASCII, which weighs nothing either way) goes in front of it.
Encoding detectedEncoding(QByteArrayView sample, bool asciiShown)
{
    if (!asciiShown)
        return detectEncoding(sample);
    return detectEncoding(QByteArray("\n").append(sample));
}

} // namespace

QByteArray charsetOfContentType(QByteArrayView contentType)
{
    const QList<QByteArray> parameters = contentType.toByteArray().split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.first(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.sliced(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

HttpBodyDecoder::HttpBodyDecoder(QByteArrayView charset)
{
    const QByteArray name = charset.toByteArray().trimmed().toLower();
    if (name.isEmpty()) {
        m_detecting = true;
        return;
    }
    Encoding encoding = Encoding::Cp932;
    if (const std::optional<Encoding> own = codecEncoding(name)) {
        encoding = *own;
    } else if (!name.isEmpty()) {
        m_icu = QStringDecoder(name.constData());
        // Qt reads the name only up to a NUL, so "utf-8\0" is its UTF-8: such a name goes to the
        // document codec too, whose decoding does not depend on where the answer is cut.
        const std::optional<Encoding> asQtReadIt
            = m_icu.isValid() ? codecEncoding(QByteArray(m_icu.name()).toLower()) : std::nullopt;
        if (asQtReadIt) {
            encoding = *asQtReadIt;
        } else if (m_icu.isValid()) {
            // Qt names only its own converters: one of ICU's goes by the name the server gave.
            const char *const icuName = m_icu.name();
            m_name = icuName && *icuName ? QString::fromLatin1(icuName)
                                         : QString::fromLatin1(charset.trimmed());
            return;
        }
    }
    useCodec(encoding);
}

void HttpBodyDecoder::useCodec(Encoding encoding)
{
    m_codec.emplace(encoding);
    m_name = encodingName(encoding);
}

void HttpBodyDecoder::decode(QByteArrayView piece, QString &text)
{
    if (m_detecting) {
        if (m_held.isEmpty()) {
            const auto other
                = std::find_if(piece.begin(), piece.end(), [](char c) { return uchar(c) >= 0x80; });
            const QByteArrayView ascii = piece.first(other - piece.begin());
            text += QString::fromLatin1(ascii);
            m_asciiShown = m_asciiShown || !ascii.isEmpty();
            piece = piece.sliced(ascii.size());
        }
        m_held += piece;
        if (m_held.size() >= SampleBytes)
            decide(text, false);
        return;
    }
    if (m_codec)
        m_codec->decode(piece, text);
    else
        text += m_icu.decode(piece);
}

void HttpBodyDecoder::decide(QString &text, bool whole)
{
    m_detecting = false;
    const QByteArrayView sample
        = whole ? QByteArrayView(m_held) : QByteArrayView(m_held).first(SampleBytes);
    useCodec(detectedEncoding(sample, m_asciiShown));
    m_codec->decode(m_held, text);
    m_held = QByteArray();
}

void HttpBodyDecoder::settle(QString &text)
{
    if (m_detecting && !m_held.isEmpty())
        decide(text, true);
}

void HttpBodyDecoder::finish(QString &text)
{
    if (m_detecting)
        decide(text, true);
    if (m_codec)
        m_codec->finish(text);
}
