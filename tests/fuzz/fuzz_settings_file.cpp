// The per-user settings file (the INI-style store) from any bytes, as the program reads and
// rewrites it.
//   - parse, write, parse gives the same keys and values in the same order, and writing that
//     again gives the same text;
//   - through the store on a real file: every value parsed reads back as parsed, with its type,
//     whatever the case of the names asked for; one write keeps every readable key and value
//     and adds only its own;
//   - the Settings record reads whatever the file holds, and saved and read again gives the
//     same values.

#include "FuzzSupport.h"

#include "platform/IniUserStore.h"
#include "settings/CKelSettings.h"

#include <string_view>

using kel::IniUserStore;
using kel::fuzz::Require;
namespace fs = std::filesystem;

namespace {

bool SameDocument(const IniUserStore::Document& a, const IniUserStore::Document& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].name != b[k].name || a[k].values.size() != b[k].values.size())
            return false;
        for (std::size_t v = 0; v < a[k].values.size(); ++v) {
            const auto& x = a[k].values[v];
            const auto& y = b[k].values[v];
            if (x.name != y.name || x.isDword != y.isDword ||
                (x.isDword ? x.dword != y.dword : x.text != y.text))
                return false;
        }
    }
    return true;
}

std::string SwapCase(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Names compare without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const IniUserStore::Document first = IniUserStore::Parse(text);
    const std::string written = IniUserStore::Format(first);
    const IniUserStore::Document again = IniUserStore::Parse(written);
    Require(SameDocument(first, again), "parse, write, parse gives other keys or values");
    Require(IniUserStore::Format(again) == written, "writing a parsed file again gives other text");

    const fs::path folder = kel::fuzz::FreshFolder("settings");
    const fs::path file = folder / "Kelbridge.conf";
    kel::fuzz::WriteBytes(file, text);
    IniUserStore store(file);
    for (const auto& key : first) {
        Require(store.OpenKey(SwapCase(key.name)) == kel::kStoreOk, "a parsed key is missing");
        std::vector<std::string> names;
        Require(store.ListValues(key.name, names) == kel::kStoreOk &&
                    names.size() == key.values.size(),
                "a key lists other values than were parsed");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& v = key.values[i];
            Require(names[i] == v.name, "a key lists its values in another order");
            std::string s;
            std::uint32_t d = 0;
            if (v.isDword) {
                Require(store.ReadDword(key.name, SwapCase(v.name), d) == kel::kStoreOk &&
                            d == v.dword,
                        "a number reads back other than parsed");
                Require(store.ReadString(key.name, v.name, s) == kel::kStoreWrongType,
                        "a number reads as a text");
            } else {
                Require(store.ReadString(SwapCase(key.name), v.name, s) == kel::kStoreOk &&
                            s == v.text,
                        "a text reads back other than parsed");
                Require(store.ReadDword(key.name, v.name, d) == kel::kStoreWrongType,
                        "a text reads as a number");
            }
        }
    }

    // One write keeps everything readable and adds only its own value.
    Require(store.WriteDword("Fuzz Probe", "Written", 0x12345678) == kel::kStoreOk,
            "a write to the store failed");
    IniUserStore::Document expected = first;
    IniUserStore::Key* probe = nullptr;
    for (auto& k : expected)
        if (!probe && SameName(k.name, "Fuzz Probe"))
            probe = &k;
    if (!probe) {
        expected.push_back({"Fuzz Probe", {}});
        probe = &expected.back();
    }
    IniUserStore::Value* value = nullptr;
    for (auto& v : probe->values)
        if (!value && SameName(v.name, "Written"))
            value = &v;
    if (value) // the value written replaces the old one, name included
        *value = {"Written", true, {}, 0x12345678};
    else
        probe->values.push_back({"Written", true, {}, 0x12345678});
    Require(SameDocument(IniUserStore::Parse(kel::fuzz::ReadBytes(file)), expected),
            "a write lost or changed other keys or values");

    // The Settings record: whatever it reads, it saves and reads back the same.
    kel::CKelSettings settings(&store);
    settings.Load();
    const std::string language = settings.m_strLanguage;
    const std::string recent = settings.m_strRecentProjPath;
    Require(settings.Save() == kel::kStoreOk, "the Settings record cannot be saved");
    kel::CKelSettings reread(&store);
    reread.Load();
    Require(reread.m_strLanguage == language && reread.m_strRecentProjPath == recent,
            "the Settings record reads back other values than it saved");
    return 0;
}
