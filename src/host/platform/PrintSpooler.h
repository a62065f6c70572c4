#pragma once

#include <QString>

#include <optional>

// The system's print spooler, where the build has its library (CUPS). Qt's own CUPS engine hands
// its PDF to the spooler and ignores the answer, so a queue that refuses jobs would look printed;
// through the library a refusal is seen.
namespace PrintSpooler {

// Whether jobs go in through the spooler here; elsewhere Qt prints natively.
bool isPresent();

// The default printer, as Qt names it ("queue" or "queue/instance"); empty when there is none or
// no spooler.
QString defaultPrinter();

// Puts a PDF file in the printer's queue under title, copies times. Nothing when the spooler took
// it, else its reason for refusing.
std::optional<QString> submitPdf(
    const QString &printer, const QString &pdfFile, const QString &title, int copies = 1);

} // namespace PrintSpooler
