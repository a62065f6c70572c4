#include "main/Main.h"

// File menu, dropped files and closing.

void Main::mnuNew_Click() { }

void Main::mnuOpen_Click() { }

void Main::mnuSave_Click() { }

void Main::mnuSaveAs_Click() { }

void Main::mnuPrint_Click() { }

void Main::mnuClose_Click()
{
    close();
}

void Main::txtTextArea_OLEDragDrop(const QList<QUrl> &) { }

bool Main::Form_Unload()
{
    unloadDialogs();
    m_module.writeSettings();
    return true;
}
