#include "main/Main.h"

// The counts of the Edit menu and the substring count dialog.

void Main::mnuLineCount_Click() { }

void Main::mnuCharCount_Click() { }

void Main::mnuWordCount_Click() { }
