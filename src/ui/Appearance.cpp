/*
 * Picks a monospaced Japanese font and supplies the program's icon, each with a fallback when the
 * first choice is not there. The two functions share no state: the font is chosen anew at each
 * call, the icon is made once and kept.
 */
#include "ui/Appearance.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

QFont japaneseFont(qreal pointSize)
{
    // The first two names are one face under its Japanese and its English name, as a system may
    // list either.
    static const QStringList preferred
        = {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
            QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")};
    const QStringList installed = QFontDatabase::families();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString &family : preferred) {
        if (installed.contains(family)) {
            font = QFont(family);
            break;
        }
    }
    font.setPointSizeF(pointSize);
    return font;
}

QIcon velmoraIcon()
{
    // The resources live in a static library, whose unreferenced objects the linker drops.
    Q_INIT_RESOURCE(resources);
    // The first call must come after the QGuiApplication exists, because QPixmap needs it.
    static const QIcon icon = [] {
        QIcon result(QStringLiteral(":/velmora.svg"));
        if (!result.availableSizes().isEmpty() || !result.pixmap(32).isNull())
            return result;
        // Without the SVG plugin: the same sheet of paper, drawn.
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x2f, 0x4f, 0x7f), 3));
        painter.setBrush(QColor(0xfa, 0xfa, 0xf5));
        painter.drawRoundedRect(QRectF(12, 6, 40, 52), 4, 4);
        painter.setPen(QPen(QColor(0xc0, 0x39, 0x2b), 3));
        // Draws four lines, at y = 18, 27, 36 and 45.
        for (int y = 18; y <= 46; y += 9)
            painter.drawLine(20, y, 44, y);
        return QIcon(pixmap);
    }();
    return icon;
}
