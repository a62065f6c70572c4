#pragma once

#include <QString>

class Module1;

// Searches the main text for key, forward from the end of the selection or backward from its
// start (an occurrence that ends there at the latest), and selects what it finds, scrolled into
// view; when there is none, the find dialog's not-found box. Keys are matched as the find dialog
// matches them. Returns whether key was found.
bool findAgain(Module1 &module, const QString &key, bool forward);

// The box a search that found nothing shows, the same for every way of searching.
void showNotFound(Module1 &module, const QString &key);
