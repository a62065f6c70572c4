#include "tools/TextFinder.h"

#include "editor/DocumentSearch.h"
#include "text/HalfWidthKana.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <array>

namespace {

char16_t halfWidthOf(char16_t full)
{
    for (std::size_t i = 0; i < fullWidthOfHalfKana.size(); ++i) {
        if (fullWidthOfHalfKana[i] == full)
            return char16_t(HalfKanaFirst + i);
    }
    return 0;
}

// The katakana that a voiced (mark 1) or semi-voiced (mark 2) sound mark turns base into; 0 when
// there is none.
char16_t withSoundMark(char16_t base, int mark)
{
    if (mark == 1) {
        if ((base >= u'カ' && base <= u'チ' && (base - u'カ') % 2 == 0)
            || (base >= u'ツ' && base <= u'ト' && (base - u'ツ') % 2 == 0))
            return char16_t(base + 1);
        if (base == u'ウ')
            return u'ヴ';
        if (base == u'ワ')
            return u'ヷ';
        if (base == u'ヲ')
            return u'ヺ';
    }
    if (base >= u'ハ' && base <= u'ホ' && (base - u'ハ') % 3 == 0)
        return char16_t(base + mark);
    return 0;
}

// The base and mark (1 or 2) of a katakana with a sound mark; mark 0 for any other character.
std::pair<char16_t, int> soundMarkParts(char16_t c)
{
    for (const char16_t base : fullWidthOfHalfKana) {
        for (int mark = 1; mark <= 2; ++mark) {
            if (withSoundMark(base, mark) == c && c != 0)
                return {base, mark};
        }
    }
    return {c, 0};
}

QString literal(char32_t c)
{
    return QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
}

QString either(const QString &a, const QString &b)
{
    return QStringLiteral("(?:") + a + u'|' + b + u')';
}

// What separates words: the kinds of the characters on either side differ, or one is no letter.
enum class Kind { None, Latin, Hiragana, Katakana, Kanji };

Kind kindOf(char16_t c)
{
    if (c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')
        || (c >= u'a' && c <= u'z'))
        return Kind::Latin;
    if (c < 0x80)
        return Kind::None;
    if (c >= 0x3041 && c <= 0x309F)
        return Kind::Hiragana;
    if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF)
        || (c >= 0xFF66 && c <= 0xFF9F))
        return Kind::Katakana;
    if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c == u'々' || c == u'〆'
        || QChar::isHighSurrogate(c))
        return Kind::Kanji;
    if (QChar::isLowSurrogate(c))
        return Kind::None; // an escaped byte, or the second half of a kanji seen from its end
    return QChar::isLetterOrNumber(c) ? Kind::Latin : Kind::None;
}

bool isWordEdge(QStringView text, qsizetype at)
{
    if (at <= 0 || at >= text.size())
        return true;
    char16_t before = text[at - 1].unicode();
    // The two halves of a pair are one character of its kind.
    if (QChar::isLowSurrogate(before) && at >= 2 && QChar::isHighSurrogate(text[at - 2].unicode()))
        before = text[at - 2].unicode();
    const Kind a = kindOf(before);
    const Kind b = kindOf(text[at].unicode());
    return a == Kind::None || b == Kind::None || a != b;
}

} // namespace

QString widthFreePattern(QStringView key)
{
    QString pattern;
    for (qsizetype i = 0; i < key.size(); ++i) {
        char16_t c = key[i].unicode();
        // Each character as the full-width or ASCII one it stands for, half-width kana with its
        // sound mark as one katakana.
        if (c >= HalfKanaFirst && c <= HalfSemiVoicedMark) {
            c = fullWidthOfHalfKana[c - HalfKanaFirst];
            if (i + 1 < key.size()) {
                const char16_t next = key[i + 1].unicode();
                const int mark = next == HalfVoicedMark ? 1 : next == HalfSemiVoicedMark ? 2 : 0;
                if (const char16_t marked = mark ? withSoundMark(c, mark) : 0) {
                    c = marked;
                    ++i;
                }
            }
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            c = char16_t(c - 0xFEE0);
        } else if (c == 0x3000) {
            c = u' ';
        }
        if (c >= 0x20 && c <= 0x7E) {
            pattern += either(literal(c), literal(c == u' ' ? 0x3000 : c + 0xFEE0));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
            pattern += literal(QChar::surrogateToUcs4(c, key[i + 1].unicode()));
            ++i;
            continue;
        }
        const auto [base, mark] = soundMarkParts(c);
        if (mark != 0) {
            pattern += either(literal(c),
                literal(halfWidthOf(base))
                    + literal(mark == 1 ? HalfVoicedMark : HalfSemiVoicedMark));
        } else if (const char16_t half = halfWidthOf(c)) {
            // A half-width letter that a sound mark follows is another letter.
            const bool takesMark = withSoundMark(c, 1) || withSoundMark(c, 2);
            pattern += either(literal(c),
                literal(half)
                    + (takesMark ? QStringLiteral("(?![\\x{ff9e}\\x{ff9f}])") : QString()));
        } else {
            pattern += literal(c);
        }
    }
    return pattern;
}

