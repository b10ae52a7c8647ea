// What pressing Enter in the login dialog costs in the core, on a real settings file:
//
//   bench_login [runs]
//
// Prints medians over the runs (each in a fresh folder):
//   hash_ms         one password hash alone (the deliberate cost of a password check)
//   first_login_ms  the first login of a fresh machine (the default password in the old form)
//   login_ms        a later login with the stored hash
//   default_ms      asking afterwards whether the default password is still in use
// and first_login_ms / hash_ms, login_ms / hash_ms: how many hashes' worth a login costs.

#include "platform/IniUserStore.h"
#include "settings/CAppContext.h"
#include "settings/CKelUsers.h"
#include "settings/DefaultPassword.h"
#include "settings/PasswordHash.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kel;

namespace {

double Ms(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string pw(reinterpret_cast<const char*>(kDefaultPasswordBytes),
                         kDefaultPasswordLength);
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bench_login_" + std::to_string(std::rand()));
    std::vector<double> hash, first, later, isDefault;
    for (int run = 0; run < runs; ++run) {
        const std::filesystem::path dir = root / std::to_string(run);
        std::filesystem::create_directories(dir / "prog");
        const auto start = [&] {
            auto ctx = std::make_unique<CAppContext>(
                std::make_unique<IniUserStore>(dir / "config/Kelbridge.conf"));
            ctx->Init({dir / "prog", dir / "share", "zh_CN"});
            return ctx;
        };
        std::string stored;
        hash.push_back(Ms([&] { PasswordHash::Hash(pw, stored); }));
        auto ctx = start();
        first.push_back(Ms([&] { ctx->Login(kRoleAdministrator, pw); }));
        ctx = start(); // as after a restart: nothing cached
        later.push_back(Ms([&] { ctx->Login(kRoleAdministrator, pw); }));
        isDefault.push_back(Ms([&] { ctx->IsDefaultPassword(kRoleAdministrator); }));
    }
    std::filesystem::remove_all(root);
    const double h = Median(hash);
    std::printf("runs %d\nhash_ms %.1f\nfirst_login_ms %.1f\nlogin_ms %.1f\ndefault_ms %.2f\n",
                runs, h, Median(first), Median(later), Median(isDefault));
    std::printf("first_login_hashes %.2f\nlogin_hashes %.2f\n", Median(first) / h,
                Median(later) / h);
    return 0;
}
