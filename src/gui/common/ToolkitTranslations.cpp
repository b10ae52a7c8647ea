#include "common/ToolkitTranslations.h"

#include "common/QtText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kel {

ToolkitTranslations::ToolkitTranslations() : m_translator(std::make_unique<QTranslator>()) {}

ToolkitTranslations::~ToolkitTranslations() {
    Remove();
}

bool ToolkitTranslations::Install(const std::string& locale) {
    Remove();
    const QLocale wanted = locale.empty() ? QLocale::system() : QLocale(ToQ(locale));
    // Dates and numbers the toolkit shows (the file dialog's columns) follow the same language.
    if (!locale.empty())
        QLocale::setDefault(wanted);
    // A copy that ships its catalogues (the Windows zip) has them in a folder beside the
    // executable; an installed toolkit has them where it says.
    const QString shipped =
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    const QString catalogue = QStringLiteral("qtbase");
    if (!m_translator->load(wanted, catalogue, QStringLiteral("_"), shipped) &&
        !m_translator->load(wanted, catalogue, QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    m_installed = QCoreApplication::installTranslator(m_translator.get());
    return m_installed;
}

void ToolkitTranslations::Remove() {
    if (m_installed)
        QCoreApplication::removeTranslator(m_translator.get());
    m_installed = false;
}

QString ToolkitTranslations::File() const {
    return m_installed ? m_translator->filePath() : QString();
}

} // namespace kel
