// The fetch dialog's box text on any input, and the answer reader on any bytes cut anywhere.
// The box: a target it accepts has a host, a port, a path from "/" on, and a request whose only
// line ends are its own. The reader: never a head line past its limit, and the same text however
// the answer is cut into pieces.

#include "net/HttpRequest.h"
#include "net/HttpResponse.h"

#include "FuzzCheck.h"

#include <QByteArray>
#include <QString>

namespace {

void checkBoxText(QByteArrayView bytes)
{
    const QString box = QString::fromUtf8(bytes);
    const std::optional<HttpTarget> target = parseHttpBoxText(box);
    if (!target)
        return;
    FUZZ_CHECK(!target->host.isEmpty());
    FUZZ_CHECK(target->port >= 1 && target->port <= 65535);
    FUZZ_CHECK(target->path.startsWith(u'/'));
    FUZZ_CHECK(!target->path.contains(u'#'));
    // Parsing what the dialog shows afterwards gives the same target.
    const std::optional<HttpTarget> again = parseHttpBoxText(target->boxText);
    FUZZ_CHECK(again && again->host == target->host && again->port == target->port
        && again->path == target->path && again->tls == target->tls);

    const std::optional<QByteArray> built = httpRequest(*target);
    FUZZ_CHECK(built);
    const QByteArray &request = *built;
    FUZZ_CHECK(request.endsWith("\r\n\r\n"));
    // The request-target is one token of printable ASCII.
    const QByteArray line = request.first(request.indexOf("\r\n"));
    FUZZ_CHECK(line.startsWith("GET /") && line.endsWith(" HTTP/1.0") && line.count(' ') == 2);
    for (char c : line)
        FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) < 0x7f);
    FUZZ_CHECK(request.count('\n') == request.count("\r\n"));
    FUZZ_CHECK(request.count('\r') == request.count("\r\n"));
}

QString readAnswer(QByteArrayView answer, qsizetype cut, bool &ok)
{
    HttpResponseReader reader;
    QString text;
    ok = reader.read(answer.first(cut), text) && reader.read(answer.sliced(cut), text);
    if (ok)
        reader.finish(text);
    return text;
}

void checkAnswer(QByteArrayView answer, qsizetype cut)
{
    bool wholeOk = false;
    bool cutOk = false;
    const QString whole = readAnswer(answer, answer.size(), wholeOk);
    const QString inPieces = readAnswer(answer, cut, cutOk);
    FUZZ_CHECK(wholeOk == cutOk);
    if (wholeOk)
        FUZZ_CHECK(whole == inPieces);
}

} // namespace

// The first byte picks the parser and the place of the cut.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    if (data[0] & 1)
        checkBoxText(rest);
    else
        checkAnswer(rest, rest.isEmpty() ? 0 : (data[0] >> 1) % (rest.size() + 1));
    return 0;
}
