/*
 * Keeps one project in memory: its paths, description, serial settings, site list and one data
 * object per station number. Init fills the paths and builds the command engine once, attaching it
 * to the listener and to m_serial. Station images are read and written as files named after a
 * site's ConfigData under the project's config folder. Close must destroy the engine before the
 * stations, because the engine's worker uses them.
 */
#include "project/CProjMana.h"

#include "platform/AtomicFile.h"
#include "project/PathHelpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kel {

// Both references are only stored. A null target is allowed.
CProjMana::CProjMana(ICmdListener* target, ILinkCalls& link) : m_pTarget(target), m_link(link) {}

CProjMana::~CProjMana() {
    Close();
}

void CProjMana::Init(const std::string& path, const std::string& description,
                     const std::string& folder) {
    m_strFilePath = path;
    if (!description.empty())
        m_strDescs = description;
    // For example, "/p/a.kelproj" gives the folder "/p" and the name "a".
    m_strFolder = folder.empty() ? FolderOf(path) : folder;
    m_strName = FileTitleOf(path);
    // The engine is built only once. Later Init calls keep the first engine, still attached to the
    // target it was first given.
    if (!m_pCmd) {
        m_pCmd = std::make_unique<CCmdModBus>(m_link);
        m_pCmd->Attach(m_pTarget, &m_serial);
    }
}

bool CProjMana::CreateProjectFiles() {
    {
        // The inner scope closes the stream before the folder is made. Truncation empties any
        // existing project file.
        std::ofstream file(std::filesystem::u8path(m_strFilePath), std::ios::out | std::ios::trunc);
        if (!file)
            return false;
    }
    std::error_code ec;
    // A failure here is ignored, so the result is true even without a config folder.
    std::filesystem::create_directory(std::filesystem::u8path(m_strFolder) / "config", ec);
    return true;
}

void CProjMana::Close() {
    // The engine goes first, so its worker stops before the stations and the settings it reads are
    // cleared.
    m_pCmd.reset();
    m_stations.clear();
    m_sites.clear();
    // After this, an Init builds a fresh engine that is attached to a null target.
    m_pTarget = nullptr;
}

const structSiteProp* CProjMana::SiteOf(int num) const {
    const auto it = std::find_if(m_sites.begin(), m_sites.end(),
                                 [num](const structSiteProp& s) { return s.Num == num; });
    // The pointer stays valid only until m_sites next changes size or order.
    return it == m_sites.end() ? nullptr : &*it;
}

bool CProjMana::RemoveSite(std::uint16_t num) {
    auto it = std::find_if(m_sites.begin(), m_sites.end(),
                           [num](const structSiteProp& s) { return s.Num == num; });
    if (it != m_sites.end())
        m_sites.erase(it);
    return true;
}

bool CProjMana::ModifySite(const structSiteProp& old, const structSiteProp& updated) {
    for (auto& s : m_sites) {
        if (s.Num == old.Num) {
            s.Num = updated.Num;
            s.Name = updated.Name;
            return true;
        }
    }
    return false;
}

std::string CProjMana::StationFilePath(const std::string& name) const {
    // The name comes from the project file: anything but a plain file name could point outside
    // the config folder, so it gets no path at all.
    if (!IsPlainFileName(name))
        return {};
    // For example, the folder "/p" and the name "st1" give "/p/config/st1.config".
    return SetTrailingBackslash(SetTrailingBackslash(m_strFolder) + "config") + name + ".config";
}

bool CProjMana::WriteStationFile(CQorDataBase* station, const std::string& name) const {
    const std::string path = StationFilePath(name);
    if (!station || path.empty())
        return false;
    const auto image = station->SaveImage();
    // The image is written atomically, so a failed write leaves the previous image file in place.
    return WriteFileAtomically(std::filesystem::u8path(path),
                               std::string(image.begin(), image.end()));
}

bool CProjMana::ReadStationFile(CQorDataBase* station, const std::string& name) const {
    const std::string path = StationFilePath(name);
    if (!station || path.empty())
        return false;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    // An empty file reaches LoadImage as an empty image; LoadImage alone decides whether the image
    // is usable.
    return station->LoadImage(image);
}

CQorDataBase* CProjMana::Station(int num) const {
    auto it = m_stations.find(num);
    return it == m_stations.end() ? nullptr : it->second.get();
}

bool CProjMana::IsLiveStation(const CQorDataBase* station) const {
    if (!station)
        return false;
    // Compares addresses only, so a pointer to a station already removed from the map gives false.
    return std::any_of(m_stations.begin(), m_stations.end(),
                       [station](const auto& kv) { return kv.second.get() == station; });
}

} // namespace kel
