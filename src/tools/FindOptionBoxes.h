#pragma once

#include "tools/TextFinder.h"
#include "ui/DialogTable.h"

#include <array>

class QCheckBox;

// The find options as the find and replace dialogs show them: check boxes in two columns below
// the dialog's own controls, from top (twips). A pattern has no width to ignore, so that box rests
// while 正規表現 is on.
class FindOptionBoxes
{
public:
    static constexpr int RowHeight = 330;
    static constexpr std::array<ControlRow, 5> rows(int top)
    {
        return {{
            {ControlKind::CheckBox, "chkMatchCase", u"大文字と小文字を区別する(&U)",
                {120, top, 3300, 255}},
            {ControlKind::CheckBox, "chkMatchWidth", u"全角と半角を区別する(&Z)",
                {3540, top, 3375, 255}},
            {ControlKind::CheckBox, "chkWholeWord", u"単語単位(&W)",
                {120, top + RowHeight, 3300, 255}},
            {ControlKind::CheckBox, "chkRegex", u"正規表現(&X)",
                {3540, top + RowHeight, 3375, 255}},
            {ControlKind::CheckBox, "chkWrap", u"末尾まで来たら先頭から(&P)",
                {120, top + 2 * RowHeight, 3300, 255}},
        }};
    }

    explicit FindOptionBoxes(const DialogControls &controls);
    FindOptions options() const;
    void setOptions(const FindOptions &options);

    QCheckBox *chkMatchCase = nullptr;
    QCheckBox *chkMatchWidth = nullptr;
    QCheckBox *chkWholeWord = nullptr;
    QCheckBox *chkRegex = nullptr;
    QCheckBox *chkWrap = nullptr;
};
