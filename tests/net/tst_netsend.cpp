// The network message: which targets and messages go out, the command that carries them, how its
// end is read, and the dialog driving a stand-in smbclient found on PATH.
#include "net/NetSendJob.h"
#include "net/NetSendMessage.h"
#include "net/frmNetSend.h"
#include "support/MainFixture.h"
#include "text/DocumentCodec.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString crlf = QStringLiteral("\r\n");
const QString title = QStringLiteral("簡易メッセージ送信");
// Failure boxes shown after an attempt to run smbclient begin with this, and the reason follows on
// its own line. Messages refused before running get a box without it, so the prefix tells the two
// kinds of failure apart.
const QString notSent = QStringLiteral("送信できませんでした。") + crlf;

QStringList smbclientArguments(const QString &target, bool address)
{
    QStringList arguments {QStringLiteral("-M"), target};
    if (address)
        arguments << QStringLiteral("-I") << target;
    return arguments << QStringLiteral("-N") << QStringLiteral("--option=unix charset=CP932")
                     << QStringLiteral("--option=dos charset=CP932");
}

// The main window with the dialog opened from its menu, and a PATH whose first folder holds the
// stand-in smbclient, which records into record/.
struct NetSendFixture
{
    // Declared first and so destroyed last: the main window and its temporary folder are still
    // there when the destructor body deletes the dialog.
    MainFixture f;
    // Read while the members are initialized, before the constructor body replaces PATH.
    QByteArray savedPath = qgetenv("PATH");
    // Becomes null by itself when the dialog is deleted, which lets opening() see the unload and
    // keeps the destructor from deleting it twice.
    QPointer<frmNetSend> dialog;

    explicit NetSendFixture(const QString &play, bool withSmbclient = true)
    {
        QDir folder(f.dir.path());
        folder.mkpath(QStringLiteral("bin"));
        folder.mkpath(QStringLiteral("record"));
        const QString standIn = folder.filePath(QStringLiteral("bin/smbclient"));
        if (withSmbclient) {
            QFile::copy(QStringLiteral(VELMORA_SOURCE_DIR "/tests/net/netsend/smbclient"), standIn);
            // The copy takes over the permissions of the source file, which need not include
            // execution; without that bit the program would not be found on PATH.
            QFile::setPermissions(standIn, QFile::ReadOwner | QFile::ExeOwner);
        }
        // Without the stand-in, the PATH is that empty folder alone: no smbclient anywhere.
        const QByteArray bin = QFile::encodeName(folder.filePath(QStringLiteral("bin")));
        qputenv("PATH", withSmbclient ? bin + ':' + savedPath : bin);
        qputenv("NETSEND_RECORD", QFile::encodeName(folder.filePath(QStringLiteral("record"))));
        qputenv("NETSEND_PLAY", play.toUtf8());

        f.main->menuItem(QStringLiteral("mnuNetSend"))->trigger();
        // Null if the menu item opened no dialog. opening() checks for this; the other tests use
        // the pointer directly.
        dialog = f.main->findChild<frmNetSend *>(QStringLiteral("frmNetSend"));
    }
    ~NetSendFixture()
    {
        // The dialog goes while the changed PATH and the folder still exist, and PATH is put back
        // afterwards for the next test.
        if (dialog)
            delete dialog.data();
        qputenv("PATH", savedPath);
    }

    // Fills both boxes and clicks. A result that depends on smbclient arrives later through the
    // event loop, so callers wait for the message box with QTRY_COMPARE.
    void send(const QString &target, const QString &message)
    {
        dialog->txtHostName->setText(target);
        dialog->txtData->setText(message);
        QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    }

