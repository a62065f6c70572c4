#pragma once

#include "text/TextMark.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <vector>

// The character and line conversions of the 変換 menu, on a text without widgets. Each takes the
// text and the marks of its units (positions inside it, ascending) and gives the new text with
// the marks of every unit it left alone, moved to where that unit now stands; a unit it changed
// loses its mark, since the mark told a code of the character that is gone. Escapes of bytes
// that were no character (lone surrogates) are never changed.
enum class TextConversion {
    FullWidthToHalfWidth, // Ａ１！ → A1!
    HalfWidthToFullWidth, // A1! → Ａ１！
    HalfWidthKanaToFullWidth, // ｶﾞｷﾟ → ガキ゜
    FullWidthKanaToHalfWidth, // ガパヴ → ｶﾞﾊﾟｳﾞ
    HiraganaToKatakana,
    KatakanaToHiragana,
    UpperToLower, // Latin, full-width Latin, Greek
    LowerToUpper,
    SortAscending, // lines by code point, stable
    SortDescending,
    RemoveAdjacentDuplicateLines,
    TrimTrailingBlanks, // spaces, ideographic spaces and tabs before each break
};

struct TextConversionOptions
{
    // The width conversions take the space, ＼ and ～ (and ￥ to \) too; otherwise those stay, as
    // they mean another character to many readers (a yen sign, a wave dash).
    bool widthIncludesSpaceAndSymbols = false;
};

struct ConvertedText
{
    QString text;
    std::vector<TextMark> marks;
    bool changed = false; // text differs from the input
};

ConvertedText convertText(TextConversion conversion, QStringView text,
    const std::vector<TextMark> &marks, TextConversionOptions options = {});

// Whether the conversion puts one unit for each unit and never touches a break: its result can
// be taken run by run where it differs.
bool convertsUnitForUnit(TextConversion conversion);

// The runs of units where converted differs from text (of the same length), runs fewer than
// eight units apart made one; false as soon as there would be more than limit.
struct UnitRun
{
    qsizetype start;
    qsizetype length;
};
bool differingRuns(
    QStringView text, QStringView converted, std::size_t limit, std::vector<UnitRun> &runs);

// The date and time typed by the 日付と時刻を挿入 items: "2027年1月5日 14:03", or ISO 8601 with the
// offset from UTC ("2027-01-05T14:03:00+09:00").
enum class DateTimeStyle { Japanese, Iso8601 };
QString dateTimeText(const QDateTime &when, DateTimeStyle style);
