// Roles and passwords on a real settings file. Every hash costs about 64 MiB and a tenth of a
// second, so each test hashes only a few times.
#include "core/settings/SettingsFixture.h"
#include "data/CBase64Coder.h"
#include "settings/CKelUsers.h"
#include "settings/PasswordHash.h"

using namespace kel;
using kel::test::SettingsFixture;

namespace {

std::string Base64(const std::string& bytes) {
    CBase64Coder coder;
    coder.Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                 static_cast<unsigned>(bytes.size()));
    return coder.GetText();
}

bool IsArgon2id(const std::string& stored) {
    return stored.rfind("$argon2id$", 0) == 0;
}

class Passwords : public SettingsFixture {};

} // namespace

TEST_F(Passwords, FreshMachineLoginStoresOnlyHashesAndRecordsTheRole) {
    const std::string pw = DefaultPassword();
    auto ctx = Start();
    for (int role : {0, 1, 2}) {
        EXPECT_TRUE(ctx->VerifyPassword(role, pw)) << role;
        EXPECT_TRUE(ctx->IsDefaultPassword(role)) << role;
    }
    EXPECT_EQ(ctx->GetUserRole(), 0u);
    EXPECT_TRUE(ctx->MayChangePasswords());
    EXPECT_FALSE(StoreExists());

    EXPECT_FALSE(ctx->Login(kRoleOperator, pw + "x"));
    EXPECT_FALSE(StoreExists()); // a failed login writes nothing
    ASSERT_TRUE(ctx->Login(kRoleOperator, pw));

    // Every role's value was written as a hash; the default password appears in no form. The
    // roles sharing the default password share the one hash the login computed.
    for (const char* name : {"Administrator", "Operator", "Monitor"}) {
        EXPECT_TRUE(IsArgon2id(GetString("Users", name))) << name;
        EXPECT_EQ(GetString("Users", name), GetString("Users", "Operator")) << name;
    }
    const std::string text = StoreText();
    EXPECT_EQ(text.find(pw), std::string::npos);
    EXPECT_EQ(text.find(Base64(pw)), std::string::npos);
    EXPECT_EQ(ctx->GetUserRole(), 1u);
    EXPECT_FALSE(ctx->MayChangePasswords());
    EXPECT_EQ(ctx->ChangePassword(kRoleOperator, "whatever5"), PasswordChange::NotAllowed);

    // After a restart the Operator still may not change passwords, and the hashes still verify.
    ctx = Start();
    EXPECT_EQ(ctx->GetUserRole(), 1u);
    EXPECT_FALSE(ctx->MayChangePasswords());
    EXPECT_TRUE(ctx->IsDefaultPassword(kRoleOperator));
    EXPECT_TRUE(ctx->IsDefaultPassword(kRoleOperator)); // answered again without hashing
    EXPECT_TRUE(ctx->VerifyPassword(kRoleAdministrator, pw));
    // A login with an unchanged current hash keeps the stored value and records the role.
    const std::string adminHash = GetString("Users", "Administrator");
    ASSERT_TRUE(ctx->Login(kRoleAdministrator, pw));
    EXPECT_EQ(GetString("Users", "Administrator"), adminHash);
    EXPECT_TRUE(ctx->MayChangePasswords());
    EXPECT_TRUE(ctx->IsDefaultPassword(kRoleAdministrator)); // known from the login itself
}

TEST_F(Passwords, AdministratorChangesPasswordsByTheRules) {
    const std::string pw = DefaultPassword();
    auto ctx = Start();
    ASSERT_TRUE(ctx->MayChangePasswords());
    struct Case {
        std::string text;
        PasswordChange result;
    };
    const Case tooShort[] = {{"", PasswordChange::TooShort},
                             {"abcd", PasswordChange::TooShort},
                             {"密码密码", PasswordChange::TooShort}}; // 4 characters, 12 bytes
    for (const auto& c : tooShort)
        EXPECT_EQ(ctx->ChangePassword(kRoleOperator, c.text), c.result) << c.text;
    EXPECT_FALSE(StoreExists());

    ASSERT_EQ(ctx->ChangePassword(kRoleOperator, "Grüß5"), PasswordChange::Saved);
    // SetPassword records the role it was given: the Administrator has now handed over.
    EXPECT_EQ(ctx->GetUserRole(), 1u);
    EXPECT_FALSE(ctx->MayChangePasswords());
    EXPECT_FALSE(ctx->IsDefaultPassword(kRoleOperator));
    EXPECT_TRUE(ctx->IsDefaultPassword(kRoleAdministrator));

    ctx = Start();
    const struct {
        std::string typed;
        bool ok;
    } attempts[] = {
        {"Grüß5", true},
        {"grüß5", false}, // case-sensitive
        {"GRÜSS5", false},
        {"Gru\xCC\x88ß5", false}, // the same look, other code points: exact UTF-8 only
        {"Grüß5 ", false},        // the whole text
        {"Grüß", false},
        {pw, false},
    };
    for (const auto& a : attempts)
        EXPECT_EQ(ctx->VerifyPassword(kRoleOperator, a.typed), a.ok) << a.typed;
    EXPECT_EQ(ctx->ChangePassword(kRoleMonitor, "12345"), PasswordChange::NotAllowed);
}

