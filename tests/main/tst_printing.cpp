// Printing through QPrinter's PDF path and the page layout: read back with poppler's pdftotext, the
// pages hold the name, an empty line and the whole text, long lines wrapped and pages broken.
#include "host/HostError.h"
#include "support/AddressSpaceLimit.h"
#include "support/MainFixture.h"
#include "text/HelperThreads.h"
#include "ui/QtPrinter.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// The fake host, except that the printer writes a real PDF file.
class PdfHost : public FakeHost
{
public:
    QString pdfFile;
    HostPrinter &printer() override
    {
        m_printer = std::make_unique<QtPrinter>(pdfFile);
        return *m_printer;
    }

private:
    std::unique_ptr<QtPrinter> m_printer;
};

struct Word
{
    int page;
    double left;
    double top;
    QString text;
};

// Runs a poppler tool and returns its output.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

QString pdfText(const QString &pdf)
{
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
}

// Every word with its page and its top edge, in reading order.
QList<Word> pdfWords(const QString &pdf)
{
    const QString html
        = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, "-"}));
    QList<Word> words;
    int page = 0;
    static const QRegularExpression tag(
        QStringLiteral(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re"));
    for (const QRegularExpressionMatch &match : tag.globalMatch(html)) {
        if (match.captured(0).startsWith(u"<page"))
            ++page;
        else
            words << Word {page, match.captured(1).toDouble(), match.captured(2).toDouble(),
                match.captured(3)};
    }
    return words;
}

int pageCount(const QString &pdf)
{
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {pdf}));
    static const QRegularExpression pages(QStringLiteral(R"(Pages:\s+(\d+))"));
    return pages.match(info).captured(1).toInt();
}

} // namespace

class PrintingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void printedPageFromTheWindow();
    void longLinesWrap();
    void pagesBreak();
    void tabsStopAtTheTabWidth_data();
    void tabsStopAtTheTabWidth();
    void unwritablePdfFails();
    void printDialogPrintsTheChosenPages();
    void printDialogOffersAWritablePdf();
    void previewShowsThePrintedPages();
    void previewStaysWithinMemory_data();
    void previewStaysWithinMemory();
    void previewCanBeCancelled();
    void drawingEndsWithoutRoomForAThread();
    void windowHandsThePrintedLinesToTheDialogs();
};

void PrintingTest::initTestCase()
{
    keepQtDrawingThreads(); // as the program does at its start
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
}

void PrintingTest::printedPageFromTheWindow()
{
    // The whole command: the name, an empty line, then the text, on the first page.
    QTemporaryDir dir;
    PdfHost host;
    host.programFolderPath = dir.path();
    host.pdfFile = dir.filePath(QStringLiteral("page.pdf"));
    Main main(host, dir.path());
    main.Form_Load(QString());
    main.txtTextArea->setText(QStringLiteral("日本語のテキスト\r\nsecond 二行目\nthird"));
    main.menuItem(QStringLiteral("mnuPrint"))->trigger();
    QVERIFY(host.boxes.isEmpty());

    const QStringList lines = pdfText(host.pdfFile).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.mid(0, 4),
        QStringList({QStringLiteral("無題"), QStringLiteral("日本語のテキスト"),
            QStringLiteral("second 二行目"), QStringLiteral("third")}));

    // The gap between the name and the text is two lines; the text lines follow one by one.
    const QList<Word> words = pdfWords(host.pdfFile);
    QVERIFY(words.size() >= 5);
    QCOMPARE(words[0].text, QStringLiteral("無題"));
    QCOMPARE(words[1].text, QStringLiteral("日本語のテキスト"));
    const double line = words[2].top - words[1].top;
    QVERIFY(line > 0);
    QVERIFY2(qAbs((words[1].top - words[0].top) - 2 * line) < line * 0.2,
        qPrintable(QStringLiteral("name at %1, text at %2, line %3")
                       .arg(words[0].top)
                       .arg(words[1].top)
                       .arg(line)));
    QCOMPARE(pageCount(host.pdfFile), 1);
}

void PrintingTest::longLinesWrap()
{
    // A line far wider than the page, Japanese without spaces and ASCII digits: every character
    // is printed, over several printed lines.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("wrap.pdf"));
    QString japanese;
    for (int i = 0; i < 40; ++i)
        japanese += QStringLiteral("あいうえお");
    QString digits;
    for (int i = 0; i < 60; ++i)
        digits += QString::number(i % 10).repeated(5) + u' ';
    QtPrinter printer(pdf);
    printer.print(QStringLiteral("title"));
    printer.print(japanese + QStringLiteral("\r\n") + digits.trimmed());
    printer.endDoc();

    const QStringList lines = pdfText(pdf).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() > 4, qPrintable(lines.join(u'|')));
    QString all = lines.join(QString());
    all.remove(u' ').remove(u'\f');
    QString expected = QStringLiteral("title") + japanese + digits;
    expected.remove(u' ');
    QCOMPARE(all, expected);
    for (const QString &printed : lines)
        QVERIFY2(printed.size() < japanese.size() / 2, qPrintable(printed));
}

