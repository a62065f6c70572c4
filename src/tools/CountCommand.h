#pragma once

#include <QString>

class Document;
class Module1;

// One of the two count commands of the Edit menu: what it counts and the texts it shows.
struct CountCommand
{
    qint64 (*count)(const Document &);
    QString promptLabel; // before the number in the question
    QString title;
    QString appendedLabel; // before the number in the text appended on OK
    QString appendedUnit; // after it
    QString errorText;
    // The question has a 詳細... button too, which shows the detailed counts (DetailedCounts).
    bool details = false;

    static const CountCommand &lineCount();
    static const CountCommand &characterCount();
};

// Counts the document, shows the number and asks whether to append it to the text; on OK
// appends it between two of the document's breaks. Works on the text in memory: no file is
// written and the modified flag stays as it was. A result beyond the 32-bit counter, or any
// failure, shows the command's error box.
void runCountCommand(Module1 &module, const CountCommand &command);

// The detailed counts of the document in a box of their own.
void showDetailedCounts(Module1 &module);
