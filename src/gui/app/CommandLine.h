#pragma once
// What the desktop program takes from its command line besides its options.

#include <QString>
#include <QStringList>

namespace kel {

// The project file among the program's arguments (QCoreApplication::arguments(): the toolkit's
// own options are gone from them): the first argument that is not an option, as an absolute,
// clean path (relative ones are taken from the working folder). Empty when there is none.
QString ProjectFileArgument(const QStringList& arguments);

} // namespace kel
