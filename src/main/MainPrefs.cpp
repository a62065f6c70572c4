#include "main/Main.h"

#include "core/WindowPrefs.h"
#include "ui/Appearance.h"
#include "ui/TextBox.h"
#include "ui/ViewZoom.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

// What the window remembers between runs: its place and size, the text's font and zoom, and the
// recent documents (the File menu's submenu).

namespace {

const QString crlf = QStringLiteral("\r\n");

// The longest path an item shows whole; a longer one loses its middle.
constexpr qsizetype ShownPathLength = 80;

QString recentCaption(int index, const QString &path)
{
    QString shown = QDir::toNativeSeparators(path);
    if (shown.size() > ShownPathLength) {
        const qsizetype keep = (ShownPathLength - 1) / 2;
        shown = shown.left(keep) + QChar(0x2026) + shown.right(keep);
    }
    shown.replace(u'&', QStringLiteral("&&"));
    // The tenth takes the 0 of 10, as the keys 1 to 9 and 0 lie on the keyboard.
    const QString number = index < 9 ? QStringLiteral("&%1").arg(index + 1) : QStringLiteral("1&0");
    return number + u' ' + shown;
}

// A font kept as QFont::toString(), when it is one a text can be shown in.
bool rememberedFont(const QString &text, QFont &font)
{
    if (text.isEmpty() || !font.fromString(text))
        return false;
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    return size >= 1 && size <= 500 && !font.family().isEmpty();
}

} // namespace

void Main::updateZoomItems()
{
    // At either end the item that cannot go further is greyed, so the user sees why.
    menuItem(QStringLiteral("mnuZoomIn"))
        ->setEnabled(m_zoom->percent() < ViewZoom::Steps[std::size(ViewZoom::Steps) - 1]);
    menuItem(QStringLiteral("mnuZoomOut"))->setEnabled(m_zoom->percent() > ViewZoom::Steps[0]);
}

void Main::restorePrefs()
{
    const WindowPrefs prefs = WindowPrefs::read(m_module.folders.userSettingsFile());
    if (prefs.geometry.isValid()) {
        const WindowPlacement placement
            = WindowPlacement::fit(prefs.geometry, WindowPlacement::availableScreens());
        if (placement.place)
            setGeometry(QRect(*placement.place, placement.size));
        else
            resize(placement.size);
    }
    if (prefs.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    QFont font;
    if (rememberedFont(prefs.font, font))
        m_zoom->setBaseFont(font);
    m_zoom->setPercent(prefs.zoom);
    updateZoomItems();
    m_recent = RecentFiles(prefs.recentFiles);
    updateRecentMenu();
}

void Main::writePrefs(bool tellFailure)
{
    WindowPrefs prefs;
    prefs.geometry = normalGeometry();
    prefs.maximized = isMaximized();
    // The default font is not written down, so that it stays the default of whatever version of
    // the program runs next.
    if (m_zoom->baseFont() != japaneseFont(TextPointSize))
        prefs.font = m_zoom->baseFont().toString();
    prefs.zoom = m_zoom->percent();
    prefs.recentFiles = m_recent.paths();
    const QString path = m_module.folders.userSettingsFile();
    const QString reason = prefs.write(path);
    if (reason.isEmpty()) {
        m_prefsFailure.succeeded();
        return;
    }
    // Closing goes on whatever the answer; a closing refused and asked again says nothing new.
    if (m_prefsFailure.failed(reason) && tellFailure) {
        m_module.host.MsgBox(
            QStringLiteral("設定ファイルを保存できませんでした。") + crlf + path + crlf + reason,
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
}

void Main::documentNamed(const QString &path)
{
    m_recent.add(path);
    updateRecentMenu();
}

void Main::updateRecentMenu()
{
    QAction *item = menuItem(QStringLiteral("mnuRecent"));
    QMenu *menu = item->menu();
    // The item that was chosen may be the one that changed the list: it goes once its signal has
    // returned.
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    const QStringList &paths = m_recent.paths();
    for (int i = 0; i < paths.size(); ++i) {
        QAction *entry = menu->addAction(recentCaption(i, paths[i]));
        entry->setObjectName(QStringLiteral("mnuRecentFile%1").arg(i + 1));
        const QString path = paths[i];
        connect(entry, &QAction::triggered, this, [this, path] { openRecent(path); });
    }
    if (!paths.isEmpty()) {
        menu->addSeparator();
        QAction *clear = menu->addAction(QStringLiteral("一覧を消去(&C)"));
        clear->setObjectName(QStringLiteral("mnuRecentClear"));
        connect(clear, &QAction::triggered, this, &Main::mnuRecentClear_Click);
    }
    item->setEnabled(!paths.isEmpty());
}

void Main::openRecent(const QString &path)
{
    // A file that is gone is said so before anything else: there is nothing to save the text for.
    if (!QFileInfo::exists(path)) {
        m_recent.remove(path);
        updateRecentMenu();
        m_module.host.MsgBox(QStringLiteral("「") + Module1::bareFileName(path)
                + QStringLiteral("」が見つかりません。") + crlf + QDir::toNativeSeparators(path)
                + crlf + crlf + QStringLiteral("最近使ったファイルの一覧から外しました。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Exclamation, QStringLiteral("エラー"));
        return;
    }
    if (!m_module.QuerySaveChanges())
        return;
    openDocument(path);
}

void Main::mnuRecentClear_Click()
{
    m_recent.clear();
    updateRecentMenu();
}

void Main::mnuFont_Click()
{
    // The dialog offers the font as it is shown; the one chosen is shown at its own size.
    QFont font = txtTextArea->font();
    if (!m_module.host.chooseFont(font, QStringLiteral("フォント")))
        return;
    m_zoom->setPercent(ViewZoom::Normal);
    m_zoom->setBaseFont(font);
}

void Main::mnuZoomIn_Click()
{
    m_zoom->zoomIn();
}

void Main::mnuZoomOut_Click()
{
    m_zoom->zoomOut();
}

void Main::mnuZoomReset_Click()
{
    m_zoom->reset();
}
