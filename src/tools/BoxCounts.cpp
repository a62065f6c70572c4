/*
 * Subtracts break units from length and adds one to the breaks.
 */
#include "tools/BoxCounts.h"

#include "host/TextBox.h"

qint64 characterCountOf(TextBox &box)
{
    return box.length() - box.breakUnits();
}

qint64 lineCountOf(TextBox &box)
{
    return box.breakCount() + 1;
}
