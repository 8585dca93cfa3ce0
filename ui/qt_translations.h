#pragma once
// Qt's own dialogs (file, print, page set-up, font, colour) in Japanese, like the rest of the
// programs' user interface.

class QTranslator;

namespace kv {

// Installs Qt's Japanese translations ("qtbase_ja" from Qt's translations folder) on the running
// application, whatever the system's language. Returns the translator (owned by the application),
// or null when the translations are not installed; the dialogs then stay in English.
QTranslator* LoadQtTranslations();

}  // namespace kv
