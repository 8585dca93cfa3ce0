/*
 * Switches Qt's default locale and built-in texts to Japanese.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kv {

QTranslator* LoadQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto* translator = new QTranslator(app);
    // Either step may fail, and the translator is then deleted at once rather than kept until the
    // application ends.
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

void UseJapaneseUserInterface() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Without an application object only the locale takes effect.
    LoadQtTranslations();
}

}  // namespace kv
