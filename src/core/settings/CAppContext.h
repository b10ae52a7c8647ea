#pragma once
// The process-wide context: the settings and users records, the program's folder and the language
// catalogue with the loaded language document.
//
// Start-up order: Init (reads both keys, scans the Languages folder), LoadLanguageDocument, then
// the localizer is attached to GetLanguageDocument(). At exit: DeleteLanguageDocument (after the
// last text query), Release. Nothing is written at exit or by a plain start: the store changes
// only when a login succeeds, a password or a setting changes, or the stored language is offered
// by no language file.
//
// Passwords never leave this object in clear form and are never logged: callers hand the text
// typed by the user to VerifyPassword, Login or ChangePassword.
//
// Used on the user-interface thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

namespace kel {

class UserStore;
class CKelSettings;
class CKelUsers;

enum class PasswordChange {
    Saved,      // stored and written (password-set-ok)
    SaveFailed, // stored in memory only, the store could not be written (password-set-error)
    TooShort,   // fewer than kMinPasswordLength characters; nothing stored (password-note)
    NotAllowed, // the recorded role is not Administrator; nothing stored
};

class CAppContext {
public:
    // The password rule of the user-management dialog, in characters (code points).
    static constexpr std::size_t kMinPasswordLength = 5;
    static constexpr std::size_t kMaxPasswordLength = 20;

    struct Locations {
        std::filesystem::path programDir;            // folder of the executable
        std::filesystem::path installedLanguagesDir; // <datadir>/kelbridge/Languages
        // The system's user-interface language as a locale name; empty: ask the system.
        std::string systemLanguage;
    };

    // Uses the current user's store (UserStore::OpenDefault) once Init runs.
    CAppContext();
    // Uses the given store, for tests and tools.
    explicit CAppContext(std::unique_ptr<UserStore> store);
    ~CAppContext();
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    // Reads the Users and Settings keys and scans the Languages folder beside the executable,
    // else the installed one.
    void Init();
    void Init(const Locations& locations);
    // Deletes the records, the catalogue and the language document.
    void Release();

    // --- settings ---
    std::string GetLanguage() const;
    // Stores the name (written at once; a failed write is ignored).
    void SetLanguage(const std::string& name);
    std::string GetRecentProjPath() const;
    void SetRecentProjPath(const std::string& path);

    // --- users and passwords (role: 0 Administrator, 1 Operator, 2 Monitor; any other index
    // uses the Administrator password and records role 0) ---

    // The recorded role: the last that logged in or whose password was changed; 0 without a users
    // record. Values above 2 are kept as stored (the login dialog then pre-selects no role).
    std::uint32_t GetUserRole() const;
    // Whether `text` is the role's password (exact UTF-8, case-sensitive).
    bool VerifyPassword(int role, const std::string& text) const;
    // Whether the role's password is still the default password.
    bool IsDefaultPassword(int role) const;
    // Stores the password for the role (as a hash) and records the role; true when the users
    // record was written.
    bool SetPassword(int role, const std::string& text);
    // The login check: true when `text` is the role's password. A successful login then records
    // the role, and stores the password again as a current hash if it was in the old form; a
    // failed write does not stop the login.
    bool Login(int role, const std::string& text);
    // Only an Administrator may change passwords.
    bool MayChangePasswords() const;
    // The user-management dialog's OK: checks the right and the length, then SetPassword.
    PasswordChange ChangePassword(int role, const std::string& text);

    // --- language catalogue ---
    void ScanLanguages();
    // Adds the file's Name and FileName to the catalogue. Files without a Name, without a plain
    // FileName, or that do not parse add nothing, so the two lists stay parallel. True when added.
    bool ReadLanguageHeader(const std::filesystem::path& file);
    // Chooses the file of the named language (case ignored); a name no file offers selects the
    // first listed language and writes its name to the Settings key. An empty name does nothing.
    void SelectLanguage(const std::string& name);
    // A fresh install's first language, stored as if chosen in Options: the built-in (Chinese)
    // file on a system whose user-interface language is Chinese, English.xml on any other
    // (StartLanguage.h).
    void ChooseFirstLanguage();
    // Loads the current language file from the Languages folder, else the built-in file.
    // 1 when a document is loaded, else 0.
    int LoadLanguageDocument();
    int LoadBuiltinLanguage();
    // The loaded document, owned by the context; null before loading or when nothing parsed.
    tinyxml2::XMLDocument* GetLanguageDocument() const { return m_pLanguageDoc.get(); }
    void DeleteLanguageDocument();

    const std::vector<std::string>& GetLanguageNames() const { return m_languageNames; }
    const std::vector<std::string>& GetLanguageFileNames() const { return m_languageFileNames; }
    const std::string& GetCurrentLanguageFile() const { return m_strCurrentLanguageFile; }
    const std::filesystem::path& GetProgramDirectory() const { return m_programDir; }
    const std::filesystem::path& GetLanguagesDirectory() const { return m_languagesDir; }

    CKelUsers* GetUsers() const { return m_pUsers.get(); }
    CKelSettings* GetSettings() const { return m_pSettings.get(); }

private:
    bool StorePassword(int role, const std::string& text, bool keepCurrentHash);

    std::unique_ptr<UserStore> m_pStore;
    std::unique_ptr<CKelUsers> m_pUsers;
    std::unique_ptr<CKelSettings> m_pSettings;
    std::unique_ptr<tinyxml2::XMLDocument> m_pLanguageDoc;

    std::filesystem::path m_programDir;
    std::filesystem::path m_installedLanguagesDir;
    std::string m_systemLanguage;
    std::filesystem::path m_languagesDir;
    std::vector<std::string> m_languageNames;
    std::vector<std::string> m_languageFileNames;
    std::string m_strCurrentLanguageFile;

    // IsDefaultPassword costs a full hash check; its answer is kept per role for the stored
    // value it was computed from.
    struct DefaultCheck {
        bool valid = false;
        std::string stored;
        bool isDefault = false;
    };
    mutable std::array<DefaultCheck, 3> m_defaultChecks;
};

} // namespace kel
