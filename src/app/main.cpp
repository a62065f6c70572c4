#include "main/Main.h"
#include "core/CommandLine.h"
#include "host/JapaneseTranslations.h"
#include "ui/QtHost.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Options are answered before any window system is needed.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine request = CommandLine::parse(raw);
    switch (request.action) {
    case CommandLine::Action::Help:
        std::fputs(CommandLine::usage().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs("Velmora " VELMORA_VERSION_TEXT "\n", stdout);
        return 0;
    case CommandLine::Action::Refuse:
        std::fputs(
            (request.error + u'\n' + CommandLine::usage()).toLocal8Bit().constData(), stderr);
        return 2;
    case CommandLine::Action::Edit:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_TEXT));
    // The platform's own texts in Japanese, whatever the locale.
    installJapaneseTranslations(app);

    // The document's name as Qt read it: on Windows that is the wide command line, not argv.
    const QString document = CommandLine::parse(app.arguments().mid(1)).document;

    QtHost host;
    Main window(host, QCoreApplication::applicationDirPath());
    window.show();
    window.Form_Load(document);
    return app.exec();
}