void PrintingTest::pagesBreak()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    QStringList text;
    for (int i = 1; i <= 200; ++i)
        text << QStringLiteral("行%1").arg(i);
    QtPrinter printer(pdf);
    printer.print(QStringLiteral("name\r\n"));
    printer.print(text.join(QStringLiteral("\r\n")));
    printer.endDoc();

    QVERIFY(pageCount(pdf) >= 3);
    const QList<Word> words = pdfWords(pdf);
    QStringList printed;
    int lastPage = 1;
    double lastTop = -1;
    for (const Word &word : words) {
        // Top to bottom on a page; each new page starts at its top again.
        if (word.page == lastPage)
            QVERIFY(word.top > lastTop);
        lastPage = word.page;
        lastTop = word.top;
        printed << word.text;
    }
    QCOMPARE(printed, QStringList {QStringLiteral("name")} + text);
}

void PrintingTest::tabsStopAtTheTabWidth_data()
{
    QTest::addColumn<int>("columns");
    QTest::newRow("8, at first") << 0;
    QTest::newRow("4") << 4;
    QTest::newRow("2") << 2;
}

void PrintingTest::tabsStopAtTheTabWidth()
{
    // A tab goes on to the next multiple of the tab width, as spaces would take it there.
    QFETCH(int, columns);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("tabs.pdf"));
    QtPrinter printer(pdf);
    if (columns > 0)
        printer.setTabColumns(columns);
    else
        columns = 8;
    const QString digits = QStringLiteral("1234567890123456");
    printer.print(QStringLiteral("a\tX\r\n%1 Y\r\n%2\tZ\r\n%3 W")
                      .arg(digits.first(columns - 1), digits.first(columns + 1),
                          digits.first(2 * columns - 1)));
    printer.endDoc();
    const QList<Word> words = pdfWords(pdf);
    QCOMPARE(words.size(), 8);
    const auto sameColumn = [&](int tabbed, int spaced) {
        const QString where = QStringLiteral("%1 at %2, %3 at %4")
                                  .arg(words[tabbed].text)
                                  .arg(words[tabbed].left)
                                  .arg(words[spaced].text)
                                  .arg(words[spaced].left);
        QVERIFY2(qAbs(words[tabbed].left - words[spaced].left) < 1, qPrintable(where));
    };
    sameColumn(1, 3); // the first stop
    sameColumn(5, 7); // the second
}

void PrintingTest::unwritablePdfFails()
{
    QTemporaryDir dir;
    QtPrinter printer(dir.filePath(QStringLiteral("no such folder/out.pdf")));
    printer.print(QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(HostError, printer.endDoc());
}

namespace {

QStringList numberedLines(int count)
{
    QStringList lines {QStringLiteral("name"), QString()};
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("行%1").arg(i);
    return lines;
}

// Answers the next modal dialog of type Dialog with answer, once it is shown.
template<class Dialog>
void answerDialog(std::function<void(Dialog *)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            answerDialog<Dialog>(answer);
            return;
        }
        answer(dialog);
    });
}

QStringList wordsOf(const QString &pdf)
{
    QStringList texts;
    for (const Word &word : pdfWords(pdf))
        texts << word.text;
    return texts;
}

} // namespace

