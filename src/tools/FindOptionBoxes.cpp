/*
 * Looks up the five check boxes by name and carries their states to and from a FindOptions.
 */
#include "tools/FindOptionBoxes.h"

#include <QCheckBox>

FindOptionBoxes::FindOptionBoxes(const DialogControls &controls)
    : chkMatchCase(controls.get<QCheckBox>("chkMatchCase"))
    , chkMatchWidth(controls.get<QCheckBox>("chkMatchWidth"))
    , chkWholeWord(controls.get<QCheckBox>("chkWholeWord"))
    , chkRegex(controls.get<QCheckBox>("chkRegex"))
    , chkWrap(controls.get<QCheckBox>("chkWrap"))
{
    // The lambda holds this, so the object must stay at its address while chkRegex can toggle.
    QObject::connect(chkRegex, &QCheckBox::toggled, chkMatchWidth,
        [this](bool pattern) { chkMatchWidth->setEnabled(!pattern); });
}

FindOptions FindOptionBoxes::options() const
{
    // Filled by position: the order must follow FindOptions, whose members are all bool, so a swap
    // would still compile.
    return {chkMatchCase->isChecked(), chkMatchWidth->isChecked(), chkWholeWord->isChecked(),
        chkRegex->isChecked(), chkWrap->isChecked()};
}

void FindOptionBoxes::setOptions(const FindOptions &options)
{
    chkMatchCase->setChecked(options.matchCase);
    chkMatchWidth->setChecked(options.matchWidth);
    chkWholeWord->setChecked(options.wholeWord);
    chkRegex->setChecked(options.regex);
    chkWrap->setChecked(options.wrap);
    // toggled is emitted only on a change, so an unchanged chkRegex would not update this box.
    chkMatchWidth->setEnabled(!options.regex);
}
