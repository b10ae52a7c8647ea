/*
 * Finds the UI language in the environment: it takes the first set, non-empty variable in
 * gettext's order and the first entry of a colon list.
 */
#include "platform/SystemLanguage.h"

#include <cstdlib>

namespace kel {

std::string SystemUiLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string name(value);
        // LANGUAGE is a list in order of preference: "zh_CN:en".
        name = name.substr(0, name.find(':'));
        // A C or POSIX setting, "C.UTF-8" included, names no language and ends the search here
        // instead of falling through to a later variable.
        if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0)
            return std::string();
        if (!name.empty())
            return name;
    }
    return std::string();
}

} // namespace kel