// The compiled pattern and the room for one match's places, made once: a search of every match
// in a slice asks for many. (A finder is used on one thread at a time.)
struct TextFinder::Compiled
{
    pcre2_code *code = nullptr;
    pcre2_match_data *data = nullptr;
    ~Compiled()
    {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
};

TextFinder::TextFinder(const QString &key, const FindOptions &options)
    : m_key(key)
    , m_options(options)
{
    if (key.isEmpty()) {
        m_error = QStringLiteral("検索する文字列を入力してください。");
        return;
    }
    if (options.exact())
        return;
    const bool widthFree = !options.regex && !options.matchWidth;
    const QString pattern = widthFree ? widthFreePattern(key) : key;
    // In UTF mode case is matched by Unicode's folding (Ａ and ａ, Α and α) with or without UCP,
    // which a literal key may not ask for; UCP gives a pattern's \w, \d and \b every script.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!options.matchCase)
        flags |= PCRE2_CASELESS;
    if (options.regex)
        flags |= PCRE2_MULTILINE | PCRE2_UCP;
    else if (!widthFree)
        flags |= PCRE2_LITERAL;
    // ^ and $ stand at every line break the text has: CR LF, LF or a lone CR.
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    int code = 0;
    PCRE2_SIZE offset = 0;
    m_compiled = std::make_unique<Compiled>();
    m_compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()),
        PCRE2_SIZE(pattern.size()), flags, &code, &offset, context);
    pcre2_compile_context_free(context);
    if (!m_compiled->code) {
        std::array<PCRE2_UCHAR, 256> message {};
        pcre2_get_error_message(code, message.data(), message.size());
        m_error = QStringLiteral("正規表現が正しくありません (%1 文字目)。\r\n%2")
                      .arg(offset + 1)
                      .arg(QString::fromUtf16(reinterpret_cast<const char16_t *>(message.data())));
        m_compiled.reset();
        return;
    }
    pcre2_jit_compile(m_compiled->code, PCRE2_JIT_COMPLETE); // without the JIT it still matches
    m_compiled->data = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
}

TextFinder::~TextFinder() = default;

TextMatch TextFinder::search(QStringView subject, qsizetype from) const
{
    if (from > subject.size())
        return {};
    if (!m_compiled) {
        const qsizetype found = DocumentSearch::indexOf(TextSpans {subject, {}}, m_key, from);
        return found < 0 ? TextMatch {} : TextMatch {found, m_key.size()};
    }
    pcre2_match_data *data = m_compiled->data;
    const int result = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
        PCRE2_SIZE(subject.size()), PCRE2_SIZE(from), PCRE2_NOTEMPTY, data, nullptr);
    if (result < 0)
        return {};
    const PCRE2_SIZE *found = pcre2_get_ovector_pointer(data);
    return {qsizetype(found[0]), qsizetype(found[1] - found[0])};
}

bool TextFinder::atWordEdges(QStringView subject, const TextMatch &match) const
{
    return !m_options.wholeWord
        || (isWordEdge(subject, match.start) && isWordEdge(subject, match.start + match.length));
}

namespace {

// The text in one piece for a pattern: where it lies when the store's gap is at its end (as the
// document's textView() leaves it), else a copy.
struct Subject
{
    QString joined;
    QStringView view;
    explicit Subject(const TextSpans &text)
    {
        if (text.back.isEmpty()) {
            view = text.front;
        } else {
            joined.reserve(text.size());
            joined.append(text.front).append(text.back);
            view = joined;
        }
    }
};

} // namespace

bool TextFinder::readsRuns() const
{
    return !m_compiled && !m_options.wholeWord;
}

TextMatch TextFinder::nextIn(QStringView subject, qsizetype from) const
{
    for (qsizetype at = from;;) {
        const TextMatch match = search(subject, at);
        if (!match.found() || atWordEdges(subject, match))
            return match;
        at = match.start + 1;
    }
}

