/*
 * Picks the project file from the arguments; the first one, the program itself, is skipped.
 */
#include "app/CommandLine.h"

#include <QDir>
#include <QFileInfo>

namespace kel {

QString ProjectFileArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Empty arguments and options are skipped, so "--demo x.kelproj" yields x.kelproj.
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        return QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    }
    return QString();
}

} // namespace kel
