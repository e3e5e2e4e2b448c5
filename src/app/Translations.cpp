#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace app {

QLocale InterfaceLocale(const QLocale &system)
{
    if (system.language() == QLocale::Chinese)
        return system;
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

bool InstallQtTranslation(const QString &catalogue, const QLocale &system)
{
    const QLocale locale = InterfaceLocale(system);
    QLocale::setDefault(locale);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    // A Chinese locale without a catalogue of its own (zh_SG, say) still gets
    // simplified Chinese rather than Qt's English.
    if (translator->load(locale, catalogue, QStringLiteral("_"), dir) ||
        translator->load(InterfaceLocale(QLocale::c()), catalogue, QStringLiteral("_"), dir)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

} // namespace app
