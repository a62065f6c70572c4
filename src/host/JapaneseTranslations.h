#pragma once

class QCoreApplication;

// Installs Qt's Japanese translations, so the platform's own texts (the file dialogs, the text's
// context menu, standard buttons) come out in Japanese whatever the locale. Returns whether Qt's
// base translation was found.
bool installJapaneseTranslations(QCoreApplication &app);
