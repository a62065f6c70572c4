/*
 * Counts a key in the document's text and shows the number in a label, with running figures while
 * a long count goes on. cmdStart_Click hands the text spans and a callback to countOccurrences,
 * then writes the final count over whatever the callback showed. txtWord_Change trims the key at
 * each edit, so the click can take the box's text as it is. A failed count ends in a message box
 * and leaves the dialog open.
 */
#include "tools/frmWordCount.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "tools/BusyCursor.h"
#include "tools/TextSearch.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <new>
#include <stdexcept>

namespace {

// How often a long count shows how far it has come.
constexpr qint64 RunningCountIntervalMs = 250;

} // namespace

const DialogTable &frmWordCount::table()
{
    static const ControlRow rows[] = {
        {ControlKind::Label, "Label1", u"カウントする文字列：", {60, 240, 1815, 195}},
        {ControlKind::LineEdit, "txtWord", nullptr, {1860, 180, 3615, 270}},
        {ControlKind::Label, "Label2", u"カウント：", {960, 600, 915, 195}},
        {ControlKind::Label, "lblResult", u"0", {1860, 600, 1275, 195}},
        {ControlKind::DefaultButton, "cmdStart", u"開始(&S)", {3180, 1020, 1455, 375}},
        {ControlKind::Button, "cmdClose", u"閉じる(&C)", {900, 1020, 1455, 375}},
    };
    static const DialogTable table {"frmWordCount", u"単語数カウント", 5580, 1440, rows};
    return table;
}

frmWordCount::frmWordCount(Module1 &module, QWidget *mainWindow)
    : ToolWindow(mainWindow, table())
    , m_module(module)
{
    Label1 = controls().get<QLabel>("Label1");
    txtWord = controls().get<QLineEdit>("txtWord");
    Label2 = controls().get<QLabel>("Label2");
    lblResult = controls().get<QLabel>("lblResult");
    cmdStart = controls().get<QPushButton>("cmdStart");
    cmdClose = controls().get<QPushButton>("cmdClose");

    connect(txtWord, &QLineEdit::textChanged, this, &frmWordCount::txtWord_Change);
    connect(cmdStart, &QPushButton::clicked, this, &frmWordCount::cmdStart_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmWordCount::cmdClose_Click);

    Form_Load();
}

void frmWordCount::Form_Load()
{
    txtWord->setText(QString());
    lblResult->setText(QStringLiteral("0"));
}

// Whatever the change (typing anywhere, a paste), the box keeps its first MaxKeyLength characters
// and the caret goes to the end.
void frmWordCount::txtWord_Change()
{
    const QString text = txtWord->text();
    if (text.size() > MaxKeyLength) {
        // text[keep] exists here because the text is longer than the limit. With 400 characters
        // keep is 384; a pair at indexes 383 and 384 lowers it to 383, so the whole pair goes.
        qsizetype keep = MaxKeyLength;
        // A cut between the halves of a surrogate pair would leave half a character.
        if (text[keep - 1].isHighSurrogate() && text[keep].isLowSurrogate())
            --keep;
        txtWord->setText(text.left(keep)); // comes back here with the short text
        // The nested call has already placed the caret, and text still holds the long version,
        // whose size no longer fits the box.
        return;
    }
    txtWord->setCursorPosition(int(text.size()));
}

void frmWordCount::cmdStart_Click()
{
    // The old result goes first, so a count that fails does not leave the previous key's number
    // standing.
    lblResult->setText(QStringLiteral("0"));
    const QString key = txtWord->text();
    try {
        BusyCursor busy;
        QElapsedTimer sinceShown;
        sinceShown.start();
        const auto showRunningCount = [&](qsizetype countSoFar) {
            // A count that ends within the interval shows no running number; a longer one shows at
            // most about four a second.
            if (sinceShown.elapsed() < RunningCountIntervalMs)
                return;
            lblResult->setText(QString::number(countSoFar));
            // setText only schedules a paint, which would wait until this handler returns to the
            // event loop; repaint draws at once.
            lblResult->repaint();
            sinceShown.restart();
        };
        const qsizetype count
            = countOccurrences(m_module.document->textSpans(), key, showRunningCount);
        lblResult->setText(QString::number(count));
    } catch (const std::bad_alloc &) {
        // std::bad_alloc is also a std::exception, so its handler has to come first for this
        // message to appear.
        m_module.host.MsgBox(QStringLiteral("メモリが足りないため、数えられませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    } catch (const std::exception &error) {
        m_module.host.MsgBox(
            QStringLiteral("数えられませんでした。\r\n") + QString::fromStdString(error.what()),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
    }
}

void frmWordCount::cmdClose_Click()
{
    close();
}
