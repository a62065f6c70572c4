// The "config.ini" reader on any bytes: it always gives a value, and a value it reads is written
// and read back unchanged.

#include "core/Settings.h"
#include "text/DocumentCodec.h"

#include "FuzzCheck.h"

#include <QByteArray>

namespace {

// A value the server box could hold and that needs no quoting in the file.
bool plainValue(const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u',')
            return false;
    }
    return value == value.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString server = Settings::readFirstField(QByteArrayView(data, qsizetype(size)));
    if (!plainValue(server))
        return 0;
    // What writeSmtpServer puts in the file, read back.
    QByteArray written = encodeCp932(server);
    written += "\r\n";
    FUZZ_CHECK(Settings::readFirstField(written) == server);
    return 0;
}