    QString recorded(const QString &name) const { return f.path(QStringLiteral("record/") + name); }
    bool ran() const { return QFile::exists(recorded(QStringLiteral("args"))); }
    QStringList arguments() const
    {
        QFile file(recorded(QStringLiteral("args")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Each argument ends with a NUL, which no argument can contain, so spaces and line breaks
        // inside one survive. The bytes "-M", NUL, "pc1", NUL split into "-M", "pc1" and an empty
        // string, and that last one is dropped.
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast(); // after the last NUL
        return arguments;
    }
    // Returned as raw bytes because the message is in CP932 and must be compared before any
    // decoding.
    QByteArray input() const
    {
        QFile file(recorded(QStringLiteral("input")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

// The slots up to netSendCommand() call NetSendMessage directly and start no process; those from
// opening() on drive the dialog through a NetSendFixture of their own and read the boxes it raises
// from f.host.boxes. Qt Test runs a slot once for each row of the _data slot with the same name.
class NetSendTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void targets_data();
    void targets();
    void messageLength_data();
    void messageLength();
    void checksInOrder();
    void outcome_data();
    void outcome();
    void netSendCommand();

    void opening();
    void send_data();
    void send();
    void smbclientMissing();
    void refusedBeforeRunning_data();
    void refusedBeforeRunning();
    void deadline();
};

// The address column counts for valid rows alone, since targets() returns early for the others.
void NetSendTest::targets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("address");

    QTest::newRow("NetBIOS name") << "PC1" << true << false;
    // An underscore is not allowed in a host name, so this passes as a NetBIOS name, at the limit
    // of 15 characters. One more character fails both rules, while 16 plain letters still pass as
    // a host name.
    QTest::newRow("15 characters") << "ABCDEFGHIJKLMN_" << true << false;
    QTest::newRow("16 characters, no host name") << "ABCDEFGHIJKLMNO_" << false << false;
    QTest::newRow("16 characters, host name") << "abcdefghijklmnop" << true << false;
    // Accepted because the target travels as one separate argument and no shell interprets it;
    // send_data() runs such a name through the dialog too.
    QTest::newRow("shell syntax is a NetBIOS name") << "a;b" << true << false;
    QTest::newRow("command substitution is a NetBIOS name") << "$(x)" << true << false;
    QTest::newRow("all digits") << "1234" << true << false;
    QTest::newRow("DNS name") << "files.office.example.com" << true << false;
    QTest::newRow("label 63") << QString(63, u'a') + ".example.com" << true << false;
    QTest::newRow("label 64") << QString(64, u'a') + ".example.com" << false << false;
    QTest::newRow("empty label") << "files..office.example.com" << false << false;
    QTest::newRow("label ends with -") << "files-.office.example.com" << false << false;
    QTest::newRow("IPv4") << "192.168.0.10" << true << true;
    // Some resolvers read this as 127.0.0.1. Here it must count as a name, so no -I is added.
    QTest::newRow("short IPv4 form is a name") << "127.1" << true << false;
    QTest::newRow("IPv6 loopback") << "::1" << true << true;
    QTest::newRow("IPv6") << "fe80::1:2" << true << true;
    // A leading hyphen could make smbclient take the target for an option.
    QTest::newRow("option") << "-N" << false << false;
    QTest::newRow("long option") << "--help" << false << false;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("space inside") << "pc 1" << false << false;
    QTest::newRow("space after") << "pc1 " << false << false;
    QTest::newRow("tab") << "pc\t1" << false << false;
    QTest::newRow("line break") << "pc1\nx" << false << false;
    QTest::newRow("backslash") << "\\\\pc1" << false << false;
    QTest::newRow("slash") << "pc/1" << false << false;
    QTest::newRow("colon, not IPv6") << "pc:1" << false << false;
    QTest::newRow("asterisk") << "pc*" << false << false;
    QTest::newRow("question mark") << "pc?" << false << false;
    QTest::newRow("quote") << "pc\"1" << false << false;
    QTest::newRow("angle brackets") << "<pc1>" << false << false;
    QTest::newRow("bar") << "a|b" << false << false;
    // The name would reach smbclient in UTF-8 where it expects CP932.
    QTest::newRow("Japanese name") << "経理のPC" << false << false;
}

void NetSendTest::targets()
{
    QFETCH(QString, target);
    QFETCH(bool, valid);
    QFETCH(bool, address);
    QCOMPARE(NetSendMessage::isValidTarget(target), valid);
    if (!valid)
        return;
    QCOMPARE(NetSendMessage::isAddress(target), address);
    QCOMPARE(NetSendMessage(target, QStringLiteral("hi")).smbclientCommand().arguments,
        smbclientArguments(target, address));
}

// input is what smbclient must receive on its standard input: CP932 bytes with each line break as
// a single LF. fits says whether the length is within the limit.
void NetSendTest::messageLength_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("fits");

    const QByteArray a1598(1598, 'a');
    QTest::newRow("empty") << "" << QByteArray() << true;
    QTest::newRow("Japanese") << "会議" << encodeCp932(u"会議") << true;
    QTest::newRow("CR LF becomes LF") << "a\r\nb" << QByteArray("a\nb") << true;
    QTest::newRow("lone CR becomes LF") << "a\rb" << QByteArray("a\nb") << true;
    QTest::newRow("1598 bytes") << QString(a1598) << a1598 << true;
    QTest::newRow("1599 bytes") << QString(a1598 + 'a') << a1598 + 'a' << false;
    // Each character takes two bytes, 799 * 2 = 1598, so the limit counts encoded bytes and not
    // characters.
    QTest::newRow("799 double-byte characters")
        << QString(799, u'あ') << encodeCp932(QString(799, u'あ')) << true;
    QTest::newRow("799 double-byte and one more")
        << QString(799, u'あ') + u'a' << encodeCp932(QString(799, u'あ') + u'a') << false;
    // 1596 letters plus 2 for the break make 1598, although the input itself holds 1597 bytes.
    QTest::newRow("break costs two, 1598")
        << QString(a1598.left(1596)) + crlf << a1598.left(1596) + '\n'
        << true;
    // The input is 1598 bytes and would fit if measured as it is; the break counts double, giving
    // 1599.
    QTest::newRow("break costs two, 1599")
        << QString(a1598.left(1597)) + crlf << a1598.left(1597) + '\n'
        << false;
}

void NetSendTest::messageLength()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, input);
    QFETCH(bool, fits);
    const NetSendMessage netSend(QStringLiteral("pc1"), message);
    // Checked for messages that are too long as well: the command carries the whole text, and
    // problem() is what reports the excess.
    QCOMPARE(netSend.smbclientCommand().input, input);
    // Adding the LF count turns the size of the input into the size with CR LF breaks: "a", LF,
    // "b" is 3 bytes and counts as 4.
    QCOMPARE(netSend.byteLength(), input.size() + input.count('\n'));
    QCOMPARE(
        netSend.problem(), fits ? NetSendMessage::Problem::None : NetSendMessage::Problem::TooLong);
}

// A message with several faults reports one of them, in a fixed order: target, then encoding, then
// length. The first message has all three faults, the second the last two.
void NetSendTest::checksInOrder()
{
    using Problem = NetSendMessage::Problem;
    const QString tooLong(2000, u'a');
    QCOMPARE(NetSendMessage(QStringLiteral("-x"), tooLong + QStringLiteral("😀")).problem(),
        Problem::BadTarget);
    QCOMPARE(NetSendMessage(QStringLiteral("pc1"), tooLong + QStringLiteral("😀")).problem(),
        Problem::Unencodable);
    const NetSendMessage emoji(QStringLiteral("pc1"), QStringLiteral("ab😀"));
    // The position counts from 0, so the emoji after "ab" is at 2; the dialog's text counts from
    // 1.
    QCOMPARE(emoji.unencodable().position, 2);
    // The whole code point is reported, although a QString stores it as two UTF-16 units.
    QCOMPARE(emoji.unencodable().codePoint, U'😀');
}

// The exit code does not settle the result: an NT_STATUS error line means failure even with exit
// code 0. Known statuses become Japanese sentences, and other error lines are shown as they stand.
void NetSendTest::outcome_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("reason");

