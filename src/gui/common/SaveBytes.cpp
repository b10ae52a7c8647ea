/*
 * Writes through QSaveFile, which replaces the target only on commit. On any failure it warns the
 * user with the native path and the error text.
 */
#include "common/SaveBytes.h"

#include "common/MessageBoxes.h"
#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"

#include <QDir>
#include <QSaveFile>

namespace kel {

bool SaveBytes(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& path,
               const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write also counts as failure. An uncommitted QSaveFile is discarded when it is
    // destroyed.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    MessageBoxes::Instance().Warn(
        parent, ToQ(loc.GetAppTitle()),
        ToQ(FormatText(loc.GetExtString("output-save-failed"),
                       {FromQ(QDir::toNativeSeparators(path)), FromQ(file.errorString())})));
    return false;
}

} // namespace kel
