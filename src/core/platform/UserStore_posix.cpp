/*
 * Opens the default store as an INI file at IniUserStore's default path.
 */
#include "platform/IniUserStore.h"

namespace kel {

std::unique_ptr<UserStore> UserStore::OpenDefault() {
    return std::make_unique<IniUserStore>(IniUserStore::DefaultPath());
}

} // namespace kel