    const QByteArray prompt("Type your message, ending it with a Control-D\n");
    QTest::newRow("delivered") << 0 << false << prompt << QByteArray() << true << "";
    QTest::newRow("warnings alone are no failure")
        << 0 << false << prompt << QByteArray("lp_load_ex: changing to config backend registry\n")
        << true << "";
    QTest::newRow("timed out, exit 0")
        << 0 << false << prompt << QByteArray("cli_message returned NT_STATUS_IO_TIMEOUT\n")
        << false << "タイムアウトしました。";
    QTest::newRow("refused by the peer, exit 0")
        << 0 << false << prompt << QByteArray("cli_message returned NT_STATUS_ACCESS_DENIED\n")
        << false << "アクセスが拒否されました。";
    QTest::newRow("status without words")
        << 0 << false << prompt << QByteArray("cli_message returned NT_STATUS_INVALID_SMB\n")
        << false << "cli_message returned NT_STATUS_INVALID_SMB";
    QTest::newRow("connection refused")
        << 1 << false
        << QByteArray("Connection to 192.0.2.1 failed. Error NT_STATUS_CONNECTION_REFUSED\n")
        << QByteArray() << false << "接続が拒否されました。";
    // The CR before the line end must not keep the status from being recognized.
    QTest::newRow("host unreachable, CR LF")
        << 1 << false
        << QByteArray("Connection to pc1 failed. Error NT_STATUS_HOST_UNREACHABLE\r\n")
        << QByteArray() << false << "コンピュータに到達できません。";
    QTest::newRow("NetBIOS disabled in smb.conf")
        << 1 << false << QByteArray("NetBIOS over TCP disabled.\n") << QByteArray() << false
        << "NetBIOS over TCP disabled.";
    // With text on both channels, the line from standard error becomes the reason.
    QTest::newRow("error line preferred")
        << 1 << false << QByteArray("something\n")
        << QByteArray("Can't load /etc/samba/smb.conf - run testparm to debug it\n") << false
        << "Can't load /etc/samba/smb.conf - run testparm to debug it";
    // The prompt is normal output and no explanation, so with nothing else printed the reason
    // falls back to the exit code.
    QTest::newRow("silent failure") << 3 << false << prompt << QByteArray() << false
                                    << "smbclient が終了コード 3 で終了しました。";
    // The crash flag decides here, even though the exit code is 0.
    QTest::newRow("crashed") << 0 << true << prompt << QByteArray() << false
                             << "smbclient が異常終了しました。";
}

