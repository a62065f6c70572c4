// Encodings and line breaks as the user sees and chooses them: the status bar's fields, reading a
// file again in another encoding, the encoding and break the next save writes, and files of every
// encoding saved back byte for byte.
#include "core/DocumentLoader.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "host/HostError.h"
#include "main/DocumentStatus.h"
#include "support/FileBytes.h"
#include "support/HeldLoad.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

Q_DECLARE_METATYPE(Encoding)

namespace {

QByteArray encoded(Encoding encoding, const QString &text)
{
    TextFormat format;
    format.encoding = encoding;
    return encodeDocument(text, format);
}

QString field(Main &main, const char *name)
{
    QLabel *label = main.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// The bar's fields that are shown, left to right.
QList<QLabel *> shownFields(Main &main)
{
    QList<QLabel *> shown;
    for (const char *name : {"statusPosition", "statusSelection", "statusEncoding", "statusBreak",
             "statusModified", "statusProgress"}) {
        QLabel *label = main.findChild<QLabel *>(QString::fromLatin1(name));
        if (label && label->isVisible())
            shown.append(label);
    }
    return shown;
}

// The fields the bar shows stand side by side within it, each as wide as its text: none is drawn
// over another at the window's own size.
bool fieldsSideBySide(Main &main)
{
    const QList<QLabel *> shown = shownFields(main);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QLabel &label = *shown[i];
        if (label.width() < label.fontMetrics().horizontalAdvance(label.text())
            || label.geometry().right() >= main.statusBar()->width()
            || (i > 0 && label.x() <= shown[i - 1]->geometry().right()))
            return false;
    }
    return !shown.isEmpty();
}

// Every field the bar shows stands inside it apart from the others, and is wide enough for its
// text, or draws it elided with the whole of it in its tooltip; the window keeps its width. Says
// what is wrong, or nothing.
QString unreadableField(Main &main, int windowWidth)
{
    if (main.width() != windowWidth)
        return QStringLiteral("the window is %1 px wide").arg(main.width());
    const QList<QLabel *> shown = shownFields(main);
    const QRect bar = main.statusBar()->rect();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QLabel &label = *shown[i];
        const QString name = label.objectName();
        if (!bar.contains(label.geometry()))
            return name + QStringLiteral(" stands outside the bar");
        for (qsizetype j = 0; j < i; ++j) {
            if (label.geometry().intersects(shown[j]->geometry()))
                return name + QStringLiteral(" overlaps ") + shown[j]->objectName();
        }
        // Narrower than its text, it draws the text elided: some of it, and the whole in its
        // tooltip.
        const QFontMetrics metrics = label.fontMetrics();
        if (label.width() >= metrics.horizontalAdvance(label.text()))
            continue;
        if (label.toolTip() != label.text())
            return name + QStringLiteral(" is narrower than \"%1\", no tooltip").arg(label.text());
        if (label.width() < metrics.horizontalAdvance(label.text().left(2) + u'…'))
            return name + QStringLiteral(" has no room for \"%1\"").arg(label.text());
    }
    return shown.size() < 5 ? QStringLiteral("only %1 fields are shown").arg(shown.size())
                            : QString();
}

// Waits for the status bar's next update: its fields are blanked first.
void waitForStatus(MainFixture &f)
{
    QLabel *encoding = f.main->findChild<QLabel *>(QStringLiteral("statusEncoding"));
    encoding->clear();
    QTRY_VERIFY(!encoding->text().isEmpty());
}

void showStatusBar(MainFixture &f)
{
    f.main->show();
    if (!f.main->statusBar()->isVisible())
        f.main->menuItem(QStringLiteral("mnuStatusBar"))->trigger();
}

// The text of the box once loaded.
QString loadedText(MainFixture &f)
{
    f.module().finishLoading();
    return f.main->txtTextArea->text();
}

void saveOver(MainFixture &f)
{
    f.module().finishLoading();
    f.main->mnuSave_Click();
}

