// Closing the main window: "config.ini" first, then the question and its save dialog loop; a
// refused closing keeps the window and the document exactly as they were.
#include "core/Settings.h"
#include "host/CommonDialog.h"
#include "support/FileBytes.h"
#include "support/MainFixture.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QtTest>

namespace {

const QString question = QStringLiteral("テキストが変更されています。保存しますか？");
const QString allFirst = QStringLiteral("すべてのファイル(*.*)|*.*|テキストファイル(*.txt)|*.txt");

} // namespace

class ClosingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void closing_data();
    void closing();
    void questionAsksAgainUntilAnswered();
    void settingsWrittenBeforeTheQuestion();
    void settingsFailureToldOncePerCause();
    void dialogsUnloadFirst();
    void closeMenuItem();
    void secondCloseWhileAsking();
};

void ClosingTest::closing_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("dialogAnswers"); // "" cancels, "bad" fails to write, else a name
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("savedAs"); // the file that ends up holding the typing, or ""

    QTest::newRow("nothing typed") << false << QList<int>() << QStringList() << true << QString();
    QTest::newRow("cancel") << true << QList<int> {vbCancel} << QStringList() << false << QString();
    QTest::newRow("no") << true << QList<int> {vbNo} << QStringList() << true << QString();
    QTest::newRow("yes, saved") << true << QList<int> {vbYes}
                                << QStringList {QStringLiteral("saved.txt")} << true
                                << QStringLiteral("saved.txt");
    QTest::newRow("yes, cancel the dialog, no")
        << true << QList<int> {vbYes, vbNo} << QStringList {QString()} << true << QString();
    QTest::newRow("yes, cancel the dialog, cancel")
        << true << QList<int> {vbYes, vbCancel} << QStringList {QString()} << false << QString();
    QTest::newRow("yes, cancel, yes, saved")
        << true << QList<int> {vbYes, vbYes}
        << QStringList {QString(), QStringLiteral("second.txt")} << true
        << QStringLiteral("second.txt");
    QTest::newRow("yes, write fails, cancel")
        << true << QList<int> {vbYes, vbCancel} << QStringList {QStringLiteral("bad")} << false
        << QString();
    QTest::newRow("yes, write fails, yes, saved")
        << true << QList<int> {vbYes, vbYes}
        << QStringList {QStringLiteral("bad"), QStringLiteral("saved.txt")} << true
        << QStringLiteral("saved.txt");
}

void ClosingTest::closing()
{
    QFETCH(bool, typed);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, dialogAnswers);
    QFETCH(bool, closes);
    QFETCH(QString, savedAs);

    MainFixture f;
    f.main->show();
    if (typed) {
        f.main->txtTextArea->setFocus();
        QTest::keyClicks(f.main->txtTextArea, QStringLiteral("typed"));
    }
    QVERIFY(f.module().blnTextChanged == typed);
    const QString badPath = f.path(QStringLiteral("no such folder/x.txt"));
    for (const QString &answer : dialogAnswers)
        f.host.dialogAnswers << (answer.isEmpty() ? QString()
                : answer == u"bad"                ? badPath
                                                  : f.path(answer));
    // Every box: the question, except the one that says why a write failed (OK).
    f.host.answerBox = [&answers](const FakeHost::Box &box) {
        if (box.prompt != question)
            return int(vbOK);
        return answers.isEmpty() ? int(vbCancel) : answers.takeFirst();
    };

    QCOMPARE(f.main->close(), closes);
    QVERIFY(answers.isEmpty());
    QVERIFY(f.host.dialogAnswers.isEmpty());
    QCOMPARE(f.main->isVisible(), !closes);

    for (const FileDialogRequest &request : std::as_const(f.host.dialogs)) {
        QCOMPARE(request.kind, FileDialogKind::Save);
        QCOMPARE(request.title, QStringLiteral("保存"));
        QCOMPARE(request.fileName, QStringLiteral("無題"));
        QCOMPARE(request.filters, CommonDialog::qtFilters(allFirst));
    }
    const bool failedWrite = dialogAnswers.contains(QStringLiteral("bad"));
    qsizetype errorBoxes = 0;
    for (const FakeHost::Box &box : std::as_const(f.host.boxes)) {
        if (box.prompt == question) {
            QCOMPARE(box.buttons, MsgBoxCode::YesNoCancel);
            QCOMPARE(box.title, QStringLiteral("確認"));
        } else {
            QVERIFY(box.prompt.startsWith(QStringLiteral("ファイルを保存できませんでした。")));
            ++errorBoxes;
        }
    }
    QCOMPARE(errorBoxes, failedWrite ? 1 : 0);

    QVERIFY(QFile::exists(f.module().folders.configFile()));
    const QStringList written = QDir(f.dir.path()).entryList(QDir::Files);
    if (savedAs.isEmpty()) {
        QCOMPARE(written, QStringList());
    } else {
        QCOMPARE(written, QStringList {savedAs});
        QCOMPARE(readBytes(f.path(savedAs)), QByteArray("typed\r\n"));
    }
    if (!closes) {
        // Refused: the document and its name are as they were.
        QCOMPARE(f.main->txtTextArea->text(), QStringLiteral("typed"));
        QVERIFY(f.module().blnTextChanged);
        QCOMPARE(f.module().strFileName, QStringLiteral("無題"));
        QCOMPARE(f.main->windowTitle(), QStringLiteral("無題 - ベルモラ"));
    }
}

