// A stored password value, as the settings file may hold it (written by this program, by an older
// version in the Base64 form, damaged, or planted).
//   - its form is consistent: the old form exactly when it decodes to a password, which is then
//     the text's Base64 bytes up to the first NUL, not empty;
//   - an old-form value matches its own password and nothing else tried here, and always asks to
//     be hashed; a damaged one matches nothing, not even the empty password or its own text, and
//     never asks to be rehashed (no password is known for it);
//   - a value the program takes for a hash is within the cost limits, so that checking it can
//     never take long (the check itself is left out here: it is slow on purpose);
//   - read through the Users record from a settings file, the value is what the record holds.

#include "Base64Reference.h"
#include "FuzzSupport.h"

#include "platform/IniUserStore.h"
#include "settings/CKelUsers.h"
#include "settings/PasswordHash.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using kel::fuzz::Require;
namespace PasswordHash = kel::PasswordHash;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096)
        return 0;
    const std::string stored(reinterpret_cast<const char*>(data), size);
    const PasswordHash::Form form = PasswordHash::Classify(stored);
    std::string password;
    const bool legacy = PasswordHash::DecodeLegacy(stored, password);
    Require(legacy == (form == PasswordHash::Form::Legacy),
            "the old form is told apart other than its password decodes");

    switch (form) {
    case PasswordHash::Form::Legacy: {
        const auto bytes = kel::fuzz::ReferenceBase64Decode(stored);
        const std::string expected(bytes.begin(),
                                   std::find(bytes.begin(), bytes.end(), std::uint8_t{0}));
        Require(password == expected, "an old-form value holds another password than its bytes");
        Require(!password.empty(), "an old-form value holds the empty password");
        Require(PasswordHash::Verify(stored, password), "an old-form value does not match itself");
        Require(!PasswordHash::Verify(stored, password + "x") &&
                    !PasswordHash::Verify(stored, password.substr(0, password.size() - 1)),
                "an old-form value matches another password");
        Require(PasswordHash::NeedsRehash(stored), "an old-form value does not ask to be hashed");
        break;
    }
    case PasswordHash::Form::Damaged:
        Require(!PasswordHash::Verify(stored, "") && !PasswordHash::Verify(stored, stored),
                "a damaged value matches a password");
        Require(!PasswordHash::NeedsRehash(stored), "a damaged value asks to be rehashed");
        break;
    case PasswordHash::Form::Hash: {
        Require(stored.rfind("$argon2", 0) == 0 && stored.find('\0') == std::string::npos,
                "a hash that is no Argon2 string");
        const std::size_t m = stored.find("$m=");
        const std::size_t t = stored.find(",t=");
        Require(m != std::string::npos && t != std::string::npos &&
                    std::strtoull(stored.c_str() + m + 3, nullptr, 10) <=
                        PasswordHash::kMaxMemoryKiB &&
                    std::strtoull(stored.c_str() + t + 3, nullptr, 10) <= PasswordHash::kMaxPasses,
                "a hash beyond the cost limits is accepted");
        PasswordHash::NeedsRehash(stored);
        break;
    }
    }
    PasswordHash::Wipe(password);
    Require(password.empty(), "a wiped password is not empty");

    // Through the Users record, as a login reads it.
    const auto folder = kel::fuzz::FreshFolder("users");
    kel::IniUserStore store(folder / "Kelbridge.conf");
    Require(store.WriteString(kel::CKelUsers::kKey, "Operator", stored) == kel::kStoreOk,
            "cannot write the settings file");
    kel::CKelUsers users(&store);
    users.Load();
    Require(users.PasswordSlot(kel::kRoleOperator) == stored.substr(0, stored.find('\0')),
            "the Users record holds another value than the file");
    Require(users.PasswordSlot(kel::kRoleAdministrator) == kel::CKelUsers::DefaultStoredPassword(),
            "a missing value is not the default");
    return 0;
}