// Starts the load of a file of three pieces that held keeps open after its first, and draws the
// status bar while it runs: the bar shows a load at its next frame, which a fast load may never
// give while it runs (the rest of it waits for events). The caller finishes the load.
DocumentStatus *startHeldLoad(MainFixture &f, const HeldLoad &held)
{
    const QString path = f.path(QStringLiteral("large.txt"));
    if (!held.isValid() || !writeBytes(path, QByteArray(3 * DocumentLoader::ReadAtOnce, 'a')))
        return nullptr;
    f.module().blnTextChanged = false;
    if (!f.module().LoadTextFile(path) || !f.module().isLoading())
        return nullptr;
    auto *status = f.main->findChild<DocumentStatus *>();
    if (status)
        status->update();
    return status;
}

} // namespace

class EncodingsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filesShowTheirFormatAndSaveBack_data();
    void filesShowTheirFormatAndSaveBack();
    void characterSplitBetweenPieces_data();
    void characterSplitBetweenPieces();
    void reopenInAnotherEncoding();
    void reopenAsksFirstAndNeedsAFile();
    void cp932CrLfToUtf8LfAndBack();
    void convertingBreaksIsOneUndoStep();
    void questionNamesTheTarget_data();
    void questionNamesTheTarget();
    void statusBarFields();
    void statusBarFieldsDuringLoad();
    void columnFollowsEditsAndMoves();
    void statusBarIsRemembered();
};

void EncodingsTest::filesShowTheirFormatAndSaveBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("breaks");

    const QString japanese = QStringLiteral("日本語のテキストです。ひらがなとカタカナ。");
    QTest::newRow("cp932, crlf, invalid bytes")
        << QByteArray("\x93\xfa\x96\x7b\x8c\xea\x81\r\nabc\xff\r\n") << "Shift_JIS (CP932)"
        << "CRLF";
    QTest::newRow("cp932, lf, no final break")
        << QByteArray("\x93\xfa\x96\x7b\nabc") << "Shift_JIS (CP932)"
        << "LF";
    QTest::newRow("ascii only, cr") << QByteArray("abc\rdef\r") << "Shift_JIS (CP932)"
                                    << "CR";
    QTest::newRow("utf-8, lf")
        << (japanese + QStringLiteral("\n") + japanese + QStringLiteral("\n")).toUtf8() << "UTF-8"
        << "LF";
    QTest::newRow("utf-8, invalid byte, no final break")
        << (japanese + QStringLiteral("\r\n")).toUtf8() + "\xff" + japanese.toUtf8() << "UTF-8"
        << "CRLF";
    QTest::newRow("utf-8 with bom, cr") << QByteArray("\xef\xbb\xbf")
            + (japanese + QStringLiteral("\r") + japanese + QStringLiteral("\r")).toUtf8()
                                        << "UTF-8 (BOM)"
                                        << "CR";
    QTest::newRow("utf-16 le, mixed")
        << encoded(Encoding::Utf16LE, QStringLiteral("a\r\nb\nc\rd")) << "UTF-16 LE"
        << "混在";
    QTest::newRow("utf-16 le, odd final byte")
        << encoded(Encoding::Utf16LE, QStringLiteral("日本\r\n")) + "\x41"
        << "UTF-16 LE"
        << "CRLF";
    QTest::newRow("utf-16 be, crlf")
        << encoded(Encoding::Utf16BE, japanese + QStringLiteral("\r\n")) << "UTF-16 BE"
        << "CRLF";
    QTest::newRow("euc-jp, crlf") << encoded(
        Encoding::EucJp, japanese + QStringLiteral("\r\n") + japanese + QStringLiteral("\r\n"))
                                  << "EUC-JP"
                                  << "CRLF";
    QTest::newRow("euc-jp, lf, invalid byte, no final break")
        << encoded(Encoding::EucJp, japanese + QStringLiteral("\n") + japanese) + "\xa4"
        << "EUC-JP"
        << "LF";
    QTest::newRow("iso-2022-jp, crlf") << encoded(
        Encoding::Iso2022Jp, japanese + QStringLiteral("\r\n") + japanese + QStringLiteral("\r\n"))
                                       << "ISO-2022-JP"
                                       << "CRLF";
    // The final break inside JIS X 0208, the return to ASCII after it.
    QTest::newRow("iso-2022-jp, final break inside jis x 0208")
        << QByteArray("\x1b$BF|K\\\x1b(B\r\n\x1b$BF|K\\\r\n\x1b(B") << "ISO-2022-JP"
        << "CRLF";
    QTest::newRow("iso-2022-jp, lf, ends in jis x 0208")
        << QByteArray("abc\n\x1b$BF|K\\\n") << "ISO-2022-JP"
        << "LF";
    QTest::newRow("iso-2022-jp, stray escape")
        << QByteArray("abc\x1b$BF|\x1b(B\r\n") << "ISO-2022-JP"
        << "CRLF";
}

