#pragma once

// What the benchmarks of the main window share: the generated 100 MB document and a host that
// answers every box the same way.

#include "host/HostServices.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>

namespace bench {

// The size of the document as a CP932 file: ASCII one byte, Japanese two.
constexpr qsizetype kDocumentBytes = 100 * 1000 * 1000;

inline const QString kFarKey = QStringLiteral("終端の目印"); // once, near the end
inline const QString kLineKey = QStringLiteral("検索"); // in one line of three

// Lines of 20 to 120 characters of hiragana, kanji, katakana and ASCII, CR LF after each. The
// kanji come from U+4E00 to U+4FFF, so the keys, whose characters lie outside, occur only where
// they are put.
inline QString makeDocument()
{
    std::mt19937 random(5);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const char ascii[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:-_/()=";
    QString text;
    text.reserve(kDocumentBytes * 2 / 3);
    qsizetype bytes = 0;
    bool farKeyPlaced = false;
    for (qint64 line = 0; bytes < kDocumentBytes; ++line) {
        if (line % 3 == 0) {
            text += kLineKey;
            bytes += 4;
        }
        if (!farKeyPlaced && bytes > kDocumentBytes / 100 * 99) {
            text += kFarKey;
            bytes += 10;
            farKeyPlaced = true;
        }
        const int length = between(20, 120);
        for (int i = 0; i < length; ++i) {
            const int kind = between(0, 99);
            if (kind < 40)
                text += QChar(between(0x3041, 0x3093));
            else if (kind < 65)
                text += QChar(between(0x4E00, 0x4FFF));
            else if (kind < 75)
                text += QChar(between(0x30A1, 0x30F3));
            else
                text += QLatin1Char(ascii[between(0, sizeof ascii - 2)]);
            bytes += kind < 75 ? 2 : 1;
        }
        text += u"\r\n";
        bytes += 2;
    }
    return text;
}

// Answers every box with the answer given and remembers the last prompt.
class BenchHost : public HostServices
{
public:
    explicit BenchHost(int answer)
        : m_answer(answer)
    { }

    QString lastPrompt;

    int MsgBox(const QString &prompt, int, const QString &, const QStringList &) override
    {
        lastPrompt = prompt;
        return m_answer;
    }
    QString fileDialog(FileDialogRequest &) override { return QString(); }
    QString programFolder() override { return folder.path(); }
    QString findProgram(const QString &) override { return QString(); }
    void startDetached(const QString &, const QStringList &, bool) override { }
    bool clipboardHasText() override { return false; }
    QString clipboardText() override { return QString(); }
    void setClipboardText(const QString &) override { }
    void offerClipboardText(std::function<QString()>) override { }
    HostPrinter &printer() override { std::abort(); }
    void setWindowAlpha(QWidget *, int) override { }
    void lookupHost(const QString &, QObject *, LookupDone) override { }

    QTemporaryDir folder;

private:
    int m_answer;
};

} // namespace bench
