#pragma once
// Editing the stations of a project: adding, renumbering, replacing and removing a station keep
// the site list, the map of data objects and the engine's queue agreeing. None of them talks to
// the modules or to a window; the front end keeps its own views (tree, pages) in step.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CProjMana;
class CQorDataBase;

// A default data object for the model with the station number and monitoring flag given; null
// for an unknown model.
std::unique_ptr<CQorDataBase> MakeStation(std::uint16_t model, int number,
                                          std::uint8_t monitoring = 0);

// A ConfigData name from a time stamp, made unique among `taken` (each station's image file is
// named by it, so two stations added within one second must not share it).
std::string UniqueImageName(const std::vector<std::string>& taken, const std::string& stamp);

// Adds a station of the model under a free number, its site named `name` and its image named
// from `stamp`. Null when the number is taken or the model unknown.
CQorDataBase* AddStation(CProjMana& project, int number, std::uint16_t model,
                         const std::string& name, const std::string& stamp);

// Puts `fresh` in the place of `old` (the map entry under old's number goes, fresh goes under its
// own number). The engine forgets old's queued commands first; one under way ends on its own, and
// its report, naming old's key, finds no station. Returns
// old, which the project no longer refers to, for the caller to free once its views let go.
std::unique_ptr<CQorDataBase> ReplaceStation(CProjMana& project, CQorDataBase* old,
                                             std::unique_ptr<CQorDataBase> fresh);

// Gives a station a new number in the map (its site is the caller's, with ModifySite).
void RenumberStation(CProjMana& project, CQorDataBase* station, int number);

// Removes the station's site and data object (its image file stays on disk). Views must have let
// go of the object first.
void RemoveStation(CProjMana& project, CQorDataBase* station);

} // namespace kel