void NetSendTest::outcome()
{
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(bool, delivered);
    QFETCH(QString, reason);
    const NetSendOutcome outcome
        = NetSendMessage::readSmbclientOutcome(exitCode, crashed, out, err);
    QCOMPARE(outcome.delivered, delivered);
    QCOMPARE(outcome.reason, reason);
}

void NetSendTest::netSendCommand()
{
    // The message is one argument however it is written; no command line is ever joined.
    const NetSendCommand command
        = NetSendMessage(QStringLiteral("pc1"), QStringLiteral("a \"b\" & c")).netSendCommand();
    QCOMPARE(command.program, QStringLiteral("net"));
    QCOMPARE(command.arguments,
        QStringList(
            {QStringLiteral("send"), QStringLiteral("pc1"), QStringLiteral("a \"b\" & c")}));
    // Unlike smbclient, net gets the message as an argument, so nothing goes to its standard
    // input.
    QVERIFY(command.input.isEmpty());

    QVERIFY(NetSendMessage::readNetSendOutcome(0, false, "The message was sent.", {}).delivered);
    const NetSendOutcome failed = NetSendMessage::readNetSendOutcome(
        2, false, "An error occurred while sending a message to PC1.\r\n", {});
    QVERIFY(!failed.delivered);
    QCOMPARE(failed.reason, QStringLiteral("An error occurred while sending a message to PC1."));
}

// The dialog opens with empty boxes, and キャンセル unloads it.
void NetSendTest::opening()
{
    NetSendFixture n(QStringLiteral("success"));
    QVERIFY(n.dialog);
    frmNetSend &d = *n.dialog;
    QCOMPARE(d.txtHostName->text(), QString());
    QCOMPARE(d.txtData->text(), QString());

    QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
    // The deletion may happen after the click returns, so the event loop runs until the QPointer
    // is null.
    QTRY_VERIFY(!n.dialog);
}

void NetSendTest::send_data()
{
    QTest::addColumn<QString>("play");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("address");
    QTest::addColumn<QString>("prompt");

    QTest::newRow("delivered to an address") << "success"
                                             << "192.168.0.10" << true << "送信完了！";
    QTest::newRow("delivered to a name with shell syntax") << "success"
                                                           << "$(x);b" << false << "送信完了！";
    QTest::newRow("connection failed, exit 1")
        << "refused"
        << "pc1" << false << notSent + "接続が拒否されました。";
    QTest::newRow("message timed out, exit 0")
        << "timeout"
        << "pc1" << false << notSent + "タイムアウトしました。";
}

