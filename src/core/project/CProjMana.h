#pragma once
// One open project: its serial line, its stations in order with their data objects, its command
// engine, and where it lives on disk (a folder with the project file "<name>.kelproj" and a
// "config" subfolder holding one image per station).
//
// All operations run on the main thread. The engine's worker reads the serial settings and the
// data objects while commands run, so Close destroys the engine before any data object.
//
// Strings are UTF-8; paths are native paths in UTF-8.

#include "data/CQorDataBase.h"
#include "engine/CCmdModBus.h"
#include "project/ProjectLoad.h"
#include "project/SerialSettings.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kel {

// One station of the project's site list.
struct structSiteProp {
    int Num = 0;            // station number, 1-31 (the Modbus address)
    std::string Name;       // display name
    std::string ConfigData; // base name of the image file "<ConfigData>.config" in config/
    std::string MonData;    // a second name of the same form; stored and loaded, used for nothing
};

class CProjMana {
public:
    // target receives the engine's reports (may be null); link is what the engine talks to,
    // ProcessLinkCalls() in the program. Neither is owned; both must outlive the project.
    CProjMana(ICmdListener* target, ILinkCalls& link);
    ~CProjMana();
    CProjMana(const CProjMana&) = delete;
    CProjMana& operator=(const CProjMana&) = delete;

    // Sets path, folder (FolderOf(path) when folder is empty), name (FileTitleOf(path)) and the
    // description when the given one is not empty. The first call creates the command engine.
    void Init(const std::string& path, const std::string& description, const std::string& folder);
    // Creates (or truncates) the project file and the config subfolder.
    bool CreateProjectFiles();
    // Writes the station images and the project file; false when the project file could not be
    // written (the previous file then stays intact). Stations whose image cannot be written are
    // left out of the file.
    bool Save();
    // Reads the project file and the station images, on a project just initialised. False, with
    // the reason in report->error, when the file cannot be read, is not a project, or holds a
    // value the program cannot use (a line setting, a station's number or model): the project
    // then stays as it was, nothing of the file taken. A station whose image cannot be used is
    // left out (report->skipped says which and why); what Load put right is in report->notices,
    // and leaves the project counting as changed.
    bool Load(ProjectLoadReport* report = nullptr);
    // Destroys the engine (stopping the worker), then the data objects; empties the lists.
    void Close();
    // Whether the project in memory (settings, sites, the stations' images) differs from what
    // the last successful Save wrote or Load read; a project never saved or loaded counts as
    // changed. Reads every station's image: not while an upload writes into a data object.
    bool IsModified() const { return Snapshot() != m_savedState; }

    // Removes the first site with this number; true also when there is none. The data object and
    // its file are not touched.
    bool RemoveSite(std::uint16_t num);
    // Copies Num and Name of updated into the first site whose Num is old.Num; ConfigData and
    // MonData stay. False when no site matches.
    bool ModifySite(const structSiteProp& old, const structSiteProp& updated);

    // folder/config/<name>.config; empty for an empty name or one that is not a plain file name.
    std::string StationFilePath(const std::string& name) const;
    bool WriteStationFile(CQorDataBase* station, const std::string& name) const;
    bool ReadStationFile(CQorDataBase* station, const std::string& name) const;

    const std::string& GetFilePath() const { return m_strFilePath; }
    const std::string& GetFolder() const { return m_strFolder; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetDescription() const { return m_strDescs; }
    const std::string& GetVersion() const { return m_strVersion; }
    void SetDescription(const std::string& d) { m_strDescs = d; }

    SerialSettings& Serial() { return m_serial; }
    CCmdModBus* Engine() { return m_pCmd.get(); }
    ICmdListener* Target() const { return m_pTarget; }

    // The containers, used directly by the main view. The map owns the data objects.
    std::map<int, std::unique_ptr<CQorDataBase>>& Stations() { return m_stations; }
    std::vector<structSiteProp>& Sites() { return m_sites; }
    // The first site with the station number, or null.
    const structSiteProp* SiteOf(int num) const;
    CQorDataBase* Station(int num) const;
    // True when the pointer is one of this project's live data objects.
    bool IsLiveStation(const CQorDataBase* station) const;

private:
    // The project file's text with these sites (each must have a data object).
    std::string FileText(const std::vector<const structSiteProp*>& sites) const;
    // The project file's text and every station's image, as a save would write them.
    std::string Snapshot() const;

    std::string m_strFilePath;
    std::string m_strDescs;
    std::string m_strName;
    std::string m_strFolder;
    std::string m_strVersion = "1.0";
    ICmdListener* m_pTarget;
    ILinkCalls& m_link;
    SerialSettings m_serial;
    std::map<int, std::unique_ptr<CQorDataBase>> m_stations;
    std::vector<structSiteProp> m_sites;
    std::string m_savedState; // Snapshot() when last saved or loaded
    // Declared last so that it is destroyed first: the worker must be gone before the stations.
    std::unique_ptr<CCmdModBus> m_pCmd;
};

} // namespace kel
