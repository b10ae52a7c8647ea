/*
 * Provides free functions that change a CProjMana's map of owned station objects, keyed by station
 * number, and its site list. Each function that changes or drops an existing object first calls
 * the engine's RemoveStation on it, when the project has an engine, before the map is touched.
 * Ownership moves by unique_ptr: AddStation and ReplaceStation store new objects, ReplaceStation
 * returns the displaced one, and RemoveStation erases it.
 */
#include "workflow/StationEdits.h"

#include "data/CQorDataBase.h"
#include "project/CProjMana.h"

#include <algorithm>

namespace kel {

std::unique_ptr<CQorDataBase> MakeStation(std::uint16_t model, int number,
                                          std::uint8_t monitoring) {
    std::unique_ptr<CQorDataBase> station = CreateStationData(model);
    if (station) {
        station->m_nModel = model;
        station->m_nStation = static_cast<std::uint16_t>(number);
        station->m_bMonitoring = monitoring;
    }
    return station;
}

std::string UniqueImageName(const std::vector<std::string>& taken, const std::string& stamp) {
    std::string name = stamp;
    // Example: stamp "S" with "S" and "S_2" taken gives "S_3"; suffixes start at 2, and a stamp
    // nobody has taken is returned as it is.
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
        name = stamp + "_" + std::to_string(n);
    return name;
}

CQorDataBase* AddStation(CProjMana& project, int number, std::uint16_t model,
                         const std::string& name, const std::string& stamp) {
    // A taken number returns before anything is created or changed.
    if (project.Stations().count(number) != 0)
        return nullptr;
    std::unique_ptr<CQorDataBase> fresh = MakeStation(model, number);
    if (!fresh)
        return nullptr;
    structSiteProp site;
    site.Num = number;
    site.Name = name;
    std::vector<std::string> taken;
    for (const structSiteProp& s : project.Sites())
        taken.push_back(s.ConfigData);
    site.ConfigData = UniqueImageName(taken, stamp);
    site.MonData = site.ConfigData;
    // The raw pointer is taken before the move, which leaves `fresh` empty.
    CQorDataBase* station = fresh.get();
    project.Stations()[number] = std::move(fresh);
    project.Sites().push_back(site);
    return station;
}

std::unique_ptr<CQorDataBase> ReplaceStation(CProjMana& project, CQorDataBase* old,
                                             std::unique_ptr<CQorDataBase> fresh) {
    // Queued commands of the old object go, and a command of it under way is waited for.
    if (CCmdModBus* engine = project.Engine())
        engine->RemoveStation(old);
    auto& stations = project.Stations();
    std::unique_ptr<CQorDataBase> gone;
    auto it = stations.find(old->m_nStation);
    // The map entry is taken only if it still holds `old`; otherwise `gone` stays null.
    if (it != stations.end() && it->second.get() == old) {
        gone = std::move(it->second);
        stations.erase(it);
    }
    const int number = fresh->m_nStation;
    stations[number] = std::move(fresh);
    return gone;
}

void RenumberStation(CProjMana& project, CQorDataBase* station, int number) {
    // The worker must not be reading the number while it changes.
    if (CCmdModBus* engine = project.Engine())
        engine->RemoveStation(station);
    auto& stations = project.Stations();
    const int oldNumber = station->m_nStation;
    // Ownership leaves the map before the number changes, so the object is never keyed under a
    // number it does not carry; the same number goes out and back in.
    std::unique_ptr<CQorDataBase> owned = std::move(stations[oldNumber]);
    stations.erase(oldNumber);
    station->m_nStation = static_cast<std::uint16_t>(number);
    stations[number] = std::move(owned);
}

void RemoveStation(CProjMana& project, CQorDataBase* station) {
    const int number = station->m_nStation;
    if (CCmdModBus* engine = project.Engine())
        engine->RemoveStation(station);
    // Erasing the map entry destroys the object, so `station` must not be used after the call.
    project.RemoveSite(static_cast<std::uint16_t>(number));
    project.Stations().erase(number);
}

} // namespace kel
