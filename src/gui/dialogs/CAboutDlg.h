#pragma once
// The About box (resource 100, language section "AboutDlg"): the product line, the version in
// blue, and the maker's line.

#include "KelVersion.h"

#include <QDialog>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId { kIdOk = 1, kIdProduct = 1000, kIdMaker = 1001, kIdVersion = 1002 };
    static constexpr const char* kVersion = kProgramVersion;

    CAboutDlg(const PieLang::PieLocalizer& localizer, QWidget* parent);
};

} // namespace kel
