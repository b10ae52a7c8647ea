#pragma once
// The per-user store kept in an INI-style text file (UTF-8):
//
//   [Users]
//   UserRole=dword:00000000
//   Administrator=sz:<text>
//
// Key names, value names and string values are escaped so that any bytes survive: a backslash is
// written "\\"; control characters, DEL and the characters = [ ] ; # are written "\xHH". Other
// bytes, UTF-8 included, stand as they are. Names compare without regard to ASCII case, as
// registry names do.
//
// Reading is lenient: a line that does not parse is skipped and everything else is kept, so a
// damaged file reads as what can be read and the next write keeps every readable key. Writes go
// to "<file>.tmp" in the same folder, are flushed to disk and renamed over the file; the file is
// created readable by its owner only, since it holds password hashes.

#include "platform/UserStore.h"

#include <filesystem>
#include <mutex>

namespace kel {

class IniUserStore : public UserStore {
public:
    explicit IniUserStore(std::filesystem::path file);

    int CreateKey(const std::string& key) override;
    int OpenKey(const std::string& key) override;
    int DeleteKey(const std::string& key) override;
    int ReadString(const std::string& key, const std::string& name, std::string& value) override;
    int ReadDword(const std::string& key, const std::string& name, std::uint32_t& value) override;
    int WriteString(const std::string& key, const std::string& name,
                    const std::string& value) override;
    int WriteDword(const std::string& key, const std::string& name, std::uint32_t value) override;
    int DeleteValue(const std::string& key, const std::string& name) override;
    int ListValues(const std::string& key, std::vector<std::string>& names) override;

    const std::filesystem::path& FilePath() const { return m_file; }

    // $XDG_CONFIG_HOME/Halvex/Kelbridge.conf, with ~/.config when XDG_CONFIG_HOME is unset or
    // not absolute.
    static std::filesystem::path DefaultPath();

    struct Value {
        std::string name;
        bool isDword = false;
        std::string text;
        std::uint32_t dword = 0;
    };
    struct Key {
        std::string name;
        std::vector<Value> values;
    };
    using Document = std::vector<Key>;

    // The text format on its own, for tests and tools.
    static Document Parse(const std::string& text);
    static std::string Format(const Document& doc);

private:
    Document Read() const;
    bool Write(const Document& doc) const;
    template <typename Fn> int Modify(Fn&& change);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
};

} // namespace kel
