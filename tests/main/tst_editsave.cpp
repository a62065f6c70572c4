// Loading, editing in the window's text box and saving: the forms of its characters a file held
// survive typing, and what the box shows is what the save writes.
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "tools/DocumentCounts.h"
#include "tools/TextSearch.h"
#include "ui/TextBox.h"

#include <QtTest>

class EditSaveTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mixedDuplicateFormsSurviveEdits();
    void strayBytesKeepUtf8();
    void separatorsAreCharacters();
};

void EditSaveTest::mixedDuplicateFormsSurviveEdits()
{
    // ≒ first as 81E0, then as 8790; 纊 first as FA5C, then as ED40.
    const QByteArray file = QByteArray::fromHex("81E0 8790 0D0A FA5C ED40 0D0A");
    MainFixture f;
    const QString path = f.path(QStringLiteral("mixed.txt"));
    QVERIFY(writeBytes(path, file));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    TextBox &box = *f.main->txtTextArea;
    QCOMPARE(box.text(), QStringLiteral("≒≒\r\n纊纊"));
    QCOMPARE(f.module().losslessBytes(box.text()), file); // what the backup holds

    // Typing before them leaves the bytes of the characters as they were.
    box.setFocus();
    box.setSelStart(0);
    QTest::keyClicks(&box, QStringLiteral("ab"));
    QCOMPARE(box.text(), QStringLiteral("ab≒≒\r\n纊纊"));
    f.module().SaveTextFile(path);
    QCOMPARE(readBytes(path).toHex(' '), ("ab" + file).toHex(' '));

    // A character typed over the second ≒ is written in the form the document met first.
    box.setSelStart(3);
    box.setSelLength(1);
    box.setSelText(QStringLiteral("≒"));
    f.module().SaveTextFile(path);
    QCOMPARE(readBytes(path).toHex(' '),
        ("ab" + QByteArray::fromHex("81E0 81E0 0D0A FA5C ED40 0D0A")).toHex(' '));

    // A new document forgets them.
    f.module().NewDocument();
    box.setText(QStringLiteral("≒纊"));
    f.module().SaveTextFile(path);
    QCOMPARE(readBytes(path).toHex(' '), QByteArray::fromHex("81E0 FA5C 0D0A").toHex(' '));
}

void EditSaveTest::strayBytesKeepUtf8()
{
    const QByteArray file = QStringLiteral("日本語のテキスト").toUtf8() + "\x93"
        + QStringLiteral("を保存します。").toUtf8() + "\xff\n";
    MainFixture f;
    const QString path = f.path(QStringLiteral("utf8.txt"));
    QVERIFY(writeBytes(path, file));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    TextBox &box = *f.main->txtTextArea;
    QCOMPARE(box.text(),
        QStringLiteral("日本語のテキスト") + QChar(0xDC93) + QStringLiteral("を保存します。")
            + QChar(0xDCFF));
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY(f.host.boxes[0].prompt.contains(QStringLiteral("正しくないバイトが 2 か所")));

    // What is added goes into the file as UTF-8 too.
    box.setSelStart(box.length());
    box.setSelText(QStringLiteral("追記"));
    f.module().SaveTextFile(path);
    QCOMPARE(readBytes(path), file.chopped(1) + QStringLiteral("追記\n").toUtf8());
}

void EditSaveTest::separatorsAreCharacters()
{
    // U+2028, U+2029, U+FDD0 and U+FDD1 in a UTF-8 file.
    const QByteArray file = "a\xe2\x80\xa8"
                            "b\xe2\x80\xa9"
                            "c\xef\xb7\x90\xef\xb7\x91\r\n";
    MainFixture f;
    const QString path = f.path(QStringLiteral("separators.txt"));
    QVERIFY(writeBytes(path, file));
    f.module().strFileName = path;
    QVERIFY(f.module().LoadTextFile(path));
    TextBox &box = *f.main->txtTextArea;
    QCOMPARE(box.text(), QStringLiteral("a\u2028b\u2029c\uFDD0\uFDD1"));
    QVERIFY(f.host.boxes.isEmpty());
    QCOMPARE(characterCountOf(*box.document()), 7);
    QCOMPARE(lineCountOf(*box.document()), 1);
    QCOMPARE(InStr(1, box.textView(), u"\u2029"), 4);
    QCOMPARE(countOccurrences(box.textView(), u"\uFDD0\uFDD1"), 1);
    f.module().SaveTextFile(path);
    QCOMPARE(readBytes(path), file);
}

QTEST_MAIN(EditSaveTest)
#include "tst_editsave.moc"