void EncodingsTest::filesShowTheirFormatAndSaveBack()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QString, breaks);
    MainFixture f;
    showStatusBar(f);
    const QString path = f.path(QStringLiteral("file.txt"));
    QVERIFY(writeBytes(path, bytes));
    QVERIFY(f.module().LoadTextFile(path));
    waitForStatus(f);
    QCOMPARE(field(*f.main, "statusEncoding"), encoding);
    QCOMPARE(field(*f.main, "statusBreak"), breaks);
    QCOMPARE(field(*f.main, "statusModified"), QString());

    const QString copy = f.path(QStringLiteral("copy.txt"));
    f.module().SaveTextFile(copy);
    QCOMPARE(readBytes(copy), bytes);
    saveOver(f);
    QCOMPARE(readBytes(path), bytes);
}

void EncodingsTest::characterSplitBetweenPieces_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("before"); // bytes before the split character

    // Past the size read at once, so the load goes in pieces, with the first piece ending inside
    // the character after the filler.
    const qsizetype cut = DocumentLoader::PieceSize;
    const auto row
        = [&](const char *name, Encoding encoding, const QString &character, qsizetype before) {
              const QString filler(before, u'a');
              QString text = filler + character + QStringLiteral("\r\n");
              text += QString(DocumentLoader::ReadAtOnce, u'b');
              QTest::newRow(name) << encoding << text << before;
          };
    row("cp932", Encoding::Cp932, QStringLiteral("日本"), cut - 1);
    row("utf-8", Encoding::Utf8, QStringLiteral("日本"), cut - 2);
    row("utf-8 with bom", Encoding::Utf8Bom, QStringLiteral("日本"), cut - 3 - 1);
    row("utf-16 le, a pair", Encoding::Utf16LE, QStringLiteral("\U00020B9F"), (cut - 2 - 2) / 2);
    row("utf-16 be, a pair", Encoding::Utf16BE, QStringLiteral("\U00020B9F"), (cut - 2 - 2) / 2);
    row("euc-jp", Encoding::EucJp, QStringLiteral("日本"), cut - 1);
    row("iso-2022-jp, the escape", Encoding::Iso2022Jp, QStringLiteral("日本"), cut - 2);
}

void EncodingsTest::characterSplitBetweenPieces()
{
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    MainFixture f;
    const QString path = f.path(QStringLiteral("large.txt"));
    const QByteArray bytes = encoded(encoding, text);
    QVERIFY(writeBytes(path, bytes));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path, QString(), encoding));
    QVERIFY(f.module().isLoading());
    QCOMPARE(loadedText(f), text);
    QCOMPARE(f.module().document->file().format.encoding, encoding);
    saveOver(f);
    QCOMPARE(readBytes(path), bytes);
}

