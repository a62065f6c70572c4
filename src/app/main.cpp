#include "main/Main.h"
#include "host/JapaneseTranslations.h"
#include "host/QtHost.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

const char usage[] = "使い方: velmora [ファイル]\n"
                     "\n"
                     "ファイルを開いて編集します。ファイルを省略すると、無題の文書で始まります。\n"
                     "\n"
                     "  --help      この説明を表示して終了します\n"
                     "  --version   バージョンを表示して終了します\n";

} // namespace

int main(int argc, char *argv[])
{
    // Options are answered before any window system is needed.
    QString document;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("Velmora " VELMORA_VERSION_TEXT "\n", stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_TEXT));
    // The platform's own texts in Japanese, whatever the locale.
    installJapaneseTranslations(app);

    // The first argument names the document, as the shell passed it ("--" ends the options).
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--" && i + 1 < arguments.size()) {
            document = arguments[i + 1];
            break;
        }
        document = arguments[i];
        break;
    }

    QtHost host;
    Main window(host, QCoreApplication::applicationDirPath());
    window.show();
    window.Form_Load(document);
    return app.exec();
}
