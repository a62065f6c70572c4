/*
 * Runs a count command from a table entry: the entry supplies the counting function and the texts,
 * and runCountCommand does the counting, asking and appending. The question is asked again after
 * each look at the details, until another answer comes. Counting and inserting share one try
 * block, so an exception from either ends in the command's error box.
 */
#include "tools/CountCommand.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "tools/BusyCursor.h"
#include "tools/DetailedCounts.h"
#include "tools/DocumentCounts.h"
#include "tools/TextCounts.h"

#include <stdexcept>

const CountCommand &CountCommand::lineCount()
{
    // The label appended has an ideographic space between its first two characters.
    static const CountCommand command {&lineCountOf, QStringLiteral("行数："),
        QStringLiteral("行数カウント"), QStringLiteral("行\u3000数："), QStringLiteral(" 行"),
        QStringLiteral("行数が多すぎる可能性があります。")};
    return command;
}

const CountCommand &CountCommand::characterCount()
{
    // The last value turns the details button on; lineCount() leaves it out and keeps the default,
    // false.
    static const CountCommand command {&characterCountOf, QStringLiteral("文字数："),
        QStringLiteral("文字数カウント"), QStringLiteral("文字数："), QStringLiteral(" 文字"),
        QStringLiteral("文字数が多すぎる可能性があります。"), true};
    return command;
}

namespace {

QString breakLabel(LineBreak kind)
{
    // Any kind other than Lf and Cr is labelled CR LF.
    return kind == LineBreak::Lf ? QStringLiteral("LF")
        : kind == LineBreak::Cr  ? QStringLiteral("CR")
                                 : QStringLiteral("CR LF");
}

} // namespace

void showDetailedCounts(Module1 &module)
{
    const Document &document = *module.document;
    BusyCursor busy;
    // Both passes go through the whole text, unlike the plain counts, so they run under the busy
    // cursor and again each time the details are opened.
    const DetailedCounts counts = DetailedCounts::of(document.store().spans());
    const qint64 bytes = encodedSizeOf(document);
    busy.release();
    module.host.MsgBox(detailedCountsText(counts, bytes,
                           encodingLabel(document.file().format.encoding) + QStringLiteral(", ")
                               + breakLabel(document.documentBreak())),
        MsgBoxCode::OkOnly, QStringLiteral("文字数の詳細"));
}

void runCountCommand(Module1 &module, const CountCommand &command)
{
    Document &document = *module.document;
    const auto showError = [&] {
        module.host.MsgBox(command.errorText, MsgBoxCode::OkOnly, QStringLiteral("エラー"));
    };
    try {
        // Declared inside the try block, so a throw restores the normal cursor before the handler
        // shows its box.
        BusyCursor busy;
        const qint64 count = command.count(document);
        busy.release();
        // Checked before the number is shown or appended, so a count that does not fit leaves the
        // text as it is.
        if (!fitsCounter(count)) {
            showError();
            return;
        }
        const QString number = QString::number(count);
        const QString prompt = command.promptLabel + number
            + QStringLiteral("\r\n\r\nテキストに結果をコピーしますか？");
        // An empty list goes with a command that has no details, and MsgBoxCode::OkCancel alone
        // then describes the buttons.
        const QStringList buttons = command.details ? QStringList {QStringLiteral("OK"),
                                        QStringLiteral("キャンセル"), QStringLiteral("詳細...")}
                                                    : QStringList();
        int answer = module.host.MsgBox(prompt, MsgBoxCode::OkCancel, command.title, buttons);
        // The details are a look aside: the question comes back after them.
        while (answer == vbMore) {
            showDetailedCounts(module);
            answer = module.host.MsgBox(prompt, MsgBoxCode::OkCancel, command.title, buttons);
        }
        if (answer != vbOK)
            return;
        // The document's own break, so that an LF document stays LF. Inserted as one undoable
        // step; the user asked for this text, so closing must not throw it away unasked.
        const QString lineBreak = lineBreakText(document.documentBreak()).toString();
        // The insertion point moves to the end first, because setSelText writes at the selection.
        // The number is the count from before the append: a text of 3 lines gets "3", and the two
        // breaks added around it make the next line count 5.
        document.setSelStart(document.length());
        document.setSelText(
            lineBreak + command.appendedLabel + number + command.appendedUnit + lineBreak);
        module.blnTextChanged = true;
    } catch (const std::exception &) {
        showError();
    }
}