void EncodingsTest::reopenInAnotherEncoding()
{
    MainFixture f;
    showStatusBar(f);
    const QString path = f.path(QStringLiteral("short.txt"));
    const QByteArray bytes("\x93\xfa\x96\x7b\r\n");
    QVERIFY(writeBytes(path, bytes));
    QVERIFY(f.module().LoadTextFile(path));
    QCOMPARE(loadedText(f), QStringLiteral("日本"));

    // Read as EUC-JP, it is other characters and bytes kept as they are.
    f.main->menuItem(QStringLiteral("mnuReopenEucJp"))->trigger();
    QVERIFY(loadedText(f) != QStringLiteral("日本"));
    QCOMPARE(f.module().document->file().format.encoding, Encoding::EucJp);
    waitForStatus(f);
    QCOMPARE(field(*f.main, "statusEncoding"), QStringLiteral("EUC-JP"));
    QCOMPARE(f.module().blnTextChanged, false);
    QCOMPARE(f.main->windowTitle(), QStringLiteral("short.txt - ベルモラ"));
    f.host.boxes.clear(); // the note on the invalid bytes
    saveOver(f);
    QCOMPARE(readBytes(path), bytes);

    f.main->menuItem(QStringLiteral("mnuReopenCp932"))->trigger();
    QCOMPARE(loadedText(f), QStringLiteral("日本"));

    // UTF-8 (BOM) on a file without the mark reads it as it is, and saves it so.
    const QByteArray utf8 = QStringLiteral("日本\r\n").toUtf8();
    QVERIFY(writeBytes(path, utf8));
    f.main->menuItem(QStringLiteral("mnuReopenUtf8Bom"))->trigger();
    QCOMPARE(loadedText(f), QStringLiteral("日本"));
    QCOMPARE(f.module().document->file().format.encoding, Encoding::Utf8);
    saveOver(f);
    QCOMPARE(readBytes(path), utf8);
    QVERIFY(f.host.boxes.isEmpty());
}

void EncodingsTest::reopenAsksFirstAndNeedsAFile()
{
    MainFixture f;
    f.main->show();
    QMenu *menu = f.main->menuItem(QStringLiteral("mnuEncoding"))->menu();
    QAction *reopen = f.main->menuItem(QStringLiteral("mnuReopen"));
    Q_EMIT menu->aboutToShow();
    QVERIFY(!reopen->isEnabled()); // untitled: no file to read

    const QString path = f.path(QStringLiteral("file.txt"));
    QVERIFY(writeBytes(path, "abc\r\n"));
    QVERIFY(f.module().LoadTextFile(path));
    Q_EMIT menu->aboutToShow();
    QVERIFY(reopen->isEnabled());

    f.main->txtTextArea->setSelStart(3);
    f.main->txtTextArea->pasteFromUser(QStringLiteral("def"));
    f.module().blnTextChanged = true;
    f.host.boxAnswers = {vbCancel};
    f.main->menuItem(QStringLiteral("mnuReopenEucJp"))->trigger();
    QCOMPARE(f.host.boxes.size(), 1);
    QCOMPARE(f.host.boxes[0].prompt, QStringLiteral("テキストが変更されています。保存しますか？"));
    QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("abcdef"));
    QCOMPARE(f.module().document->file().format.encoding, Encoding::Cp932);

    f.host.boxAnswers = {vbNo};
    f.main->menuItem(QStringLiteral("mnuReopenEucJp"))->trigger();
    QCOMPARE(loadedText(f), QStringLiteral("abc"));
    QCOMPARE(f.module().document->file().format.encoding, Encoding::EucJp);
    QCOMPARE(f.module().blnTextChanged, false);
}

