/*
 * Two tables drive the encoding and line break items: createEncodingMenu makes the items from
 * them, and showEncodingMenu walks them again to set the marks each time the menu opens. A click
 * runs reopenIn, saveIn or convertBreaksTo and then refreshes m_status. createStatusBar makes
 * m_status, so it has to run before the menu is opened or one of its items is clicked. From then
 * on the document's own signals refresh the status as well.
 */
#include "main/Main.h"

#include "core/UserSettings.h"
#include "editor/Document.h"
#include "main/DocumentStatus.h"
#include "ui/TextBox.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>

// The encoding menu and the status bar.

namespace {

struct EncodingRow
{
    Encoding encoding;
    const char *key; // of the objectNames: mnuReopen<key>, mnuSaveEncoding<key>
    const char16_t *access;
};

// In the order the menus list them, each with its access letter.
constexpr EncodingRow encodingRows[] = {
    {Encoding::Cp932, "Cp932", u"S"},
    {Encoding::Utf8, "Utf8", u"U"},
    {Encoding::Utf8Bom, "Utf8Bom", u"M"},
    {Encoding::Utf16LE, "Utf16LE", u"L"},
    {Encoding::Utf16BE, "Utf16BE", u"B"},
    {Encoding::EucJp, "EucJp", u"E"},
    {Encoding::Iso2022Jp, "Iso2022Jp", u"J"},
};

struct BreakRow
{
    LineBreak kind;
    const char *name;
    const char16_t *caption;
    // showEncodingMenu compares this with breakText(), so the two spellings must agree or the row
    // is never checked.
    const char16_t *shown; // in the status bar
};

constexpr BreakRow breakRows[] = {
    {LineBreak::CrLf, "mnuLineBreakCrLf", u"CR LF(&C)", u"CRLF"},
    {LineBreak::Lf, "mnuLineBreakLf", u"LF(&L)", u"LF"},
    {LineBreak::Cr, "mnuLineBreakCr", u"CR(&R)", u"CR"},
};

const QString statusBarKey = QStringLiteral("view/statusBar");

} // namespace

void Main::createEncodingMenu()
{
    // The result is used without a test, so each named item must exist and carry its submenu
    // before this runs.
    const auto submenu
        = [this](const char *name) { return menuItem(QString::fromLatin1(name))->menu(); };
    QMenu *reopen = submenu("mnuReopen");
    QMenu *save = submenu("mnuSaveEncoding");
    // A QActionGroup is exclusive by default: checking one target takes the mark off the others.
    auto *saveGroup = new QActionGroup(this);
    for (const EncodingRow &row : encodingRows) {
        // The ampersand marks the access key: the Cp932 row gives its label followed by "(&S)".
        const QString caption = encodingLabel(row.encoding) + QStringLiteral("(&")
            + QString::fromUtf16(row.access) + u')';
        const QString key = QString::fromLatin1(row.key);
        QAction *again = reopen->addAction(caption);
        again->setObjectName(QStringLiteral("mnuReopen") + key);
        // The encoding is copied into the lambda, which runs long after the loop's row is gone.
        connect(again, &QAction::triggered, this, [this, encoding = row.encoding] {
            reopenIn(encoding);
            m_status->refresh();
        });
        m_menuItems.insert(again->objectName(), again);

        QAction *target = save->addAction(caption);
        target->setObjectName(QStringLiteral("mnuSaveEncoding") + key);
        target->setCheckable(true);
        saveGroup->addAction(target);
        connect(target, &QAction::triggered, this, [this, encoding = row.encoding] {
            saveIn(encoding);
            m_status->refresh();
        });
        // showEncodingMenu finds the item again under this name, for example mnuSaveEncodingUtf8.
        m_menuItems.insert(target->objectName(), target);
    }
    QMenu *breaks = submenu("mnuLineBreak");
    auto *breakGroup = new QActionGroup(this);
    for (const BreakRow &row : breakRows) {
        QAction *item = breaks->addAction(QString::fromUtf16(row.caption));
        item->setObjectName(QString::fromLatin1(row.name));
        item->setCheckable(true);
        breakGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, kind = row.kind] {
            convertBreaksTo(kind);
            m_status->refresh();
        });
        m_menuItems.insert(item->objectName(), item);
    }
    // A click marks a checkable item even if its command changed nothing; setting the marks at
    // each opening brings them back to the document's state.
    connect(submenu("mnuEncoding"), &QMenu::aboutToShow, this, &Main::showEncodingMenu);
}

// The marks show the document as it is now; a document with no file has nothing to read again.
void Main::showEncodingMenu()
{
    // The name is tested first, so a file on disk that happens to bear the untitled name does not
    // count.
    const bool hasFile = m_module.strFileName != Module1::untitledName()
        && QFileInfo(m_module.strFileName).isFile();
    menuItem(QStringLiteral("mnuReopen"))->setEnabled(hasFile);
    for (const EncodingRow &row : encodingRows) {
        menuItem(QStringLiteral("mnuSaveEncoding") + QString::fromLatin1(row.key))
            ->setChecked(m_module.document->file().format.encoding == row.encoding);
    }
    // A document of mixed breaks has none checked.
    const QString breaks = m_status->breakText();
    // "CRLF" checks mnuLineBreakCrLf and clears the other two.
    for (const BreakRow &row : breakRows)
        menuItem(QString::fromLatin1(row.name))->setChecked(breaks == QStringView(row.shown));
}

void Main::reopenIn(Encoding encoding)
{
    // An untitled document returns before the save question is asked. The question has to come
    // before the load, which replaces the text.
    if (m_module.strFileName == Module1::untitledName() || !m_module.QuerySaveChanges())
        return;
    // Only a lack of memory is caught here; other exceptions pass to the caller.
    try {
        m_module.LoadTextFile(m_module.strFileName, QString(), encoding);
    } catch (const std::bad_alloc &) {
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、ファイルを開けませんでした。")
                + QStringLiteral("\r\n") + m_module.strFileName,
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("Error"));
    }
}

void Main::saveIn(Encoding encoding)
{
    m_module.setSaveEncoding(encoding);
}

void Main::convertBreaksTo(LineBreak kind)
{
    m_module.convertBreaks(kind);
}

void Main::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    m_status = new DocumentStatus(m_module, bar);
    const UserSettings settings(m_module.folders.userSettingsFile());
    // The bar stays hidden until the user has chosen to show it.
    const bool shown = settings.value(statusBarKey, false).toBool();
    bar->setVisible(shown);
    menuItem(QStringLiteral("mnuStatusBar"))->setChecked(shown);

    // The connections belong to this Document object, so the status follows the text as long as
    // the box keeps the same one.
    const Document *document = txtTextArea->document();
    m_status->watch(*document);
    connect(document, &Document::selectionChanged, m_status, &DocumentStatus::refresh);
    connect(document, &Document::changed, m_status, &DocumentStatus::refresh);
    connect(document, &Document::loadingEnded, m_status, &DocumentStatus::refresh);
}

void Main::mnuStatusBar_Click()
{
    QAction *item = menuItem(QStringLiteral("mnuStatusBar"));
    const bool shown = !item->isChecked();
    item->setChecked(shown);
    statusBar()->setVisible(shown);
    // Filled on being shown, without waiting for the document's next signal.
    if (shown)
        m_status->update();
    UserSettings settings(m_module.folders.userSettingsFile());
    settings.setValue(statusBarKey, shown);
    settings.sync();
}
