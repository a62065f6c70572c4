#pragma once

#include "editor/Document.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class Module1;
class StatusField;
class QStatusBar;

// The status bar's fields: the caret's line and column, the selection's length, the encoding, the
// document's break, whether it is modified, and a running load's progress. Changes only ask for
// an update; it comes at most once a frame, and not at all while the bar is hidden. Each update
// costs the same in any size of document: the line comes from the row index, the break kinds from
// the store's counts.
class DocumentStatus : public QObject
{
    Q_OBJECT

public:
    DocumentStatus(Module1 &module, QStatusBar *bar);

    // Something the bar shows may have changed.
    void refresh();
    // Brings every field up to date now.
    void update();

    // Keeps the counts below right across the document's edits.
    void watch(const Document &document);

    // What the break field shows for the document: "CRLF", "LF", "CR" or "混在".
    QString breakText() const;

private:
    StatusField *addField(const char *name);
    void setOccasionalField(StatusField *field, const QString &text);
    // The caret's column and the selection's characters, counted again only where the text
    // changed or the caret moved since the last update.
    qsizetype column(const Document &document, qsizetype caret);
    qsizetype selectionCharacters(const Document &document);
    void columnEdited(const TextStore &store, const Document::Change &change);

    Module1 &m_module;
    QStatusBar *m_bar;
    QTimer m_frame; // the rest of the frame of the last update
    QElapsedTimer m_lastUpdate;
    bool m_pending = false;
    // Pairs in [m_columnFrom, m_columnTo); m_columnFrom -1 when stale.
    qsizetype m_columnFrom = -1;
    qsizetype m_columnTo = 0;
    qsizetype m_columnPairs = 0;
    qsizetype m_selectionStart = -1; // -1 when stale
    qsizetype m_selectionLength = 0;
    qsizetype m_selectionCharacters = 0;
    StatusField *m_position;
    StatusField *m_selection;
    StatusField *m_encoding;
    StatusField *m_break;
    StatusField *m_modified;
    StatusField *m_progress;
};