void PrintingTest::printDialogPrintsTheChosenPages()
{
    // The pages chosen in the dialog are those of the whole job, not a job of their own.
    QTemporaryDir dir;
    const QStringList lines = numberedLines(200);
    const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(whole);
        QtPrinter::setUpPage(printer, lines);
        QVERIFY(QtPrinter::drawOn(printer, lines));
    }
    QVERIFY(pageCount(whole) >= 3);

    const QString chosen = dir.filePath(QStringLiteral("chosen.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(chosen);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    bool shown = false;
    answerDialog<QPrintDialog>([&shown](QPrintDialog *dialog) {
        shown = dialog->objectName() == u"frmPrintDialog";
        dialog->accept();
    });
    QtPrinter::printWithDialog(nullptr, lines, printer);
    QVERIFY(shown);
    QCOMPARE(pageCount(chosen), 2);
    QStringList expected;
    for (const Word &word : pdfWords(whole)) {
        if (word.page == 2 || word.page == 3)
            expected << word.text;
    }
    QCOMPARE(wordsOf(chosen), expected);

    // A cancelled dialog prints nothing.
    const QString cancelled = dir.filePath(QStringLiteral("cancelled.pdf"));
    printer.setOutputFileName(cancelled);
    answerDialog<QPrintDialog>([](QPrintDialog *dialog) { dialog->reject(); });
    QtPrinter::printWithDialog(nullptr, lines, printer);
    QVERIFY(!QFile::exists(cancelled));
}

// "Print to file" starts from the document's name with .pdf in a folder the user may write, never
// from the home folder joined to the document's whole path.
void PrintingTest::printDialogOffersAWritablePdf()
{
    QTemporaryDir dir;
    const QString document = dir.filePath(QStringLiteral("メモ.txt"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fallback = QFileInfo(documents).isDir() && QFileInfo(documents).isWritable()
        ? documents
        : QDir::homePath();
    QCOMPARE(QtPrinter::defaultPdfFile(document), dir.filePath(QStringLiteral("メモ.pdf")));
    QCOMPARE(QtPrinter::defaultPdfFile(dir.filePath(QStringLiteral("gone/a.b.txt"))),
        QDir(fallback).filePath(QStringLiteral("a.b.pdf")));
    QCOMPARE(QtPrinter::defaultPdfFile(QStringLiteral("無題")),
        QDir(fallback).filePath(QStringLiteral("無題.pdf")));

    QPrinter printer(QPrinter::HighResolution);
    const QPrinter::OutputFormat format = printer.outputFormat();
    QString offered;
    answerDialog<QPrintDialog>([&offered](QPrintDialog *dialog) {
        if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
            offered = file->text();
        dialog->reject();
    });
    QtPrinter::printWithDialog(nullptr, {document, QStringLiteral("text")}, printer);
    QCOMPARE(offered, dir.filePath(QStringLiteral("メモ.pdf")));
    QCOMPARE(printer.outputFormat(), format); // a printer, where there is one, stays the choice
}

void PrintingTest::previewShowsThePrintedPages()
{
    QTemporaryDir dir;
    const QStringList lines = numberedLines(200);
    const QString whole = dir.filePath(QStringLiteral("whole.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(whole);
        QtPrinter::setUpPage(printer, lines);
        QVERIFY(QtPrinter::drawOn(printer, lines));
    }
    int pages = -1;
    answerDialog<QPrintPreviewDialog>([&pages](QPrintPreviewDialog *dialog) {
        if (auto *widget = dialog->findChild<QPrintPreviewWidget *>())
            pages = widget->pageCount();
        dialog->reject();
    });
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("unused.pdf")));
    QtPrinter::preview(nullptr, lines, printer);
    QCOMPARE(pages, pageCount(whole));
}

namespace {

// Once the preview has drawn its pages (its progress box is gone), answer is given it.
void whenPreviewDrawn(std::function<void(QPrintPreviewDialog *)> answer)
{
    QTimer::singleShot(10, [answer] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->findChild<QProgressDialog *>()) {
            whenPreviewDrawn(answer);
            return;
        }
        answer(dialog);
    });
}

int shownPages(QPrintPreviewDialog *dialog)
{
    const auto *widget = dialog->findChild<QPrintPreviewWidget *>();
    return widget ? widget->pageCount() : -1;
}

} // namespace

void PrintingTest::previewStaysWithinMemory_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("lineUnits");
    QTest::addColumn<bool>("stops"); // before the last page
#if !defined(__SANITIZE_ADDRESS__)
    // Some 18,000 pages of about 180 KB each as the preview keeps them, against 256 MB.
    QTest::newRow("short lines") << 1'000'000 << 60 << true;
    // Laid out a part at a time, some 2,500 pages of one run each fit; as one layout the line's
    // glyphs alone would take more than the limit.
    QTest::newRow("one endless line") << 1 << 16'000'000 << false;
#endif
}

