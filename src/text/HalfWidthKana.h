#pragma once

#include <array>

// Half-width katakana, U+FF61 (｡) to U+FF9F (ﾟ), and the full-width characters they stand for:
// the one table the width conversions and the search's width-blind match both read.
inline constexpr char16_t HalfKanaFirst = 0xFF61;
inline constexpr char16_t HalfVoicedMark = 0xFF9E; // ﾞ
inline constexpr char16_t HalfSemiVoicedMark = 0xFF9F; // ﾟ
inline constexpr std::array<char16_t, 63> fullWidthOfHalfKana
    = {u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
        u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
        u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
        u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
        u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};
static_assert(fullWidthOfHalfKana.size() == HalfSemiVoicedMark - HalfKanaFirst + 1);

inline bool isHalfKana(char16_t u)
{
    return char16_t(u - HalfKanaFirst) <= HalfSemiVoicedMark - HalfKanaFirst;
}
