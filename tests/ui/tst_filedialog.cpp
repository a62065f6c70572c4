// Qt's file dialog as the commands show it through the host: the filters each named once, the one
// preselected, and the user's choice written back.
#include "host/CommonDialog.h"
#include "ui/QtHost.h"

#include <QComboBox>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Feeds pipe-separated filter strings through CommonDialog::qtFilters into a request, then has
// QtHost show a real QFileDialog for it. Control passes into the host call, so a driver installed
// beforehand watches the application's events, records the dialog's filter list and accepts it
// from inside. The results gathered there are compared once the call returns.
Q_DECLARE_METATYPE(FileDialogKind)

namespace {

// Runs `act` on each file dialog once it is on screen, as the user would work with it.
class DialogDriver : public QObject
{
public:
    explicit DialogDriver(std::function<void(QFileDialog *)> act)
        : m_act(std::move(act))
    {
        // Filtering on the application catches the dialog without a pointer to it, which the test
        // has no chance to get before the call.
        qApp->installEventFilter(this);
    }
    ~DialogDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            // Queued, so the action runs after the Show event has been delivered; with the dialog
            // as context, it is dropped if the dialog is destroyed first.
            QMetaObject::invokeMethod(
                dialog, [this, dialog] { m_act(dialog); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(QFileDialog *)> m_act;
};

} // namespace

class FileDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filters_data();
    void filters();
};

void FileDialogTest::filters_data()
{
    QTest::addColumn<FileDialogKind>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    const QString textFirst
        = QStringLiteral("テキストファイル(*.txt)|*.txt|全てのファイル(*.*)|*.*");
    const QString allFirst
        = QStringLiteral("すべてのファイル(*.*)|*.*|テキストファイル(*.txt)|*.txt");
    const QStringList textShown
        = {QStringLiteral("テキストファイル(*.txt)"), QStringLiteral("全てのファイル(*.*)")};
    const QStringList allShown
        = {QStringLiteral("すべてのファイル(*.*)"), QStringLiteral("テキストファイル(*.txt)")};
    QTest::newRow("open") << FileDialogKind::Open << textFirst << textShown;
    QTest::newRow("save") << FileDialogKind::Save << textFirst << textShown;
    QTest::newRow("closing save") << FileDialogKind::Save << allFirst << allShown;
}

void FileDialogTest::filters()
{
    QFETCH(FileDialogKind, kind);
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("メモ.txt"));
    // Opening needs a file that exists; when saving, the path stays absent, so there is nothing to
    // confirm overwriting.
    if (kind == FileDialogKind::Open) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    FileDialogRequest request;
    request.kind = kind;
    request.fileName = dir.filePath(QStringLiteral("無題"));
    request.filters = CommonDialog::qtFilters(filter);
    // Starting on the second entry tells a preselection from the default index 0, and makes the
    // later switch to the first a real change.
    request.selectedFilter = request.filters[1];
    QStringList names;
    // Stays -1 if the combo box is not found, so the comparison with 1 fails.
    int preselected = -1;
    DialogDriver driver([&](QFileDialog *dialog) {
        const auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        if (types) {
            for (int i = 0; i < types->count(); ++i)
                names << types->itemText(i);
            preselected = types->currentIndex();
        }
        dialog->selectNameFilter(request.filters[0]);
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's override.
        static_cast<QDialog *>(dialog)->accept(); // as the button does, through the file checks
    });
    QtHost host;
    QCOMPARE(host.fileDialog(request), path);
    QCOMPARE(names, shown);
    QCOMPARE(preselected, 1);
    QCOMPARE(request.selectedFilter, request.filters[0]);
}

QTEST_MAIN(FileDialogTest)
#include "tst_filedialog.moc"
