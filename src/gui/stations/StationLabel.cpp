#include "stations/StationLabel.h"

#include "common/QtText.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"

namespace kel {

QString StationLabel(const CProjMana* project, const CQorDataBase* station,
                     const PieLang::PieLocalizer& loc) {
    if (!station)
        return {};
    std::string name;
    if (project) {
        for (const structSiteProp& site : const_cast<CProjMana*>(project)->Sites()) {
            if (site.Num == station->m_nStation) {
                name = site.Name;
                break;
            }
        }
    }
    if (name.empty())
        name = loc.GetSpeString("site");
    return ToQ(FormatText("%s(%d)(%s)",
                          {name, static_cast<int>(station->m_nStation), station->GetModelName()}));
}

} // namespace kel
