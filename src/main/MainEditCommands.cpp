#include "main/Main.h"

#include "main/Backup.h"

// Edit and view commands, launchers, the version box and the backup tick.

void Main::mnuSelectAll_Click() { }

void Main::mnuCopy_Click() { }

void Main::mnuPaste_Click() { }

void Main::mnuFormTrans_Click() { }

void Main::mnuLeft_Click() { }

void Main::mnuCenter_Click() { }

void Main::mnuRight_Click() { }

void Main::mnuCalc_Click() { }

void Main::mnuNote_Click() { }

void Main::mnuVersion_Click() { }

void Main::tmrBackup_Timer() { }