void EncodingsTest::cp932CrLfToUtf8LfAndBack()
{
    MainFixture f;
    showStatusBar(f);
    const QByteArray original("\x93\xfa\x96\x7b\x8c\xea\r\n\x82\xa0\x82\xa2\r\n\r\nabc\r\n");
    const QString path = f.path(QStringLiteral("cp932.txt"));
    const QString utf8 = f.path(QStringLiteral("utf8.txt"));
    QVERIFY(writeBytes(path, original));
    QVERIFY(f.module().LoadTextFile(path));

    f.main->menuItem(QStringLiteral("mnuSaveEncodingUtf8"))->trigger();
    f.main->menuItem(QStringLiteral("mnuLineBreakLf"))->trigger();
    waitForStatus(f);
    QCOMPARE(field(*f.main, "statusBreak"), QStringLiteral("LF"));
    QCOMPARE(field(*f.main, "statusEncoding"), QStringLiteral("UTF-8"));
    QCOMPARE(field(*f.main, "statusModified"), QStringLiteral("変更"));
    f.host.dialogAnswers = {utf8};
    f.main->mnuSaveAs_Click();
    QCOMPARE(readBytes(utf8), QStringLiteral("日本語\nあい\n\nabc\n").toUtf8());

    QVERIFY(f.module().LoadTextFile(utf8));
    QCOMPARE(f.module().document->file().format.encoding, Encoding::Utf8);
    f.main->menuItem(QStringLiteral("mnuSaveEncodingCp932"))->trigger();
    f.main->menuItem(QStringLiteral("mnuLineBreakCrLf"))->trigger();
    const QString back = f.path(QStringLiteral("back.txt"));
    f.host.dialogAnswers = {back};
    f.main->mnuSaveAs_Click();
    QCOMPARE(readBytes(back), original);
    QVERIFY(f.host.boxes.isEmpty());
}

void EncodingsTest::convertingBreaksIsOneUndoStep()
{
    MainFixture f;
    showStatusBar(f);
    const QString path = f.path(QStringLiteral("mixed.txt"));
    QVERIFY(writeBytes(path, "ab\r\ncd\nef\rgh\n"));
    QVERIFY(f.module().LoadTextFile(path));
    waitForStatus(f);
    QCOMPARE(field(*f.main, "statusBreak"), QStringLiteral("混在"));
    TextBox &box = *f.main->txtTextArea;
    box.setSelStart(8); // on "f"
    box.setSelLength(3); // "f\rg"

    f.main->menuItem(QStringLiteral("mnuLineBreakCr"))->trigger();
    QCOMPARE(box.text(), QStringLiteral("ab\rcd\ref\rgh"));
    QCOMPARE(box.selText(), QStringLiteral("f\rg"));
    waitForStatus(f);
    QCOMPARE(field(*f.main, "statusBreak"), QStringLiteral("CR"));
    QVERIFY(f.module().blnTextChanged);
    QCOMPARE(f.module().document->documentBreak(), LineBreak::Cr);
    saveOver(f);
    QCOMPARE(readBytes(path), QByteArray("ab\rcd\ref\rgh\r"));

    // Once already one kind: nothing to change.
    f.main->menuItem(QStringLiteral("mnuLineBreakCr"))->trigger();
    QVERIFY(!f.module().blnTextChanged);

    // Undone, the final break and Enter's break are as they were too; redone, converted again.
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("ab\r\ncd\nef\rgh"));
    QCOMPARE(f.module().document->documentBreak(), LineBreak::CrLf); // the file's first break
    saveOver(f);
    QCOMPARE(readBytes(path), QByteArray("ab\r\ncd\nef\rgh\n"));
    box.redo();
    QCOMPARE(box.text(), QStringLiteral("ab\rcd\ref\rgh"));
    QCOMPARE(f.module().document->documentBreak(), LineBreak::Cr);
    saveOver(f);
    QCOMPARE(readBytes(path), QByteArray("ab\rcd\ref\rgh\r"));
}

void EncodingsTest::questionNamesTheTarget_data()
{
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("cp932") << Encoding::Cp932 << QStringLiteral("a\U0001F600") << "Shift_JIS";
    QTest::newRow("euc-jp") << Encoding::EucJp << QStringLiteral("a\U0001F600") << "EUC-JP";
    QTest::newRow("iso-2022-jp, half-width kana")
        << Encoding::Iso2022Jp << QStringLiteral("aｱ") << "ISO-2022-JP";
}

