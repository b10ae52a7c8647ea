/*
 * Classifies, hashes and checks stored role passwords with libsodium. Classify is the gate for
 * Verify and NeedsRehash: a value starting with "$argon2" is a Hash only when its parameters pass
 * IsAcceptableHash; another non-empty value is Legacy when it decodes from Base64 to a non-empty
 * password; the rest is Damaged. Classify and Verify wipe the passwords they decode.
 */
#include "settings/PasswordHash.h"

#include "data/CBase64Coder.h"

#include <sodium.h>

#include <cstring>
#include <mutex>

namespace kel {
namespace PasswordHash {

namespace {

// New hashes use these limits, and NeedsRehash compares stored hashes against them.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads "<key>=<digits>" at pos; advances past the digits.
bool ReadParameter(const std::string& s, std::size_t& pos, char key, unsigned long long& value) {
    if (pos + 2 > s.size() || s[pos] != key || s[pos + 1] != '=')
        return false;
    pos += 2;
    const std::size_t start = pos;
    value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // Stops a digit run before value*10 could overflow 64 bits; an accepted value is at most
        // 10^13 + 9.
        if (value > 1000000000000ULL)
            return false;
        value = value * 10 + static_cast<unsigned>(s[pos++] - '0');
    }
    return pos > start;
}

// "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>" (also "$argon2i$", which libsodium verifies
// too) with acceptable cost. The salt and hash are left to libsodium to judge.
bool IsAcceptableHash(const std::string& s) {
    // A value this long would not fit libsodium's buffer with its NUL, and an inner NUL would cut
    // what c_str passes on.
    if (s.size() >= crypto_pwhash_STRBYTES || s.find('\0') != std::string::npos)
        return false;
    std::size_t pos;
    if (StartsWith(s, "$argon2id$"))
        pos = 10;
    else if (StartsWith(s, "$argon2i$"))
        pos = 9;
    else
        return false;
    unsigned long long version = 0, memory = 0, passes = 0, lanes = 0;
    // Parameters must come in the order v, m, t, p with exactly these separators; the version's
    // number is read but not checked.
    if (!ReadParameter(s, pos, 'v', version) || pos >= s.size() || s[pos++] != '$')
        return false;
    if (!ReadParameter(s, pos, 'm', memory) || pos >= s.size() || s[pos++] != ',')
        return false;
    if (!ReadParameter(s, pos, 't', passes) || pos >= s.size() || s[pos++] != ',')
        return false;
    // The '$' after p is checked but not consumed; salt and hash stay unparsed.
    if (!ReadParameter(s, pos, 'p', lanes) || pos >= s.size() || s[pos] != '$')
        return false;
    // m is in KiB: m=65536,t=2,p=1 passes, while m=262145, t=0 or p=2 makes the value Damaged.
    return memory <= kMaxMemoryKiB && passes >= 1 && passes <= kMaxPasses && lanes == 1;
}

} // namespace

bool Initialize() {
    static std::once_flag once;
    static bool ready = false;
    // call_once runs sodium_init once, even on concurrent first calls; a failure is kept and never
    // retried.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

Form Classify(const std::string& stored) {
    // Anything with this prefix is never read as Base64, even when rejected.
    if (StartsWith(stored, "$argon2"))
        return IsAcceptableHash(stored) ? Form::Hash : Form::Damaged;
    std::string password;
    const bool legacy = DecodeLegacy(stored, password);
    Wipe(password);
    return legacy ? Form::Legacy : Form::Damaged;
}

bool DecodeLegacy(const std::string& stored, std::string& password) {
    password.clear();
    // An empty value would be an empty password: taken for damage, so it never logs anyone in.
    if (stored.empty() || StartsWith(stored, "$argon2"))
        return false;
    CBase64Coder coder;
    if (!coder.Decode(stored.data(), static_cast<unsigned>(stored.size())) ||
        coder.GetDataLength() == 0)
        return false;
    const char* bytes = reinterpret_cast<const char*>(coder.GetData());
    // Decoded bytes after a NUL are dropped; a value decoding to a leading NUL yields an empty
    // password and false.
    password.assign(bytes, strnlen(bytes, coder.GetDataLength()));
    // The coder's buffers held the clear text as well; encoding nothing zero-fills both.
    coder.Encode(nullptr, 0);
    return !password.empty();
}

bool Hash(const std::string& password, std::string& stored) {
    if (!Initialize())
        return false;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return false;
    stored.assign(out);
    return true;
}

bool Verify(const std::string& stored, const std::string& password) {
    switch (Classify(stored)) {
    case Form::Hash:
        return Initialize() &&
               crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
    case Form::Legacy: {
        std::string known;
        DecodeLegacy(stored, known);
        // Lengths are compared first since sodium_memcmp takes one length; its time does not
        // depend on where the bytes differ.
        const bool same = known.size() == password.size() &&
                          sodium_memcmp(known.data(), password.data(), known.size()) == 0;
        Wipe(known);
        return same;
    }
    case Form::Damaged:
        break;
    }
    return false;
}

bool NeedsRehash(const std::string& stored) {
    switch (Classify(stored)) {
    case Form::Hash:
        // A non-zero result, for other limits or for a string libsodium cannot parse, means
        // rewrite.
        return Initialize() &&
               crypto_pwhash_str_needs_rehash(stored.c_str(), kOpsLimit, kMemLimit) != 0;
    case Form::Legacy:
        return true;
    case Form::Damaged:
        break;
    }
    return false;
}

void Wipe(std::string& secret) {
    // The writes of sodium_memzero are kept even though the bytes are cleared right after.
    if (!secret.empty())
        sodium_memzero(&secret[0], secret.size());
    secret.clear();
}

} // namespace PasswordHash
} // namespace kel