TextMatch TextFinder::previousIn(QStringView subject, qsizetype end) const
{
    end = qMin(end, subject.size());
    // A match may end at end, not beyond it.
    subject = subject.first(qMax(qsizetype(0), end));
    // Back from end in growing windows: the last match of the nearest window that has one.
    qsizetype windowEnd = end;
    for (qsizetype reach = 4096; windowEnd > 0; reach *= 4) {
        const qsizetype windowStart = qMax(qsizetype(0), windowEnd - reach);
        TextMatch last;
        for (qsizetype at = windowStart; at < windowEnd;) {
            const TextMatch match = nextIn(subject, at);
            if (!match.found() || match.start >= windowEnd)
                break;
            last = match;
            at = match.start + 1;
        }
        if (last.found())
            return last;
        windowEnd = windowStart;
    }
    return {};
}

TextMatch TextFinder::next(const TextSpans &text, qsizetype from) const
{
    if (!isValid())
        return {};
    const auto find = [&](qsizetype at) -> TextMatch {
        if (readsRuns()) {
            const qsizetype found = DocumentSearch::indexOf(text, m_key, at);
            return found < 0 ? TextMatch {} : TextMatch {found, m_key.size()};
        }
        return nextIn(Subject(text).view, at);
    };
    const TextMatch match = find(from);
    if (match.found() || !m_options.wrap || from == 0)
        return match;
    return find(0);
}

TextMatch TextFinder::previous(const TextSpans &text, qsizetype end) const
{
    if (!isValid())
        return {};
    const auto find = [&](qsizetype before) -> TextMatch {
        if (readsRuns()) {
            const qsizetype found = DocumentSearch::lastIndexBefore(text, m_key, before);
            return found < 0 ? TextMatch {} : TextMatch {found, m_key.size()};
        }
        return previousIn(Subject(text).view, before);
    };
    const TextMatch match = find(end);
    if (match.found() || !m_options.wrap || end >= text.size())
        return match;
    return find(text.size());
}

std::vector<TextMatch> TextFinder::all(const TextSpans &text) const
{
    std::vector<TextMatch> matches;
    if (!isValid())
        return matches;
    const Subject subject(readsRuns() ? TextSpans {} : text);
    for (qsizetype at = 0;;) {
        TextMatch match;
        if (readsRuns()) {
            const qsizetype found = DocumentSearch::indexOf(text, m_key, at);
            if (found >= 0)
                match = {found, m_key.size()};
        } else {
            match = nextIn(subject.view, at);
        }
        if (!match.found())
            return matches;
        matches.push_back(match);
        at = match.start + match.length;
    }
}

std::vector<TextMatch> TextFinder::allIn(QStringView view, qsizetype start) const
{
    std::vector<TextMatch> matches;
    for (const TextMatch &match : all(TextSpans {view, {}}))
        matches.push_back({start + match.start, match.length});
    return matches;
}

QString TextFinder::replacementFor(const TextSpans &text, const TextMatch &match,
    const QString &replacement, QStringView lineBreak) const
{
    if (!m_options.regex || !m_compiled || !match.found())
        return replacement;
    // The match once more where it stands, for its groups.
    const Subject whole(text);
    const QStringView subject = whole.view;
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(m_compiled->code, nullptr);
    const int result = pcre2_match(m_compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
        PCRE2_SIZE(match.start + match.length), PCRE2_SIZE(match.start),
        PCRE2_ANCHORED | PCRE2_NOTEMPTY, data, nullptr);
    const PCRE2_SIZE *groups = pcre2_get_ovector_pointer(data);
    const int groupCount = result > 0 ? result : 0;
    const auto group = [&](int n) {
        if (n >= groupCount || groups[2 * n] == PCRE2_UNSET)
            return QString();
        return subject
            .sliced(qsizetype(groups[2 * n]), qsizetype(groups[2 * n + 1] - groups[2 * n]))
            .toString();
    };
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        const QChar next = i + 1 < replacement.size() ? replacement[i + 1] : QChar();
        if ((c == u'\\' || c == u'$') && next.isDigit() && next.unicode() < 0x80) {
            out += group(next.digitValue());
            ++i;
        } else if (c == u'$' && next == u'&') {
            out += group(0);
            ++i;
        } else if (c == u'$' && next == u'{') {
            const qsizetype close = replacement.indexOf(u'}', i + 2);
            bool ok = false;
            const int n = close < 0 ? -1 : replacement.sliced(i + 2, close - i - 2).toInt(&ok);
            if (!ok) {
                out += c;
                continue;
            }
            out += group(n);
            i = close;
        } else if ((c == u'\\' && next == u'\\') || (c == u'$' && next == u'$')) {
            out += next;
            ++i;
        } else if (c == u'\\' && next == u't') {
            out += u'\t';
            ++i;
        } else if (c == u'\\' && next == u'n') {
            out += lineBreak;
            ++i;
        } else {
            out += c;
        }
    }
    pcre2_match_data_free(data);
    return out;
}
