#pragma once

#include "text/TextSpans.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// How the find and replace dialogs match a key. The defaults are the exact match the dialogs have
// always made (case and width count, anywhere, no wrap-around).
struct FindOptions
{
    bool matchCase = true; // 大文字と小文字を区別する
    bool matchWidth = true; // 全角と半角を区別する (ignored for a regular expression)
    bool wholeWord = false; // 単語単位
    bool regex = false; // 正規表現 (Perl syntax)
    bool wrap = false; // 末尾まで来たら先頭から

    // Matching unit for unit, which the plain search of the store does fastest.
    bool exact() const { return matchCase && matchWidth && !wholeWord && !regex; }
    friend bool operator==(const FindOptions &, const FindOptions &) = default;
};

struct TextMatch
{
    qsizetype start = -1; // -1: nothing found
    qsizetype length = 0;
    bool found() const { return start >= 0; }
};

// A key compiled once for its options, searched for in the text as it lies in the store. Anything
// but the exact match goes through PCRE2's JIT: a regular expression as written, a plain key as a
// pattern of its own (each character with its other width where width does not count: Ａ for A,
// ｶﾞ for ガ). Text with escaped bytes (lone surrogates) is matched, never refused.
//
// A match has at least one unit; one that a whole-word search finds inside a word is passed over.
// Words are runs of one kind of character: Latin letters and digits, hiragana, katakana, kanji;
// spaces and punctuation stand between words.
class TextFinder
{
public:
    TextFinder(const QString &key, const FindOptions &options);
    ~TextFinder();
    TextFinder(const TextFinder &) = delete;
    TextFinder &operator=(const TextFinder &) = delete;

    // False for an empty key and for a pattern that does not compile; error() then says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    const FindOptions &options() const { return m_options; }
    const QString &key() const { return m_key; }

    // The first match that starts at or after from; with wrap, the first of the text when none
    // follows from. Positions are 0-based units of text.
    TextMatch next(const TextSpans &text, qsizetype from) const;
    // The last match that ends at or before end; with wrap, the last of the text when none ends
    // before end.
    TextMatch previous(const TextSpans &text, qsizetype end) const;
    // Every match from first, none overlapping the one before, in order: what すべて置換 replaces.
    std::vector<TextMatch> all(const TextSpans &text) const;
    // The matches that start in [start, start + view.size()) of a slice of the text: what
    // すべて強調 paints on the rows shown. The slice is searched on its own.
    std::vector<TextMatch> allIn(QStringView view, qsizetype start) const;

    // What replaces match: replacement itself, or for a regular expression with its references
    // filled in ($1 or \1 to $9, ${12}, $& or $0 for the whole match; $$ and \\ for the sign,
    // \t a tab, \n lineBreak).
    QString replacementFor(const TextSpans &text, const TextMatch &match,
        const QString &replacement, QStringView lineBreak) const;

private:
    struct Compiled;
    // The first match in [from, length) of subject, whose units before from stay context.
    TextMatch search(QStringView subject, qsizetype from) const;
    TextMatch nextIn(QStringView subject, qsizetype from) const;
    TextMatch previousIn(QStringView subject, qsizetype end) const;
    // The exact match without words reads the store's two runs where they lie.
    bool readsRuns() const;
    bool atWordEdges(QStringView subject, const TextMatch &match) const;

    QString m_key;
    FindOptions m_options;
    QString m_error;
    std::unique_ptr<Compiled> m_compiled; // null for the exact match
};

// The PCRE2 pattern of a plain key: its characters literal, each with the forms of other widths
// where width does not count (ASCII and full-width letters, digits, signs and the space; katakana
// and half-width katakana, a voiced one also as two half-width units). Exposed for its test.
QString widthFreePattern(QStringView key);
