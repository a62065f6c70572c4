#include "core/CommandLine.h"

#include <algorithm>

namespace {

// The options QApplication and the platform take for themselves, and whether a value follows.
// Qt accepts them with one dash or two; "-style=fusion" and "-qmljsdebugger=…" carry their value.
struct QtOption
{
    QLatin1StringView name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {QLatin1StringView("platform"), true},
    {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true},
    {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qwindowgeometry"), true},
    {QLatin1StringView("qwindowicon"), true},
    {QLatin1StringView("qwindowtitle"), true},
    {QLatin1StringView("session"), true}, // the session manager restarts us with it
    {QLatin1StringView("display"), true},
    {QLatin1StringView("geometry"), true},
    {QLatin1StringView("style"), true},
    {QLatin1StringView("stylesheet"), true},
    {QLatin1StringView("qmljsdebugger"), false},
    {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false},
};

// How many arguments from `at` a Qt option takes: 0 when arguments[at] is none of Qt's.
qsizetype qtOptionLength(const QStringList &arguments, qsizetype at)
{
    QStringView name = arguments[at];
    name = name.sliced(name.startsWith(u"--") ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    const bool valueGiven = equals >= 0;
    if (valueGiven)
        name = name.first(equals);
    for (const QtOption &option : qtOptions) {
        if (name != option.name)
            continue;
        if (!option.takesValue || valueGiven)
            return 1;
        return at + 1 < arguments.size() ? 2 : 1;
    }
    return 0;
}

// The argument as the refusal names it: a control character (a terminal's escape sequences, a line
// break) is shown as its code, so that the message stays one line and shows what was typed rather
// than what a terminal would make of it.
QString shownArgument(const QString &argument)
{
    QString shown;
    for (const QChar c : argument) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QChar(u'0'));
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

// A line number as "+N" and "--line N" give it: digits alone, 1 or more; 0 for anything else.
qsizetype positiveNumber(QStringView text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() && c < u'\x80';
    });
    return ok && digitsOnly && value > 0 ? qsizetype(value) : 0;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine result;
    bool documentGiven = false;
    bool optionsEnded = false;
    const auto refuse = [](const QString &error) {
        return CommandLine {Action::Refuse, {}, error};
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is a file name, as command-line programs take it.
        if (!optionsEnded && argument.size() > 1 && argument.startsWith(u'-')) {
            if (argument == u"--") {
                optionsEnded = true;
                continue;
            }
            if (argument == u"--help" || argument == u"-h")
                return {Action::Help, {}, {}};
            if (argument == u"--version")
                return {Action::Version, {}, {}};
            if (argument == u"--read-only") {
                result.readOnly = true;
                continue;
            }
            if (argument == u"--line" || argument.startsWith(u"--line=")) {
                QString value;
                if (argument.startsWith(u"--line="))
                    value = argument.sliced(7);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                result.line = positiveNumber(value);
                if (result.line == 0)
                    return refuse(
                        QStringLiteral("velmora: 行番号は 1 以上の数で指定してください: %1")
                            .arg(shownArgument(value)));
                continue;
            }
            if (const qsizetype length = qtOptionLength(arguments, i)) {
                i += length - 1;
                continue;
            }
            return refuse(
                QStringLiteral("velmora: 不明なオプションです: %1").arg(shownArgument(argument)));
        }
        // "+N" before the file, as other editors and vi take it; "-- +name" opens a file so named.
        if (!optionsEnded && argument.startsWith(u'+')) {
            result.line = positiveNumber(QStringView(argument).sliced(1));
            if (result.line == 0)
                return refuse(QStringLiteral("velmora: 行番号は 1 以上の数で指定してください: %1")
                                  .arg(shownArgument(argument)));
            continue;
        }
        if (documentGiven)
            return refuse(QStringLiteral("velmora: 開けるファイルは一つだけです: %1")
                              .arg(shownArgument(argument)));
        result.document = argument;
        documentGiven = true;
    }
    return result;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "使い方: velmora [オプション] [--] [ファイル]\n"
        "\n"
        "ファイルを開いて編集します。ファイルを省略すると、無題の文書で始まります。\n"
        "\n"
        "  +N, --line N  N 行目を開きます\n"
        "  --read-only   読み取り専用で開きます (入力できません)\n"
        "  -h, --help    この説明を表示して終了します\n"
        "  --version     バージョンを表示して終了します\n"
        "  --            これより後ろは、- や + で始まってもファイル名です\n");
}
