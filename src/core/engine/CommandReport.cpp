#include "engine/CommandReport.h"

#include "data/CQorDataBase.h"

namespace kel {

StationKey KeyOf(const CQorDataBase* station) {
    if (!station)
        return {};
    return StationKey{station->m_nStation, station->Generation()};
}

} // namespace kel
