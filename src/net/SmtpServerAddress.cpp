#include "net/SmtpServerAddress.h"

namespace {

bool readPort(QStringView digits, quint16 &port)
{
    if (digits.isEmpty() || digits.size() > 5)
        return false;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int value = digits.toInt();
    if (value < 1 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

} // namespace

SmtpServerAddress parseSmtpServer(const QString &text)
{
    SmtpServerAddress address;
    const QString box = text.trimmed();
    QStringView hostPart = box;
    QStringView portPart;
    bool hasPort = false;

    if (box.startsWith(u'[')) {
        const qsizetype close = box.indexOf(u']');
        if (close < 0)
            return address;
        hostPart = QStringView(box).mid(1, close - 1);
        const QStringView rest = QStringView(box).mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return address;
            portPart = rest.mid(1);
            hasPort = true;
        }
    } else if (box.count(u':') == 1) {
        const qsizetype colon = box.indexOf(u':');
        hostPart = QStringView(box).left(colon);
        portPart = QStringView(box).mid(colon + 1);
        hasPort = true;
    }

    if (hostPart.isEmpty() || (hasPort && !readPort(portPart, address.port)))
        return address;
    address.host = hostPart.toString();
    address.valid = true;
    return address;
}
