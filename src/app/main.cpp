#include "main/Main.h"
#include "core/CommandLine.h"
#include "host/FileSystem.h"
#include "host/JapaneseTranslations.h"
#include "text/HelperThreads.h"
#include "ui/QtHost.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Options are answered before any window system is needed.
    // A name is the bytes the system gave, whatever the locale says of them.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << FileSystem::decodeName(argv[i]);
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
    keepQtDrawingThreads();
    // The platform's own texts in Japanese, whatever the locale.
    installJapaneseTranslations(app);

#ifdef Q_OS_WIN
    // The document's name as Qt read it: on Windows that is the wide command line, not argv.
    const QString document = CommandLine::parse(app.arguments().mid(1)).document;
#else
    // Qt's reading of argv takes the locale's word for the bytes, and a name in another encoding
    // loses them: the one read above keeps them.
    const QString document = request.document;
#endif

    QtHost host;
    Main window(host, QCoreApplication::applicationDirPath());
    window.show();
    window.Form_Load(document, request.line, request.readOnly);
    return app.exec();
}
