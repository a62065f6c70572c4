/*
 * Each conversion item hands one TextConversion to convertText, and the two date items hand a
 * style to insertDateTime. Both helpers work on the document behind txtTextArea and set
 * m_module.blnTextChanged only when the free function they call returns true. mnuWidthSymbols
 * converts nothing itself: its check mark is the state convertText reads, and the settings file
 * carries it over to restoreConvertPrefs.
 */
#include "main/Main.h"

#include "core/UserSettings.h"
#include "tools/ConvertCommands.h"
#include "ui/TextBox.h"

#include <QAction>

// The Convert menu: character and line conversions of the selection or the whole text, and the
// date typed at the caret.

namespace {

const QString WidthSymbolsKey = QStringLiteral("convert/widthSpaceAndSymbols");

} // namespace

// Needs the menu to be built already, since the item is looked up by name. With nothing stored the
// mark is off.
void Main::restoreConvertPrefs()
{
    menuItem(QStringLiteral("mnuWidthSymbols"))
        ->setChecked(UserSettings(m_module.folders.userSettingsFile())
                         .value(WidthSymbolsKey, false)
                         .toBool());
}

void Main::convertText(TextConversion conversion)
{
    const TextConversionOptions options {menuItem(QStringLiteral("mnuWidthSymbols"))->isChecked()};
    // A false result leaves the flag alone, so an earlier unsaved change stays marked.
    if (convertDocument(*txtTextArea->document(), conversion, options))
        m_module.blnTextChanged = true;
}

void Main::insertDateTime(DateTimeStyle style)
{
    // The :: picks the free function; without it the name would find this member, which takes only
    // a style.
    if (::insertDateTime(*txtTextArea->document(), QDateTime::currentDateTime(), style))
        m_module.blnTextChanged = true;
}

void Main::mnuToHalfWidth_Click()
{
    convertText(TextConversion::FullWidthToHalfWidth);
}

void Main::mnuToFullWidth_Click()
{
    convertText(TextConversion::HalfWidthToFullWidth);
}

// The choice is the user's for every window from now on.
void Main::mnuWidthSymbols_Click()
{
    QAction *item = menuItem(QStringLiteral("mnuWidthSymbols"));
    item->setChecked(!item->isChecked());
    UserSettings settings(m_module.folders.userSettingsFile());
    // Read back from the item, so the stored value is what convertText will see.
    settings.setValue(WidthSymbolsKey, item->isChecked());
}

void Main::mnuKanaToFull_Click()
{
    convertText(TextConversion::HalfWidthKanaToFullWidth);
}

void Main::mnuKanaToHalf_Click()
{
    convertText(TextConversion::FullWidthKanaToHalfWidth);
}

void Main::mnuToKatakana_Click()
{
    convertText(TextConversion::HiraganaToKatakana);
}

void Main::mnuToHiragana_Click()
{
    convertText(TextConversion::KatakanaToHiragana);
}

void Main::mnuToLower_Click()
{
    convertText(TextConversion::UpperToLower);
}

void Main::mnuToUpper_Click()
{
    convertText(TextConversion::LowerToUpper);
}

void Main::mnuSortLines_Click()
{
    convertText(TextConversion::SortAscending);
}

void Main::mnuSortLinesDescending_Click()
{
    convertText(TextConversion::SortDescending);
}

void Main::mnuRemoveDuplicateLines_Click()
{
    convertText(TextConversion::RemoveAdjacentDuplicateLines);
}

void Main::mnuTrimTrailing_Click()
{
    convertText(TextConversion::TrimTrailingBlanks);
}

void Main::mnuInsertDateTime_Click()
{
    insertDateTime(DateTimeStyle::Japanese);
}

void Main::mnuInsertIsoDateTime_Click()
{
    insertDateTime(DateTimeStyle::Iso8601);
}