void ClosingTest::questionAsksAgainUntilAnswered()
{
    // A named document offers its own path; declining the question about characters the file
    // cannot hold leads back to the question as well.
    MainFixture f;
    const QString path = f.path(QStringLiteral("named.txt"));
    f.module().strFileName = path;
    f.main->txtTextArea->setText(QStringLiteral("😀"));
    f.module().blnTextChanged = true;
    f.host.dialogAnswers << path << path;
    f.host.boxAnswers << vbYes << vbCancel // the question, then Cancel at the CP932 question
                      << vbYes << vbNo; // again; this time "?" in its place
    QVERIFY(f.main->close());
    QCOMPARE(f.host.dialogs.size(), 2);
    QCOMPARE(f.host.dialogs[0].fileName, path);
    QCOMPARE(f.host.boxes.size(), 4);
    QCOMPARE(f.host.boxes[2].prompt, question);
    QCOMPARE(readBytes(path), QByteArray("?\r\n"));
}

void ClosingTest::settingsWrittenBeforeTheQuestion()
{
    MainFixture f;
    f.module().strSmtpServer = QStringLiteral("mail.example.jp");
    f.module().blnTextChanged = true;
    QString settingsWhenAsked = QStringLiteral("<not asked>");
    f.host.answerBox = [&](const FakeHost::Box &) {
        settingsWhenAsked = Settings::readSmtpServer(f.module().folders.configFile());
        return int(vbCancel);
    };
    QVERIFY(!f.main->close());
    QCOMPARE(settingsWhenAsked, QStringLiteral("mail.example.jp"));
    QCOMPARE(readBytes(f.module().folders.configFile()), QByteArray("mail.example.jp\r\n"));
}

void ClosingTest::settingsFailureToldOncePerCause()
{
    // The settings folder lies below a regular file, so it cannot be made (root cannot either).
    MainFixture f;
    const QString blocker = f.path(QStringLiteral("config"));
    QVERIFY(writeBytes(blocker, "a file\r\n"));
    const QString ini = f.module().folders.configFile();
    const QString told = QStringLiteral("設定ファイルを保存できませんでした。\r\n") + ini
        + QStringLiteral(
            "\r\nフォルダを作成できませんでした。パスの途中にフォルダでないものがあります。");
    f.module().blnTextChanged = true;
    int atTheQuestion = vbCancel; // the window stays
    f.host.answerBox = [&atTheQuestion](const FakeHost::Box &box) {
        return box.prompt == question ? atTheQuestion : int(vbOK);
    };
    const auto closeAndCancel = [&f] {
        f.host.boxes.clear();
        QVERIFY(!f.main->close());
    };
    const auto prompts = [&f] {
        QStringList shown;
        for (const FakeHost::Box &box : f.host.boxes)
            shown << box.prompt;
        return shown;
    };

    closeAndCancel();
    QCOMPARE(prompts(), (QStringList {told, question}));
    QCOMPARE(f.host.boxes[0].title, QStringLiteral("エラー"));
    QCOMPARE(f.host.boxes[0].buttons, 16);
    closeAndCancel();
    QCOMPARE(prompts(), QStringList {question}); // the same cause again
    QVERIFY(QFile::remove(blocker));
    closeAndCancel();
    QCOMPARE(prompts(), QStringList {question});
    QCOMPARE(readBytes(ini), QByteArray("\r\n"));
    // After a write that worked, the cause is news again; closing goes on past it.
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(writeBytes(blocker, "a file\r\n"));
    f.host.boxes.clear();
    atTheQuestion = vbNo;
    QVERIFY(f.main->close());
    QCOMPARE(prompts(), (QStringList {told, question}));
}

void ClosingTest::dialogsUnloadFirst()
{
    // The mail dialog's Unload stores its server box before "config.ini" is written, and no dialog
    // outlives the main window.
    MainFixture f;
    f.main->show();
    f.main->menuItem(QStringLiteral("mnuFind"))->trigger();
    f.main->menuItem(QStringLiteral("mnuSendmail"))->trigger();
    auto *server = f.main->findChild<QLineEdit *>(QStringLiteral("txtSmtpIP"));
    QVERIFY(server);
    server->setText(QStringLiteral("smtp.example.jp"));
    QCOMPARE(f.main->findChildren<QDialog *>().size(), 2);

    QVERIFY(f.main->close());
    QCOMPARE(readBytes(f.module().folders.configFile()), QByteArray("smtp.example.jp\r\n"));
    QTRY_VERIFY(f.main->findChildren<QDialog *>().isEmpty());
}

void ClosingTest::closeMenuItem()
{
    MainFixture f;
    f.main->show();
    f.module().blnTextChanged = true;
    f.host.boxAnswers << vbCancel;
    f.main->menuItem(QStringLiteral("mnuClose"))->trigger();
    QVERIFY(f.main->isVisible());
    QCOMPARE(f.host.boxes.size(), 1);
    f.host.boxAnswers << vbNo;
    f.main->menuItem(QStringLiteral("mnuClose"))->trigger();
    QVERIFY(!f.main->isVisible());
    QCOMPARE(f.host.boxes.size(), 2);
}

void ClosingTest::secondCloseWhileAsking()
{
    // A second click on the close control while the question is up is the same closing: it is
    // neither asked twice nor does it close the window under the question.
    MainFixture f;
    f.main->show();
    f.module().blnTextChanged = true;
    bool nested = false;
    f.host.answerBox = [&](const FakeHost::Box &) {
        if (!nested) {
            nested = true;
            QCloseEvent request; // as the window system delivers it
            QCoreApplication::sendEvent(f.main.get(), &request);
            f.main->close();
        }
        return int(vbCancel);
    };
    QVERIFY(!f.main->close());
    QCOMPARE(f.host.boxes.size(), 1);
    QVERIFY(f.main->isVisible());

    // Once the question is answered, closing works again.
    f.host.answerBox = nullptr;
    f.host.boxAnswers << vbNo;
    QVERIFY(f.main->close());
}

QTEST_MAIN(ClosingTest)
#include "tst_closing.moc"
