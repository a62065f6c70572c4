// The inputs the fuzz targets (fuzz/) found, kept as cases: each broke a property there, and each
// holds here now.

#include "host/TextBox.h"
#include "net/HttpRequest.h"
#include "net/HttpResponse.h"
#include "net/SmtpClient.h"
#include "support/FakeHost.h"
#include "support/SmtpScriptedServer.h"
#include "text/DocumentCodec.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

class tst_FuzzFindings : public QObject
{
    Q_OBJECT
private slots:
    void lineFeedAppendedAfterCarriageReturn_data();
    void lineFeedAppendedAfterCarriageReturn();
    void brokenReplyAfterRefusalReportedOnce();
    void charsetCutAtNulDecodedTheSameInPieces();
    void blankAfterHttpSchemeTrimmed();
    void cp932SaveKeepsTextOrAsks_data();
    void cp932SaveKeepsTextOrAsks();
};

// A CR document whose text ends with a CR, then a piece that starts with LF appended (as the HTTP
// answer is): the two are one CR LF, and the LF must not be lost.
void tst_FuzzFindings::lineFeedAppendedAfterCarriageReturn_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Enter on an empty text") << 0;
    QTest::newRow("text placed by code") << 1;
    QTest::newRow("selection replaced by code") << 2;
}

void tst_FuzzFindings::lineFeedAppendedAfterCarriageReturn()
{
    QFETCH(int, how);
    TextBox box;
    box.setDocumentBreak(LineBreak::Cr);
    QString expected;
    if (how == 0) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(&box, &enter);
        expected = QStringLiteral("\r\nb\xDC81");
    } else if (how == 1) {
        box.setText(QStringLiteral("x\r"));
        expected = QStringLiteral("x\r\nb\xDC81");
    } else {
        box.setText(QStringLiteral("x"));
        box.setSelStart(1);
        box.setSelText(QStringLiteral("\r"));
        expected = QStringLiteral("x\r\nb\xDC81");
    }
    box.appendText(QStringLiteral("\nb\xDC81"));
    QCOMPARE(box.text(), expected);
    QCOMPARE(box.length(), expected.size());
}

// A refusal, then a line without end while the client waits for the answer to its QUIT: the
// refusal is the one report; a second one would show a second box.
void tst_FuzzFindings::brokenReplyAfterRefusalReportedOnce()
{
    const QByteArray said = "2-f\rb\r\n2\r" + QByteArray(1100, 'x') + "rtc\r\n";
    SmtpScriptedServer server({SmtpScriptedServer::say(said)});
    FakeHost host;
    SmtpClient client(host);
    QSignalSpy failed(&client, &SmtpClient::Failed);
    QSignalSpy sent(&client, &SmtpClient::Sent);
    SmtpServerAddress address {QStringLiteral("127.0.0.1"), server.port(), true};
    client.send(address,
        {QStringLiteral("example.jp"), QStringLiteral("a@example.jp"),
            QStringLiteral("b@example.jp"), "Subject: x\r\n\r\nbody\r\n"});
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.takeFirst().at(0).toString(), QStringLiteral("2-f\rb"));
    QTRY_VERIFY(server.clientGone);
    QVERIFY(!failed.wait(300));
    QCOMPARE(sent.size(), 0);
}

// "charset=utf-8\0": Qt reads the name up to the NUL. The body, cut between a lone lead byte and
// the "]" after it, must read as it does whole.
void tst_FuzzFindings::charsetCutAtNulDecodedTheSameInPieces()
{
    const QByteArray head(
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\0\r\n\r\n", 62);
    const QByteArray answer = head + "\xE3]x";
    const auto read = [&](qsizetype cut) {
        HttpResponseReader reader;
        QString text;
        bool ok = reader.read(QByteArrayView(answer).first(cut), text);
        ok = reader.read(QByteArrayView(answer).sliced(cut), text) && ok;
        reader.finish(text);
        return ok ? text : QString();
    };
    const QString whole = read(answer.size());
    QVERIFY(whole.endsWith(QStringLiteral("]x")));
    QCOMPARE(read(head.size() + 1), whole);
}

void tst_FuzzFindings::blankAfterHttpSchemeTrimmed()
{
    const std::optional<HttpTarget> target = parseHttpBoxText(QStringLiteral("http:// 2?"));
    QVERIFY(target);
    QCOMPARE(target->host, QStringLiteral("2?"));
    QCOMPARE(target->boxText, QStringLiteral("2?/"));
    const std::optional<HttpTarget> again = parseHttpBoxText(target->boxText);
    QVERIFY(again);
    QCOMPARE(again->host, target->host);
    QCOMPARE(again->path, target->path);
}

// Files that use both codes of a duplicate pair are written back as read, through the marks of
// the second forms. Without the marks (as if the text had been typed) a save writes one form, and
// the text must then read back the same in the document's encoding, or the save must ask first.
void tst_FuzzFindings::cp932SaveKeepsTextOrAsks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Written with one code for both, the bytes happen to be valid UTF-8: detection alone would
    // then read the saved file otherwise.
    QTest::newRow("becomes valid UTF-8") << QByteArray("\xE3\x83\x87\x54\xD5\xFA\x4A");
    // A code written in another form after an escaped lead byte (0x87) may pair with it.
    QTest::newRow("escape pairs with the next code") << QByteArray(
        "\xED\xED\x3F\x5C\x87\x54\x5C\x87\x54\xFA\xFA\x87\xFA\x54\x54\x87\x5C\x87\x4A");
}

void tst_FuzzFindings::cp932SaveKeepsTextOrAsks()
{
    QFETCH(QByteArray, bytes);
    const DecodedDocument document = decodeDocument(bytes);
    QCOMPARE(document.format.encoding, Encoding::Cp932);
    QVERIFY(!document.marks.empty());
    QCOMPARE(findUnencodable(document.text, document.format, document.marks).position, -1);
    QCOMPARE(encodeDocument(document.text, document.format, Unmappable::Question, document.marks),
        bytes);

    if (findUnencodable(document.text, document.format).position >= 0)
        return;
    StreamDecoder decoder(Encoding::Cp932);
    const QByteArray saved = encodeDocument(document.text, document.format);
    QCOMPARE(decoder.decode(saved) + decoder.finish(), document.text);
}

QTEST_MAIN(tst_FuzzFindings)
#include "tst_fuzzfindings.moc"
