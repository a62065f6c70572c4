// The mail server box on any text: a server it takes has a host and a port from 1 to 65535, and
// written as a request would name it ("host:port", an IPv6 address in brackets) it reads back as
// the same server.

#include "net/HostPort.h"
#include "net/SmtpServerAddress.h"

#include "FuzzCheck.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString box = QString::fromUtf8(QByteArrayView(data, qsizetype(size)));
    const SmtpServerAddress address = parseSmtpServer(box);
    if (!address.valid) {
        FUZZ_CHECK(address.host.isEmpty() && address.port == SmtpServerAddress::DefaultPort);
        return 0;
    }
    FUZZ_CHECK(!address.host.isEmpty());
    FUZZ_CHECK(address.port >= 1);
    const SmtpServerAddress again = parseSmtpServer(formatHostPort(address.host, address.port));
    FUZZ_CHECK(again.valid && again.host == address.host && again.port == address.port);
    return 0;
}
