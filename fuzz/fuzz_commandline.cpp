// The program's arguments, on any bytes: each NUL ends an argument, read as the system's names are
// (UTF-8). Whatever it is given, the parse asks for one action; a document it opens is one of the
// arguments, and the same document follows "--" again; a refusal is one line of printable text, so
// that what a terminal shows of it is what was typed.

#include "core/CommandLine.h"

#include "FuzzCheck.h"
#include "FuzzFields.h"

#include <QString>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments;
    for (const QByteArrayView field : fuzzFields(data, size))
        arguments.append(QString::fromUtf8(field));
    if (size == 0)
        arguments.clear();

    const CommandLine parsed = CommandLine::parse(arguments);
    switch (parsed.action) {
    case CommandLine::Action::Edit:
        FUZZ_CHECK(parsed.error.isEmpty());
        if (!parsed.document.isEmpty()) {
            FUZZ_CHECK(arguments.contains(parsed.document));
            const CommandLine again = CommandLine::parse({QStringLiteral("--"), parsed.document});
            FUZZ_CHECK(
                again.action == CommandLine::Action::Edit && again.document == parsed.document);
        }
        break;
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        FUZZ_CHECK(parsed.document.isEmpty() && parsed.error.isEmpty());
        break;
    case CommandLine::Action::Refuse:
        FUZZ_CHECK(parsed.error.startsWith(QStringLiteral("velmora: ")));
        for (const QChar c : parsed.error)
            FUZZ_CHECK(c.category() != QChar::Other_Control && c != QChar::LineSeparator
                && c != QChar::ParagraphSeparator);
        break;
    }
    return 0;
}
