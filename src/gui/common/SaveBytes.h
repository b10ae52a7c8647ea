#pragma once
// Writing a file the user chose (Save As of the output pane, the Trend tab's picture and data):
// safely, so a failed write leaves the file that was there, and with the user told which file
// failed and why ("output-save-failed").

#include <QByteArray>
#include <QString>

class QWidget;

namespace kel {
namespace PieLang {
class PieLocalizer;
}

// True when the file was written; else the user was warned.
bool SaveBytes(QWidget* parent, const PieLang::PieLocalizer& loc, const QString& path,
               const QByteArray& bytes);

} // namespace kel
