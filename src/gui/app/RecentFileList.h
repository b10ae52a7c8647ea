#pragma once
// The recent projects: four paths, most recent first, kept in the per-user store under
// 'Recent File List' as File1 ... File4. Written whenever the list changes.

#include <string>
#include <vector>

namespace kel {

class UserStore;

class RecentFileList {
public:
    static constexpr const char* kKey = "Recent File List";
    static constexpr int kSize = 4;

    // The store is not owned; null keeps the list in memory only.
    explicit RecentFileList(UserStore* store) : m_store(store) {}

    void Load();
    // Puts the path at the top; a path already listed moves there.
    void Add(const std::string& path);
    void Remove(int index);
    const std::vector<std::string>& Paths() const { return m_paths; }

private:
    void Save();

    UserStore* m_store;
    std::vector<std::string> m_paths;
};

} // namespace kel
