/*
 * Holds the settings and users records read from one UserStore and the language catalogue built
 * from the Languages folder, and answers the user interface's questions about both. Init opens the
 * store unless one was injected, loads both records and scans languages; ScanLanguages fills two
 * parallel name and file lists, SelectLanguage picks the current file, and LoadLanguageDocument
 * parses it, falling back to the built-in bytes. Password calls all go through CKelUsers' per-role
 * slot: StorePassword hashes and saves, Login and ChangePassword call it, and m_defaultChecks
 * caches IsDefaultPassword per slot against the stored value. Most calls do nothing or answer
 * empty or false before Init or after Release.
 */
#include "settings/CAppContext.h"

#include "i18n/LanguageFile.h"
#include "i18n/StartLanguage.h"
#include "platform/SystemLanguage.h"
#include "platform/UserStore.h"
#include "settings/CKelSettings.h"
#include "settings/CKelUsers.h"
#include "settings/DefaultPassword.h"
#include "settings/PasswordHash.h"

#include <algorithm>
#include <tinyxml2.h>

namespace kel {

namespace {

// Recorded as the current file when no language file is found; LoadLanguageDocument looks for it
// in the Languages folder and otherwise parses the built-in bytes.
constexpr const char* kBuiltinLanguageFile = "DefLang.xml";

// The records' slot for a role, as an index into the per-role cache.
std::size_t SlotIndex(int role) {
    // Operator and Monitor use their own index; Administrator and any other role number share slot
    // 0, like the Administrator password slot used for unknown roles.
    return role == kRoleOperator || role == kRoleMonitor ? static_cast<std::size_t>(role) : 0;
}

std::size_t CountCharacters(const std::string& utf8) {
    std::size_t count = 0;
    for (char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

} // namespace

CAppContext::CAppContext() = default;

CAppContext::CAppContext(std::unique_ptr<UserStore> store) : m_pStore(std::move(store)) {}

CAppContext::~CAppContext() = default;

void CAppContext::Init() {
    Init({PieLang::ExecutableDirectory(), PieLang::InstalledLanguagesDirectory(), {}});
}

void CAppContext::Init(const Locations& locations) {
    // A store given to the constructor is kept; otherwise the default store is opened on the first
    // Init and reused by later ones.
    if (!m_pStore)
        m_pStore = UserStore::OpenDefault();
    m_pUsers = std::make_unique<CKelUsers>(m_pStore.get());
    m_pUsers->Load();
    m_pSettings = std::make_unique<CKelSettings>(m_pStore.get());
    m_pSettings->Load();
    // The records were just reloaded, so answers cached for earlier stored values are dropped.
    for (auto& check : m_defaultChecks)
        check = DefaultCheck();
    m_languageNames.clear();
    m_languageFileNames.clear();
    m_programDir = locations.programDir;
    m_installedLanguagesDir = locations.installedLanguagesDir;
    m_systemLanguage = locations.systemLanguage;
    ScanLanguages();
}

// The store and the folder fields are kept, so a later Init reads the same store again and
// overwrites the folders.
void CAppContext::Release() {
    m_pLanguageDoc.reset();
    m_pUsers.reset();
    m_pSettings.reset();
    m_languageNames.clear();
    m_languageFileNames.clear();
    for (auto& check : m_defaultChecks)
        check = DefaultCheck();
}

// --- settings ---

std::string CAppContext::GetLanguage() const {
    return m_pSettings ? m_pSettings->m_strLanguage : std::string();
}

void CAppContext::SetLanguage(const std::string& name) {
    if (!m_pSettings)
        return;
    m_pSettings->m_strLanguage = name;
    m_pSettings->Save();
}

std::string CAppContext::GetRecentProjPath() const {
    return m_pSettings ? m_pSettings->m_strRecentProjPath : std::string();
}

void CAppContext::SetRecentProjPath(const std::string& path) {
    if (!m_pSettings)
        return;
    m_pSettings->m_strRecentProjPath = path;
    m_pSettings->Save();
}

// --- users and passwords ---

std::uint32_t CAppContext::GetUserRole() const {
    return m_pUsers ? m_pUsers->m_nUserRole : 0;
}

bool CAppContext::VerifyPassword(int role, const std::string& text) const {
    // Without a users record every text is refused.
    return m_pUsers && PasswordHash::Verify(m_pUsers->PasswordSlot(role), text);
}

bool CAppContext::IsDefaultPassword(int role) const {
    if (!m_pUsers)
        return false;
    const std::string& stored = m_pUsers->PasswordSlot(role);
    DefaultCheck& check = m_defaultChecks[SlotIndex(role)];
    // The full hash check runs only when nothing is cached for the slot or the stored value
    // changed since; the clear default password is wiped right after the check.
    if (!check.valid || check.stored != stored) {
        std::string password(reinterpret_cast<const char*>(kDefaultPasswordBytes),
                             kDefaultPasswordLength);
        check.isDefault = PasswordHash::Verify(stored, password);
        PasswordHash::Wipe(password);
        check.stored = stored;
        check.valid = true;
    }
    return check.isDefault;
}

bool CAppContext::StorePassword(int role, const std::string& text, bool keepCurrentHash) {
    if (!m_pUsers)
        return false;
    std::string& slot = m_pUsers->PasswordSlot(role);
    // Storing the same password again (a login) keeps a current hash as it is: a fresh salt would
    // only cost time.
    const bool keep = keepCurrentHash && PasswordHash::Classify(slot) == PasswordHash::Form::Hash &&
                      !PasswordHash::NeedsRehash(slot);
    if (!keep) {
        std::string hashed;
        if (!PasswordHash::Hash(text, hashed))
            return false;
        slot = hashed;
        // Other roles still holding this same password in the old form take the same hash, so a
        // fresh machine's first login costs one hash rather than one per role. (They share the
        // default password anyway; a role whose password is changed gets a hash of its own.)
        for (int other : {kRoleAdministrator, kRoleOperator, kRoleMonitor}) {
            // Comparing addresses skips the slot just written, also when an unknown role was
            // mapped onto the Administrator slot; only Legacy slots are decoded, and the decoded
            // text is wiped after the comparison.
            std::string& stored = m_pUsers->PasswordSlot(other);
            if (&stored == &slot || PasswordHash::Classify(stored) != PasswordHash::Form::Legacy)
                continue;
            std::string password;
            PasswordHash::DecodeLegacy(stored, password);
            if (password == text)
                stored = hashed;
            PasswordHash::Wipe(password);
        }
    }
    // Any role other than Operator or Monitor is recorded as 0, so this path never stores a role
    // above 2.
    m_pUsers->m_nUserRole =
        role == kRoleOperator || role == kRoleMonitor ? static_cast<std::uint32_t>(role) : 0;
    return m_pUsers->Save() == kStoreOk;
}

bool CAppContext::SetPassword(int role, const std::string& text) {
    return StorePassword(role, text, /*keepCurrentHash=*/false);
}

bool CAppContext::Login(int role, const std::string& text) {
    if (!VerifyPassword(role, text))
        return false;
    StorePassword(role, text, /*keepCurrentHash=*/true);
    // The typed text is the password now stored, so whether it is the default one is known
    // without hashing the default password against the stored value again.
    if (m_pUsers) {
        // Filled after StorePassword so that stored is the value now in the slot, possibly a fresh
        // hash; the length test comes first so std::equal reads no more than
        // kDefaultPasswordLength bytes.
        DefaultCheck& check = m_defaultChecks[SlotIndex(role)];
        check.stored = m_pUsers->PasswordSlot(role);
        check.isDefault = text.size() == kDefaultPasswordLength &&
                          std::equal(text.begin(), text.end(),
                                     reinterpret_cast<const char*>(kDefaultPasswordBytes));
        check.valid = true;
    }
    return true;
}

bool CAppContext::MayChangePasswords() const {
    // Any other recorded value, including one above 2 kept from the store, refuses.
    return m_pUsers && m_pUsers->m_nUserRole == kRoleAdministrator;
}

PasswordChange CAppContext::ChangePassword(int role, const std::string& text) {
    if (!MayChangePasswords())
        return PasswordChange::NotAllowed;
    // The right is checked before the length, which is counted in code points: "abcd" is 4 and
    // returns TooShort with nothing stored.
    if (CountCharacters(text) < kMinPasswordLength)
        return PasswordChange::TooShort;
    return SetPassword(role, text) ? PasswordChange::Saved : PasswordChange::SaveFailed;
}

// --- language catalogue ---

void CAppContext::ScanLanguages() {
    // Both lists are cleared first, so repeated scans never duplicate entries.
    m_languageNames.clear();
    m_languageFileNames.clear();
    m_languagesDir = PieLang::ChooseLanguagesFolder(m_programDir, m_installedLanguagesDir);
    for (const auto& file : PieLang::ListLanguageCandidates(m_languagesDir))
        ReadLanguageHeader(file);

    // Returning here skips ChooseFirstLanguage and SelectLanguage, which are the steps that could
    // save the setting.
    if (m_languageNames.empty()) {
        // Only the built-in language; the setting changes in memory and is not written.
        m_languageNames.push_back(CKelSettings::kDefaultLanguage);
        m_languageFileNames.push_back(kBuiltinLanguageFile);
        if (m_pSettings)
            m_pSettings->m_strLanguage = CKelSettings::kDefaultLanguage;
        m_strCurrentLanguageFile = kBuiltinLanguageFile;
        return;
    }
    // On a first start no language is stored yet, so ChooseFirstLanguage picks and saves one
    // before SelectLanguage checks it against the catalogue.
    if (m_pSettings && !m_pSettings->m_languageStored)
        ChooseFirstLanguage();
    // An empty stored name is replaced in memory only; SelectLanguage writes it only when no file
    // offers it.
    if (m_pSettings && m_pSettings->m_strLanguage.empty())
        m_pSettings->m_strLanguage = CKelSettings::kDefaultLanguage;
    SelectLanguage(m_pSettings ? m_pSettings->m_strLanguage
                               : std::string(CKelSettings::kDefaultLanguage));
}

void CAppContext::ChooseFirstLanguage() {
    // A systemLanguage given in Locations overrides asking the system. m_pSettings is used
    // unchecked, so the caller must hold a settings record, as ScanLanguages makes sure.
    const std::string system = m_systemLanguage.empty() ? SystemUiLanguage() : m_systemLanguage;
    std::string name = CKelSettings::kDefaultLanguage;
    // When several files match kEnglishLanguageFile (case ignored) the last one wins; when none
    // does, the default name stays.
    if (!PieLang::StartsInBuiltinLanguage(system))
        for (std::size_t i = 0; i < m_languageFileNames.size(); ++i)
            if (PieLang::EqualsIgnoringCase(m_languageFileNames[i], PieLang::kEnglishLanguageFile))
                name = m_languageNames[i];
    m_pSettings->m_strLanguage = name;
    m_pSettings->Save();
}

bool CAppContext::ReadLanguageHeader(const std::filesystem::path& file) {
    PieLang::LanguageHeader header;
    // A file that cannot be read or parsed adds nothing, and the scan goes on with the next.
    if (!PieLang::ReadLanguageHeaderFile(file, header))
        return false;
    // Both or neither, so the lists stay parallel; a FileName is only ever a name inside the
    // Languages folder.
    if (header.name.empty() || !PieLang::IsPlainFileName(header.fileName))
        return false;
    m_languageNames.push_back(header.name);
    m_languageFileNames.push_back(header.fileName);
    return true;
}

void CAppContext::SelectLanguage(const std::string& name) {
    if (name.empty())
        return;
    // Cleared first so that no stale file remains; with an empty catalogue it stays empty and
    // LoadLanguageDocument falls back to the built-in bytes.
    m_strCurrentLanguageFile.clear();
    for (std::size_t i = 0; i < m_languageNames.size(); ++i) {
        if (PieLang::EqualsIgnoringCase(m_languageNames[i], name)) {
            m_strCurrentLanguageFile = m_languageFileNames[i];
            return;
        }
    }
    if (m_languageNames.empty())
        return;
    if (m_pSettings) {
        m_pSettings->m_strLanguage = m_languageNames.front();
        m_pSettings->Save();
    }
    m_strCurrentLanguageFile = m_languageFileNames.front();
}

int CAppContext::LoadLanguageDocument() {
    m_pLanguageDoc.reset();
    // The name is checked again before it is joined to the folder, so the path stays inside it; a
    // name that fails the check, or a file that does not load, falls back to the built-in bytes.
    if (PieLang::IsPlainFileName(m_strCurrentLanguageFile)) {
        m_pLanguageDoc = PieLang::LoadLanguageFile(m_languagesDir / m_strCurrentLanguageFile);
        if (m_pLanguageDoc)
            return 1;
    }
    return LoadBuiltinLanguage();
}

int CAppContext::LoadBuiltinLanguage() {
    // Replaces any document held; when even the built-in bytes do not parse the document stays
    // null and 0 is returned.
    m_pLanguageDoc = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
    return m_pLanguageDoc ? 1 : 0;
}

void CAppContext::DeleteLanguageDocument() {
    m_pLanguageDoc.reset();
}

} // namespace kel