// A preview keeps every page it has drawn: under an address-space limit (prlimit --as=) the
// drawing stops while memory is left, says how far the preview goes, and shows those pages; a
// line is laid out in parts. Before, every page of the document was drawn at once, a line laid
// out whole, and the allocation that failed ended the editor.
void PrintingTest::previewStaysWithinMemory()
{
#if !defined(__SANITIZE_ADDRESS__)
    // Nothing to run in the address sanitizer's build, whose allocator cannot work under a
    // lowered address-space limit: the normal build runs it.
    QFETCH(int, lineCount);
    QFETCH(int, lineUnits);
    QFETCH(bool, stops);
    QStringList lines {QStringLiteral("name"), QString()};
    lines.reserve(lineCount + 2);
    const QString line(lineUnits, u'x');
    for (int i = 0; i < lineCount; ++i)
        lines << line;
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("unused.pdf")));
    int pages = -1;
    whenPreviewDrawn([&pages](QPrintPreviewDialog *dialog) {
        pages = shownPages(dialog);
        dialog->reject();
    });
    QStringList told;
    {
        AddressSpaceLimit limit(384 * 1024 * 1024);
        QVERIFY(limit.isSet());
        QtPrinter::preview(nullptr, lines, printer, [&told](const QString &text) { told << text; });
    }
    QVERIFY(pages > 0);
    if (!stops) {
        QVERIFY2(told.isEmpty(), qPrintable(told.join(u'\n')));
        // Every page: no page holds 20,000 of the characters (a layout that failed held none).
        QVERIFY2(pages > lineUnits / 20'000, qPrintable(QString::number(pages)));
        return;
    }
    QCOMPARE(told,
        QStringList {QStringLiteral("メモリが足りないため、印刷プレビューには %1 ページ目までを"
                                    "表示します。")
                         .arg(pages)});
#endif
}

// 印刷プレビュー's progress box cancels the drawing: the preview shows what was drawn until then.
// The cancel is asked for as soon as the box exists, before its first page is done.
void PrintingTest::previewCanBeCancelled()
{
    const QStringList lines = numberedLines(20'000);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("unused.pdf")));
    bool cancelled = false;
    QTimer poll; // until the box is found; it goes with the test
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *progress
                = window->findChild<QProgressDialog *>(QStringLiteral("prgPrintPreview"))) {
                progress->cancel();
                cancelled = true;
                poll.stop();
                return;
            }
        }
    });
    poll.start();
    int pages = -1;
    whenPreviewDrawn([&pages](QPrintPreviewDialog *dialog) {
        pages = shownPages(dialog);
        dialog->reject();
    });
    QStringList told;
    QtPrinter::preview(nullptr, lines, printer, [&told](const QString &text) { told << text; });
    QVERIFY(cancelled);
    QCOMPARE(pages, 1); // of some 400
    QVERIFY(told.isEmpty());
}

// Qt converts a large image in parts on its global pool and waits for them. With no room left for
// a thread's stack, a thread the pool starts now fails ("QThread::start: Thread creation error"),
// its part is dropped and the conversion, as the preview's drawing did, waited for ever; the
// threads kept from the start take every part.
void PrintingTest::drawingEndsWithoutRoomForAThread()
{
#if !defined(__SANITIZE_ADDRESS__)
    QImage image(2048, 2048, QImage::Format_ARGB32);
    image.fill(Qt::red);
    {
        AddressSpaceLimit limit(256 * 1024);
        QVERIFY(limit.isSet());
        image.convertTo(QImage::Format_ARGB32_Premultiplied); // in place: it needs no memory
    }
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(image.pixel(2047, 2047), QColor(Qt::red).rgb());
#endif
}

void PrintingTest::windowHandsThePrintedLinesToTheDialogs()
{
    // Both commands get the pages 印刷 prints; a failure is the printer error box.
    QTemporaryDir dir;
    FakeHost host;
    host.programFolderPath = dir.path();
    Main main(host, dir.path());
    main.Form_Load(QString());
    main.txtTextArea->setText(QStringLiteral("一行目\r\n二行目\rthird"));
    main.menuItem(QStringLiteral("mnuTabWidth4"))->trigger(); // the pages' tabs as the view's
    main.menuItem(QStringLiteral("mnuPrintPreview"))->trigger();
    main.menuItem(QStringLiteral("mnuPrintDialog"))->trigger();
    const QStringList expected {QStringLiteral("無題"), QString(), QStringLiteral("一行目"),
        QStringLiteral("二行目"), QStringLiteral("third")};
    QCOMPARE(host.printDialogs.size(), 2);
    QCOMPARE(host.printDialogs[0].first, HostServices::PrintDialog::Preview);
    QCOMPARE(host.printDialogs[1].first, HostServices::PrintDialog::Printer);
    QCOMPARE(host.printDialogs[0].second, expected);
    QCOMPARE(host.printDialogs[1].second, expected);
    QVERIFY(host.boxes.isEmpty());
    QVERIFY(host.fakePrinter.calls.isEmpty()); // the default printer is not asked
    QCOMPARE(host.printDialogTabColumns, 4);
    main.menuItem(QStringLiteral("mnuPrint"))->trigger();
    QCOMPARE(host.fakePrinter.tabColumns, 4);

    host.printDialogFails = true;
    main.menuItem(QStringLiteral("mnuPrintDialog"))->trigger();
    QCOMPARE(host.lastBoxPrompt(), QStringLiteral("プリンタエラー"));
}

QTEST_MAIN(PrintingTest)
#include "tst_printing.moc"
