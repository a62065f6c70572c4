/*
 * Hands a PDF to CUPS and passes back the spooler's refusal as text. Without VELMORA_HAS_CUPS the
 * same functions are stubs that report no spooler. Callers can ask isPresent() first, since the
 * stub submitPdf never reports success.
 */
#include "host/platform/PrintSpooler.h"

#ifdef VELMORA_HAS_CUPS

#include <QFile>

#include <cups/cups.h>

namespace PrintSpooler {

bool isPresent()
{
    return true;
}

QString defaultPrinter()
{
    // The user's own default (lpoptions, LPDEST, PRINTER) before the server's.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return QString();
    QString name = QString::fromUtf8(dest->name);
    if (dest->instance)
        name += u'/' + QString::fromUtf8(dest->instance);
    cupsFreeDests(1, dest);
    return name;
}

std::optional<QString> submitPdf(
    const QString &printer, const QString &pdfFile, const QString &title, int copies)
{
    // The spooler takes the queue, not the instance.
    const QByteArray queue = printer.section(u'/', 0, 0).toUtf8();
    cups_option_t *options = nullptr;
    int optionCount = 0;
    // For one copy no option is sent: options stays null with a count of 0, which CUPS accepts.
    if (copies > 1) {
        optionCount = cupsAddOption(
            "copies", QByteArray::number(copies).constData(), optionCount, &options);
    }
    const int job = cupsPrintFile(queue.constData(), QFile::encodeName(pdfFile).constData(),
        title.toUtf8().constData(), optionCount, options);
    cupsFreeOptions(optionCount, options);
    // CUPS returns the new job's id, or 0 when it refused.
    if (job != 0)
        return std::nullopt;
    return QString::fromUtf8(cupsLastErrorString());
}

} // namespace PrintSpooler

#else

namespace PrintSpooler {

bool isPresent()
{
    return false;
}

QString defaultPrinter()
{
    return QString(); // Qt's printing names it (QtPrinter)
}

std::optional<QString> submitPdf(const QString &, const QString &, const QString &, int)
{
    // An empty string, not nullopt: the caller sees a refusal without a reason.
    return QString();
}

} // namespace PrintSpooler

#endif
