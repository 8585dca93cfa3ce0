#pragma once
// The programs' user interface is Japanese whatever the system's locale: Qt's own dialogs (file,
// print, page set-up, font, colour), dates and sizes, and the names of file types.

class QTranslator;

namespace kv {

// Installs Qt's Japanese translations ("qtbase_ja" from Qt's translations folder) on the running
// application, whatever the system's language. Returns the translator (owned by the application),
// or null when the translations are not installed; the dialogs then stay in English.
QTranslator* LoadQtTranslations();

// Makes Japanese (Japan) the default locale, so that what is formatted with it (dates, sizes, the
// file types' names from the MIME database) reads in Japanese on a machine set to any language,
// and installs Qt's translations. Both programs call it at start-up, before any window exists.
void UseJapaneseUserInterface();

}  // namespace kv
