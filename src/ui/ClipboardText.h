#pragma once

#include <QString>

#include <functional>

class QMimeData;

// Plain text for the clipboard that is made only when a program asks for it: on X11 that is when
// it is pasted somewhere, so copying the whole of a large document puts nothing into memory. The
// clipboard owns what this returns; text is called on this thread, as often as asked.
QMimeData *textOnDemand(std::function<QString()> text);
