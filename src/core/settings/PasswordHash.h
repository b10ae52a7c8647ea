#pragma once
// The stored form of a role's password.
//
// A password is stored as an Argon2id string (libsodium's crypto_pwhash_str at its interactive
// limits: salt, cost and hash in one printable text). Older settings hold the Base64 text of the
// password's bytes instead; such a value is still accepted at login and is replaced by a hash
// whenever the record is saved. Passwords are compared as their exact UTF-8 bytes.
//
// Neither a password nor a stored value is ever written to a log or shown.

#include <string>

namespace kel {
namespace PasswordHash {

enum class Form {
    Hash,    // an Argon2 string whose cost this program accepts
    Legacy,  // Base64 text of the password's bytes
    Damaged, // neither: matches no password
};

// Cost limits for stored hashes. A value that asks for more (a damaged or planted settings file)
// is Damaged, so checking it can never make a login allocate gigabytes or run for minutes.
constexpr unsigned long long kMaxMemoryKiB = 256 * 1024;
constexpr unsigned long long kMaxPasses = 16;

// Initialises libsodium once per process; false if it cannot be used (then nothing hashes or
// verifies).
bool Initialize();

Form Classify(const std::string& stored);

// The Argon2id string of the password; false (and `stored` untouched) when hashing fails.
bool Hash(const std::string& password, std::string& stored);

// Whether the password matches the stored value in either form. A Damaged value matches nothing.
bool Verify(const std::string& stored, const std::string& password);

// Whether a stored value must be rewritten: old Base64 form, or a hash made with other limits.
// Damaged values are left as they are (no password is known to replace them).
bool NeedsRehash(const std::string& stored);

// The password held by a value of the old Base64 form (its decoded bytes up to the first NUL);
// false for any other form. The caller wipes `password` after use.
bool DecodeLegacy(const std::string& stored, std::string& password);

// Overwrites the string's bytes before it is released.
void Wipe(std::string& secret);

} // namespace PasswordHash
} // namespace kel
