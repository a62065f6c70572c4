#pragma once

#include "text/TextSpans.h"

#include <QString>

class Document;
class Module1;
class TextFinder;
struct FindOptions;

// Searches the main text for key, forward from the end of the selection or backward from its
// start (an occurrence that ends there at the latest), and selects what it finds, scrolled into
// view; when there is none, the find dialog's not-found box. Keys are matched as the find dialog's
// options say (exactly, as it always did, by default). Returns whether key was found.
bool findAgain(Module1 &module, const QString &key, const FindOptions &options, bool forward);

// The box a search that found nothing shows, the same for every way of searching.
void showNotFound(Module1 &module, const QString &key);
// The box of a key the options refuse (a pattern that does not compile). True when there was one.
bool showRefusedKey(Module1 &module, const TextFinder &finder);

// The text a finder reads: where it lies for the exact match, in one piece for a pattern (the
// store's gap moved to its end, once, and not again while it stays there).
TextSpans searchedText(const Document &document, const TextFinder &finder);

// Every match of finder replaced, as one undo step (the exact match in place where it can, as
// すべて置換 always did); returns how many.
qsizetype replaceAllMatches(
    Document &document, const TextFinder &finder, const QString &replacement);
// When the selection is exactly a match, replaces it (its groups filled in) as an undo step.
bool replaceSelectedMatch(Document &document, const TextFinder &finder, const QString &replacement);
