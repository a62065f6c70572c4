#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class Module1;
class QLabel;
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

    // What the break field shows for the document: "CRLF", "LF", "CR" or "混在".
    QString breakText() const;

private:
    QLabel *addField(const char *name, const QString &widest);

    Module1 &m_module;
    QStatusBar *m_bar;
    QTimer m_frame; // the rest of the frame of the last update
    QElapsedTimer m_lastUpdate;
    bool m_pending = false;
    QLabel *m_position;
    QLabel *m_selection;
    QLabel *m_encoding;
    QLabel *m_break;
    QLabel *m_modified;
    QLabel *m_progress;
};