void EncodingsTest::questionNamesTheTarget()
{
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QFETCH(QString, named);
    MainFixture f;
    f.main->txtTextArea->setText(text);
    f.module().setSaveEncoding(encoding);
    f.host.boxAnswers = {vbCancel};
    QVERIFY_THROWS_EXCEPTION(OperationCancelled, f.module().SaveTextFile(f.path("out.txt")));
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY2(f.host.boxes[0].prompt.startsWith(QStringLiteral("この文書には、保存先の文字コード（")
                 + named + QStringLiteral("）で表せない文字があります（「")),
        qPrintable(f.host.boxes[0].prompt));
}

void EncodingsTest::statusBarFields()
{
    MainFixture f;
    f.main->show();
    QVERIFY(!f.main->statusBar()->isVisible()); // off until the user turns it on
    showStatusBar(f);
    TextBox &box = *f.main->txtTextArea;
    // A line long enough to be cut into rows, a pair, an escaped byte.
    const QString longLine(5000, u'x');
    box.setText(QStringLiteral("ab\r\n\U00020B9Fc\xdc\x81z\r\n") + longLine);
    QTRY_COMPARE(field(*f.main, "statusPosition"), QStringLiteral("行 1, 列 1"));
    QCOMPARE(field(*f.main, "statusBreak"), QStringLiteral("CRLF"));
    QCOMPARE(field(*f.main, "statusEncoding"), QStringLiteral("Shift_JIS (CP932)"));

    box.setSelStart(4 + 4); // after the pair, c and the escape
    QTRY_COMPARE(field(*f.main, "statusPosition"), QStringLiteral("行 2, 列 4"));
    box.setSelStart(4);
    box.setSelLength(4);
    QTRY_COMPARE(field(*f.main, "statusSelection"), QStringLiteral("選択 3"));
    box.setSelStart(box.text().size() - 1);
    QTRY_COMPARE(field(*f.main, "statusPosition"), QStringLiteral("行 3, 列 5000"));

    QCOMPARE(field(*f.main, "statusModified"), QString());
    QTRY_VERIFY(fieldsSideBySide(*f.main));
    QTest::keyClick(&box, Qt::Key_Q);
    QTRY_COMPARE(field(*f.main, "statusModified"), QStringLiteral("変更"));
    QCOMPARE(field(*f.main, "statusPosition"), QStringLiteral("行 3, 列 5001"));
    QTRY_VERIFY(fieldsSideBySide(*f.main));

    // A load in pieces shows how far it is, and nothing once it is done.
    HeldLoad held;
    QVERIFY(startHeldLoad(f, held));
    QVERIFY(field(*f.main, "statusProgress").startsWith(QStringLiteral("読み込み中 ")));
    f.module().finishLoading();
    QTRY_COMPARE(field(*f.main, "statusProgress"), QString());
    QCOMPARE(field(*f.main, "statusBreak"), QStringLiteral("CRLF")); // none: Enter's break
}

// While a load runs at the window's usual size, its progress takes room of its own: the fields
// are laid out side by side, each readable, with and without the change mark shown too; in a
// narrower window the longer ones are elided.
void EncodingsTest::statusBarFieldsDuringLoad()
{
    MainFixture f;
    showStatusBar(f);
    const int width = f.main->width();
    HeldLoad held;
    DocumentStatus *status = startHeldLoad(f, held);
    QVERIFY(status);
    QVERIFY(f.main->findChild<QLabel *>(QStringLiteral("statusProgress"))->isVisible());
    QTRY_COMPARE(unreadableField(*f.main, width), QString());
    f.module().blnTextChanged = true;
    status->update();
    QTRY_COMPARE(unreadableField(*f.main, width), QString());
    // Narrower still, the longer texts are elided and nothing is drawn over anything.
    f.main->resize(width * 3 / 4, f.main->height());
    QTRY_COMPARE(unreadableField(*f.main, width * 3 / 4), QString());
    QVERIFY(!f.main->findChild<QLabel *>(QStringLiteral("statusEncoding"))->toolTip().isEmpty());
    f.module().finishLoading();
}

