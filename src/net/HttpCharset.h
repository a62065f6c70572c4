#pragma once

#include "text/StreamDecoder.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8" gives "UTF-8"), without
// quotes; empty when there is none.
QByteArray charsetOfContentType(QByteArrayView contentType);

// Decodes an answer's body, which arrives in pieces, in the charset the server declared. CP932 and
// the Unicode forms go through the document codec, which keeps bad bytes as escapes; other
// charsets (EUC-JP, ISO-2022-JP, the Latin ones, ...) through ICU. No charset, or one that neither
// knows, is read as CP932, the ANSI code page.
class HttpBodyDecoder
{
public:
    explicit HttpBodyDecoder(QByteArrayView charset = {});

    void decode(QByteArrayView piece, QString &text);
    void finish(QString &text);

    // The decoder chosen: "CP932", "UTF-8", "UTF-16LE", "UTF-16BE", or the ICU name.
    QString name() const { return m_name; }

private:
    std::optional<StreamDecoder> m_codec;
    QStringDecoder m_icu;
    QString m_name;
};
