/*
 * Keeps up to kSize recent paths in memory, mirrored in the store as File1 upward. Load reads
 * them; Add and Remove change the list and then rewrite every slot.
 */
#include "app/RecentFileList.h"

#include "platform/UserStore.h"

#include <algorithm>

namespace kel {

namespace {
// Slot 0 is stored as File1.
std::string ValueName(int i) { return "File" + std::to_string(i + 1); }
} // namespace

void RecentFileList::Load() {
    m_paths.clear();
    if (!m_store)
        return;
    for (int i = 0; i < kSize; ++i) {
        std::string path;
        // Missing, unreadable or empty slots are skipped, so later entries move up.
        if (m_store->ReadString(kKey, ValueName(i), path) == kStoreOk && !path.empty())
            m_paths.push_back(path);
    }
}

void RecentFileList::Add(const std::string& path) {
    if (path.empty())
        return;
    // Dropping any earlier copy keeps paths unique; for example, adding E to [A,B,C,D] gives
    // [E,A,B,C], with D cut off.
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    m_paths.insert(m_paths.begin(), path);
    if (m_paths.size() > static_cast<std::size_t>(kSize))
        m_paths.resize(kSize);
    Save();
}

void RecentFileList::Remove(int index) {
    if (index < 0 || index >= static_cast<int>(m_paths.size()))
        return;
    m_paths.erase(m_paths.begin() + index);
    Save();
}

void RecentFileList::Save() {
    if (!m_store)
        return;
    // Slots past the list's end are deleted so that no stale path comes back on the next Load.
    for (int i = 0; i < kSize; ++i) {
        if (i < static_cast<int>(m_paths.size()))
            m_store->WriteString(kKey, ValueName(i), m_paths[i]);
        else
            m_store->DeleteValue(kKey, ValueName(i));
    }
}

} // namespace kel
