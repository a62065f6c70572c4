#pragma once

#include "host/HostServices.h"

#include <QStringList>

// Prints on the default printer with QPainter: lines wrapped at the page's width and pages broken,
// so nothing of the text is cut off. outputFile, when set, prints to that PDF file instead.
class QtPrinter : public HostPrinter
{
public:
    explicit QtPrinter(const QString &outputFile = QString());

    void setCurrentX(int x) override;
    void setCurrentY(int y) override;
    void print(const QString &text) override;
    void endDoc() override;

private:
    QString m_outputFile;
    QStringList m_lines;
};
