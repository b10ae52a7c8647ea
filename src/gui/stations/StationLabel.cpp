/*
 * Hands the Qt widgets the station label that the workflow texts compose, converted to a QString.
 */
#include "stations/StationLabel.h"

#include "common/QtText.h"
#include "workflow/StationTexts.h"

namespace kel {

QString StationLabel(const CProjMana* project, const CQorDataBase* station,
                     const PieLang::PieLocalizer& loc) {
    return ToQ(StationLabelOf(project, station, loc));
}

} // namespace kel