// The column is kept from one update to the next; after every step it must be what counting the
// line afresh gives.
void EncodingsTest::columnFollowsEditsAndMoves()
{
    MainFixture f;
    showStatusBar(f);
    TextBox &box = *f.main->txtTextArea;
    box.setText(QStringLiteral("first\r\n") + QString(3000, u'x') + QStringLiteral("\U00020B9Fyz"));
    const auto expected = [&] {
        const QString text = box.text();
        const qsizetype caret = f.main->txtTextArea->document()->caret();
        const qsizetype start = text.lastIndexOf(u'\n', caret - 1) + 1;
        const qsizetype line = text.first(caret).count(u'\n') + 1;
        return QStringLiteral("行 %1, 列 %2")
            .arg(line)
            .arg(QStringView(text).sliced(start, caret - start).toUcs4().size() + 1);
    };
    const auto step = [&](const char *what, const std::function<void()> &act) {
        if (QTest::currentTestFailed())
            return;
        act();
        waitForStatus(f);
        QVERIFY2(field(*f.main, "statusPosition") == expected(),
            qPrintable(
                QStringLiteral("%1: %2, expected %3")
                    .arg(QString::fromLatin1(what), field(*f.main, "statusPosition"), expected())));
    };
    step("to the end", [&] { box.setSelStart(box.text().size()); });
    step("type", [&] { QTest::keyClick(&box, Qt::Key_Q); });
    step("type a pair", [&] { box.pasteFromUser(QStringLiteral("\U0001F600")); });
    step("backspace over the pair", [&] { QTest::keyClick(&box, Qt::Key_Backspace); });
    step("back over y, z and a pair", [&] { box.setSelStart(box.text().size() - 5); });
    step("a pair before the caret", [&] {
        box.document()->setSelection(8, 8), box.pasteFromUser(QStringLiteral("\U0001F600"));
    });
    step("back to the end", [&] { box.setSelStart(box.text().size()); });
    step("a break before the caret", [&] {
        box.setSelStart(20);
        QTest::keyClick(&box, Qt::Key_Return);
        box.setSelStart(box.text().size());
    });
    step("to the first line", [&] { box.setSelStart(3); });
    // A pair made and taken away in place inside the counted stretch, where no removed text
    // can be counted.
    step("back to the end again", [&] { box.setSelStart(box.text().size()); });
    step("a replace-all in place makes a pair", [&] {
        QCOMPARE(
            DocumentSearch::replaceAll(*box.document(), u"yz", QStringLiteral("\U0001F600")), 1);
    });
    step("its undo", [&] { box.undo(); });
}

void EncodingsTest::statusBarIsRemembered()
{
    QTemporaryDir settingsHome;
    QString settingsFile;
    {
        MainFixture f;
        settingsFile = f.module().folders.userSettingsFile();
        f.main->show();
        QAction *item = f.main->menuItem(QStringLiteral("mnuStatusBar"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());
        item->trigger();
        QVERIFY(item->isChecked());
        QVERIFY(f.main->statusBar()->isVisible());
        QCOMPARE(
            QSettings(settingsFile, QSettings::IniFormat).value("view/statusBar").toBool(), true);
        // A second window of the same user starts with it on.
        Main second(f.host, f.host.programFolderPath);
        second.show();
        QVERIFY(second.statusBar()->isVisible());
        QVERIFY(second.menuItem(QStringLiteral("mnuStatusBar"))->isChecked());

        item->trigger();
        QVERIFY(!f.main->statusBar()->isVisible());
        QCOMPARE(
            QSettings(settingsFile, QSettings::IniFormat).value("view/statusBar").toBool(), false);
        // config.ini keeps its one line.
        QVERIFY(!readBytes(f.module().folders.configFile()).contains("statusBar"));
    }
}

QTEST_MAIN(EncodingsTest)
#include "tst_encodings.moc"
