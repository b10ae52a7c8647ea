#pragma once
// Adding, modifying, deleting and resetting stations of the open project. Each command edits the
// project's site list, its map of data objects, the station tree and the view together, so that
// whatever runs in between (the view hears of every tree selection at once) finds them agreeing:
// a data object is in the map before any item points at it, and no item, page or queued command
// points at it any more when it is freed.
//
// Find Modules alone talks to the modules: the stations it adds take their modules' values.
//
// The target of Modify, Delete and Reset Station is the station of the tree's current item; with
// no current item they do nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class CKelToolView;
class CQorDataBase;
class StationFlows;

class StationCommands {
public:
    StationCommands(CKelToolView& view, StationFlows& flows) : m_view(view), m_flows(flows) {}

    void AddStation();    // 32776
    void ModifyStation(); // 32777, 32793
    void DeleteStation(); // 32778, 32794
    void ResetStation();  // 32795: the station's settings back to defaults, in the project only
    void ResetAll();      // 32792
    // 34001: scans the line for modules (the engine lets go of the port meanwhile) and adds the
    // ones the user checks: a free number becomes a station of the module's model; a number that
    // is a station of another model is changed to the module's model when the user agrees. The
    // project's line takes the settings the modules answered at, and each station added or
    // changed is read from its module; one that cannot be read keeps the defaults, with a
    // warning naming it. The output ends with how many were read and how many not.
    void FindModules();

    // A ConfigData name for a new station from a time stamp, made unique among the project's
    // sites (each station's image file is named by it, so two stations added within one second
    // must not share it).
    static std::string UniqueImageName(const std::vector<std::string>& taken,
                                       const std::string& stamp);

private:
    CQorDataBase* Target() const;
    void StopLineIfSelected();
    // Puts `fresh` in the place of `old` in the project (see ReplaceStation), the tree and the
    // view when old was its selected station. Returns old, which nothing refers to any more, for
    // the caller to free.
    std::unique_ptr<CQorDataBase> Replace(CQorDataBase* old, std::unique_ptr<CQorDataBase> fresh);

    CKelToolView& m_view;
    StationFlows& m_flows;
};

} // namespace kel
