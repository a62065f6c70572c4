#pragma once

#include <QFont>
#include <QIcon>

// MS Gothic where installed, otherwise a Japanese monospaced face, then the system's monospace.
QFont japaneseFont(qreal pointSize);

// The program's own icon.
QIcon velmoraIcon();
