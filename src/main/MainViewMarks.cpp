#include "main/Main.h"

#include "core/UserSettings.h"
#include "ui/TextBox.h"

#include <QAction>

#include <algorithm>

// 表示 → 行番号, 現在行の強調, 編集記号を表示 and タブ幅: how the text is drawn, the user's for
// every window from now on. All are off and tabs are eight columns until the user chooses.

namespace {

const QString lineNumbersKey = QStringLiteral("view/lineNumbers");
const QString currentLineKey = QStringLiteral("view/currentLine");
const QString marksKey = QStringLiteral("view/marks");
const QString tabWidthKey = QStringLiteral("view/tabWidth");

constexpr int tabWidths[] = {2, 4, 8};

} // namespace

void Main::restoreViewMarks()
{
    const UserSettings settings(m_module.folders.userSettingsFile());
    const bool numbers = settings.value(lineNumbersKey, false).toBool();
    const bool currentLine = settings.value(currentLineKey, false).toBool();
    const bool marks = settings.value(marksKey, false).toBool();
    txtTextArea->setLineNumbers(numbers);
    txtTextArea->setCurrentLineHighlight(currentLine);
    txtTextArea->setShowMarks(marks);
    menuItem(QStringLiteral("mnuLineNumbers"))->setChecked(numbers);
    menuItem(QStringLiteral("mnuCurrentLine"))->setChecked(currentLine);
    menuItem(QStringLiteral("mnuShowMarks"))->setChecked(marks);
    // A width the menu does not offer (an edited file) is eight.
    const int columns = settings.value(tabWidthKey, 8).toInt();
    setTabWidth(
        std::find(std::begin(tabWidths), std::end(tabWidths), columns) != std::end(tabWidths)
            ? columns
            : 8);
}

namespace {

// The item's check turned over, and the new state kept for the next windows.
bool toggleRemembered(QAction *item, const QString &path, const QString &key)
{
    const bool on = !item->isChecked();
    item->setChecked(on);
    UserSettings settings(path);
    settings.setValue(key, on);
    settings.sync();
    return on;
}

} // namespace

void Main::mnuLineNumbers_Click()
{
    txtTextArea->setLineNumbers(toggleRemembered(menuItem(QStringLiteral("mnuLineNumbers")),
        m_module.folders.userSettingsFile(), lineNumbersKey));
}

void Main::mnuCurrentLine_Click()
{
    txtTextArea->setCurrentLineHighlight(
        toggleRemembered(menuItem(QStringLiteral("mnuCurrentLine")),
            m_module.folders.userSettingsFile(), currentLineKey));
}

void Main::mnuShowMarks_Click()
{
    txtTextArea->setShowMarks(toggleRemembered(
        menuItem(QStringLiteral("mnuShowMarks")), m_module.folders.userSettingsFile(), marksKey));
}

void Main::setTabWidth(int columns)
{
    txtTextArea->setTabWidth(columns);
    for (const int width : tabWidths) {
        menuItem(QStringLiteral("mnuTabWidth%1").arg(width))->setChecked(width == columns);
    }
}

void Main::mnuTabWidth2_Click()
{
    setTabWidth(2);
    UserSettings(m_module.folders.userSettingsFile()).setValue(tabWidthKey, 2);
}

void Main::mnuTabWidth4_Click()
{
    setTabWidth(4);
    UserSettings(m_module.folders.userSettingsFile()).setValue(tabWidthKey, 4);
}

void Main::mnuTabWidth8_Click()
{
    setTabWidth(8);
    UserSettings(m_module.folders.userSettingsFile()).setValue(tabWidthKey, 8);
}