TEST_F(Passwords, RoleIndicesOutsideTheThreeUseTheAdministratorSlot) {
    ASSERT_EQ(IniUserStore(StoreFile()).WriteDword("Users", "UserRole", 5), kStoreOk);
    auto ctx = Start();
    EXPECT_EQ(ctx->GetUserRole(), 5u); // the login dialog then pre-selects no role
    EXPECT_FALSE(ctx->MayChangePasswords());
    // A login without a selected role checks the Administrator password and records role 0.
    ASSERT_TRUE(ctx->Login(-1, DefaultPassword()));
    EXPECT_EQ(ctx->GetUserRole(), 0u);

    ASSERT_TRUE(ctx->SetPassword(7, "seven77"));
    EXPECT_EQ(ctx->GetUserRole(), 0u);
    EXPECT_TRUE(ctx->VerifyPassword(kRoleAdministrator, "seven77"));
    EXPECT_TRUE(ctx->VerifyPassword(kRoleMonitor, DefaultPassword()));
}

TEST_F(Passwords, OldBase64ValuesLogInAndAreReplacedByHashes) {
    PutString("Users", "Administrator", Base64("Legacy-1"));
    PutString("Users", "Monitor", Base64("Mon1tor"));
    const std::string before = StoreText();
    auto ctx = Start();
    EXPECT_FALSE(ctx->IsDefaultPassword(kRoleAdministrator));
    EXPECT_FALSE(ctx->Login(kRoleAdministrator, "legacy-1"));
    EXPECT_EQ(StoreText(), before);

    ASSERT_TRUE(ctx->Login(kRoleAdministrator, "Legacy-1"));
    EXPECT_TRUE(IsArgon2id(GetString("Users", "Administrator")));
    EXPECT_TRUE(IsArgon2id(GetString("Users", "Monitor"))); // every old value goes at once
    EXPECT_EQ(StoreText().find(Base64("Mon1tor")), std::string::npos);

    ctx = Start();
    EXPECT_TRUE(ctx->VerifyPassword(kRoleAdministrator, "Legacy-1"));
    EXPECT_TRUE(ctx->VerifyPassword(kRoleMonitor, "Mon1tor"));
}

TEST_F(Passwords, DamagedValuesNeverLogInAndAreKept) {
    std::string hash;
    ASSERT_TRUE(PasswordHash::Hash("real-pw", hash));
    const std::string damaged[] = {
        "",
        "   ",
        "not*base64!",
        "$argon2id$garbage",
        "$argon2id$v=19$m=4194304,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaA",
        "$argon2id$v=19$m=65536,t=4294967295,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNo",
        "$argon2id$v=19$m=65536,t=2,p=1$!!!$!!!",
        "$argon2id$v=19$m=65536,t=2,p=4$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaA",
        hash.substr(0, hash.size() - 8),
        hash + std::string(300, 'A'),
        "$scrypt$whatever",
        std::string(100000, 'A') + "!",
    };
    for (const auto& value : damaged) {
        PutString("Users", "Administrator", value);
        auto ctx = Start();
        for (const std::string& typed :
             {std::string(), DefaultPassword(), value, std::string("real-pw")})
            EXPECT_FALSE(ctx->VerifyPassword(kRoleAdministrator, typed)) << value.substr(0, 80);
        EXPECT_FALSE(ctx->IsDefaultPassword(kRoleAdministrator)) << value.substr(0, 80);
    }
    // Hashes that ask for gigabytes or endless passes are not even tried.
    EXPECT_EQ(PasswordHash::Classify(damaged[4]), PasswordHash::Form::Damaged);
    EXPECT_EQ(PasswordHash::Classify(damaged[5]), PasswordHash::Form::Damaged);
    EXPECT_EQ(PasswordHash::Classify(hash), PasswordHash::Form::Hash);
    // Saving after another role's login leaves the damaged value as it was: nothing is lost.
    PutString("Users", "Administrator", "not*base64!");
    auto ctx = Start();
    ASSERT_TRUE(ctx->Login(kRoleMonitor, DefaultPassword()));
    EXPECT_EQ(GetString("Users", "Administrator"), "not*base64!");
}

TEST_F(Passwords, AFailedSaveIsReportedButDoesNotStopALogin) {
    m_dir.Write("config/Halvex", "not a folder");
    auto ctx = Start();
    EXPECT_TRUE(ctx->Login(kRoleAdministrator, DefaultPassword()));
    EXPECT_EQ(ctx->ChangePassword(kRoleAdministrator, "n3w-pass"), PasswordChange::SaveFailed);
    // The change lives in memory for the rest of the run.
    EXPECT_TRUE(ctx->VerifyPassword(kRoleAdministrator, "n3w-pass"));
    EXPECT_FALSE(ctx->VerifyPassword(kRoleAdministrator, DefaultPassword()));

    ctx->Release();
    EXPECT_FALSE(ctx->SetPassword(kRoleAdministrator, "after-release"));
    EXPECT_FALSE(ctx->VerifyPassword(kRoleAdministrator, "n3w-pass"));
    EXPECT_FALSE(ctx->IsDefaultPassword(kRoleAdministrator));
    EXPECT_EQ(ctx->GetUserRole(), 0u);
}
