#pragma once

#include "host/HostServices.h"

// The common file dialog `cdiag` of the main window, with the properties the commands set before
// showing it. One instance keeps CancelError and the filter the user chose last across dialogs.
class CommonDialog
{
public:
    explicit CommonDialog(HostServices &host)
        : m_host(host)
    { }

    QString DialogTitle;
    QString FileName; // the initial name; after the dialog, the chosen full path
    QString Filter; // "label|pattern|label|pattern…"
    bool CancelError = false;

    // Cancelled with CancelError set: throws DialogCancelled; otherwise FileName keeps its value.
    void ShowOpen() { show(FileDialogKind::Open); }
    void ShowSave() { show(FileDialogKind::Save); }

    // "label|pattern|…" as Qt filter strings. "*.*" means every file, also those without a dot.
    static QStringList qtFilters(const QString &filter);

private:
    void show(FileDialogKind kind);

    HostServices &m_host;
    int m_filterIndex = 0;
};