void NetSendTest::send()
{
    QFETCH(QString, play);
    QFETCH(QString, target);
    QFETCH(bool, address);
    QFETCH(QString, prompt);
    const QString message = QStringLiteral("明日の会議は１５時からです～①");
    // Only the success play delivers. The icon value, the message box and the prompt expected
    // below follow from this.
    const bool delivered = play == u"success";

    NetSendFixture n(play);
    n.send(target, message);
    // The click returned while the command runs: the dialog waits without blocking.
    QVERIFY(!n.dialog->cmdSend->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(n.f.host.boxes.size(), 1, 20000);

    QCOMPARE(n.f.host.boxes[0].prompt, prompt);
    QCOMPARE(n.f.host.boxes[0].title, title);
    QCOMPARE(n.f.host.boxes[0].buttons, delivered ? 0 : 16);
    QCOMPARE(n.arguments(), smbclientArguments(target, address));
    QCOMPARE(n.input(), encodeCp932(message));
    QCOMPARE(n.dialog->txtHostName->text(), target);
    // A delivered message is cleared for the next one; after a failure the text stays, so that it
    // can be sent again. The target stays in both cases.
    QCOMPARE(n.dialog->txtData->text(), delivered ? QString() : message);
    QVERIFY(n.dialog->cmdSend->isEnabled());
    QVERIFY(!n.dialog->txtData->isReadOnly());
}

// A missing program must end like any other failed send: one box with the reason, the message kept
// and the button enabled again.
void NetSendTest::smbclientMissing()
{
    NetSendFixture n(QStringLiteral("success"), false);
    n.send(QStringLiteral("pc1"), QStringLiteral("こんにちは"));
    QTRY_COMPARE(n.f.host.boxes.size(), 1);
    QCOMPARE(n.f.host.lastBoxPrompt(),
        notSent + QStringLiteral("smbclient が見つかりません。")
            + QStringLiteral("smbclient パッケージをインストールしてください。"));
    QCOMPARE(n.f.host.boxes[0].buttons, 16);
    QCOMPARE(n.dialog->txtData->text(), QStringLiteral("こんにちは"));
    QVERIFY(n.dialog->cmdSend->isEnabled());
}

void NetSendTest::refusedBeforeRunning_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("prompt");

    const QString badTarget = QStringLiteral("コンピュータ名またはIPアドレスが正しくありません。");
    QTest::newRow("option as target") << "-N"
                                      << "hi" << badTarget;
    QTest::newRow("empty target") << ""
                                  << "hi" << badTarget;
    QTest::newRow("two words") << "pc1 -U x"
                               << "hi" << badTarget;
    // 799 * 2 + 1 = 1599 bytes, one over the limit.
    QTest::newRow("too long") << "pc1"
                              << QString(799, u'あ')
            + u'!' << "メッセージが長すぎます（Shift_JIS で 1598 バイトまで。改行は 2 バイト）。";
    // The emoji has index 2 and is reported as the third character.
    QTest::newRow("not in Shift_JIS")
        << "pc1"
        << "了解😀"
        << "メッセージに Shift_JIS で送れない文字があります（「😀」U+1F600、3 文字目）。";
}

void NetSendTest::refusedBeforeRunning()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(QString, prompt);

    NetSendFixture n(QStringLiteral("success"));
    n.send(target, message);
    // Compared at once, without waiting: the refusal comes during the click itself, since there is
    // no process to wait for.
    QCOMPARE(n.f.host.boxes.size(), 1);
    QCOMPARE(n.f.host.boxes[0].prompt, prompt);
    QCOMPARE(n.f.host.boxes[0].buttons, 16);
    QCOMPARE(n.f.host.boxes[0].title, title);
    QVERIFY(!n.dialog->sendJob().isRunning());
    // Also looks at the record on disk, because isRunning() alone would miss a process that had
    // already ended.
    QVERIFY(!n.ran());
    QCOMPARE(n.dialog->txtData->text(), message);
    QVERIFY(n.dialog->cmdSend->isEnabled());
}

void NetSendTest::deadline()
{
    NetSendFixture n(QStringLiteral("hang"));
    // Set before the click, so that it applies to this send. The 20 seconds below merely bound the
    // wait on a slow machine.
    n.dialog->sendJob().deadlineMs = 300;
    n.send(QStringLiteral("pc1"), QStringLiteral("hi"));
    QTRY_COMPARE_WITH_TIMEOUT(n.f.host.boxes.size(), 1, 20000);
    QCOMPARE(n.f.host.lastBoxPrompt(), notSent + QStringLiteral("タイムアウトしました。"));
    QCOMPARE(n.dialog->txtData->text(), QStringLiteral("hi"));
    QVERIFY(n.dialog->cmdSend->isEnabled());
}

QTEST_MAIN(NetSendTest)
#include "tst_netsend.moc"
