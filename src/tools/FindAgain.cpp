/*
 * Searches and replaces in a document through a TextFinder, and tells the user when a key is
 * refused or not found. Exact searches take the text as its spans and leave replacing to
 * DocumentSearch; the others work on one contiguous view and compute each replacement from its
 * match. The text searched is a view of the document, so matches and replacements are worked out
 * before the document changes.
 */
#include "tools/FindAgain.h"

#include "core/Module1.h"
#include "editor/Document.h"
#include "editor/DocumentSearch.h"
#include "tools/BusyCursor.h"
#include "tools/TextFinder.h"

#include <new>

namespace {

QString documentBreakText(const Document &document)
{
    return document.withDocumentBreaks(u"\n");
}

} // namespace

TextSpans searchedText(const Document &document, const TextFinder &finder)
{
    if (finder.options().exact())
        return document.textSpans();
    // The whole text goes in the front span and the back stays empty, so no match can straddle two
    // spans.
    return TextSpans {document.textView(), {}};
}

bool findAgain(Module1 &module, const QString &key, const FindOptions &options, bool forward)
{
    Document &document = *module.document;
    const TextFinder finder(key, options);
    if (showRefusedKey(module, finder))
        return false;
    TextMatch found;
    try {
        BusyCursor busy;
        const TextSpans text = searchedText(document, finder);
        // With a match selected at 10, 3 units long, the forward search starts at 13 and the
        // backward one is given 10, so repeating the command moves on from the current match.
        found = forward ? finder.next(text, document.selStart() + document.selLength())
                        : finder.previous(text, document.selStart());
    } catch (const std::bad_alloc &) {
        module.host.MsgBox(QStringLiteral("メモリが足りないため、検索できませんでした。"),
            MsgBoxCode::OkOnly | MsgBoxCode::Critical, QStringLiteral("エラー"));
        return false;
    }
    // The selection has not been touched yet, so a failed search leaves it where it was.
    if (!found.found()) {
        showNotFound(module, key);
        return false;
    }
    document.setSelStart(found.start);
    document.setSelLength(found.length);
    return true;
}

void showNotFound(Module1 &module, const QString &key)
{
    module.host.MsgBox(QStringLiteral("\"") + key + QStringLiteral("\"が見つかりませんでした。"),
        MsgBoxCode::Information, QStringLiteral("検索"));
}

bool showRefusedKey(Module1 &module, const TextFinder &finder)
{
    // Only an invalid regex gets a box; for other keys this returns false and the caller goes on.
    if (finder.isValid() || !finder.options().regex)
        return false;
    module.host.MsgBox(
        finder.error(), MsgBoxCode::OkOnly | MsgBoxCode::Exclamation, QStringLiteral("検索"));
    return true;
}

qsizetype replaceAllMatches(
    Document &document, const TextFinder &finder, const QString &replacement)
{
    if (!finder.isValid() || document.isReadOnly())
        return 0;
    if (finder.options().exact())
        return DocumentSearch::replaceAll(document, finder.key(), replacement);
    const TextSpans text = searchedText(document, finder);
    const std::vector<TextMatch> matches = finder.all(text);
    if (matches.empty())
        return 0;
    const QString lineBreak = documentBreakText(document);
    std::vector<Document::Replacement> replacements;
    replacements.reserve(matches.size());
    // Positions all refer to the unchanged text: replacing X by YY in "aXbX" lists 1 and 3, not 1
    // and 4. Hence the list is completed first and handed over in one call.
    for (const TextMatch &match : matches)
        replacements.push_back({match.start, match.length,
            finder.replacementFor(text, match, replacement, lineBreak)});
    document.replaceRanges(replacements);
    return qsizetype(matches.size());
}

bool replaceSelectedMatch(Document &document, const TextFinder &finder, const QString &replacement)
{
    if (!finder.isValid() || document.isReadOnly() || document.selLength() == 0)
        return false;
    if (finder.options().exact())
        return DocumentSearch::replaceSelection(document, finder.key(), replacement);
    const TextSpans text = searchedText(document, finder);
    // The search runs on the whole text from the selection's start, not on the selected part
    // alone, and must give exactly the selection. With the regex a+ on "aaa" and only the first
    // "a" selected, the match is 3 long against 1, so nothing is replaced.
    const TextMatch match = finder.next(text, document.selStart());
    if (match.start != document.selStart() || match.length != document.selLength())
        return false;
    return document.replaceByUser(match.start, match.length,
        finder.replacementFor(text, match, replacement, documentBreakText(document)));
}
